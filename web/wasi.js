// The page's own WASI (preview1) runtime: runs torvex.wasm over an in-memory drive. It needs
// no DOM and no Node module, so a browser's Web Worker and Node run it alike.
//
// Names on the drive are bytes, never text: the program passes its paths as raw Shift-JIS,
// so each name is kept as a byte string (one char per byte, 00h-FFh) and compared exactly.
// Files grow by doubling their buffer, so a long run of small writes costs amortised O(1)
// per byte written.

// Error numbers of WASI preview1 (the `errno` enumeration, in its order).
const EBADF = 8;
const EEXIST = 20;
const EINVAL = 28;
const EISDIR = 31;
const ENOENT = 44;
const ENOSPC = 51;
const ENOSYS = 52;
const ENOTDIR = 54;
const ENOTEMPTY = 55;
const EPERM = 63;
const ESPIPE = 70;

const CHARACTER_DEVICE = 2;
const DIRECTORY = 3;
const REGULAR_FILE = 4;

// path_open's oflags and the fdflags bit for appending.
const O_CREAT = 1;
const O_DIRECTORY = 2;
const O_EXCL = 4;
const O_TRUNC = 8;
const FDFLAG_APPEND = 1;

// Rights: every one of the 30 bits preview1 defines, and the few checked on use.
const ALL_RIGHTS = (1n << 30n) - 1n;
const RIGHT_FD_READ = 1n << 1n;
const RIGHT_FD_WRITE = 1n << 6n;
const RIGHT_FD_FILESTAT_SET_SIZE = 1n << 22n;

// The drive's device number in filestat (the standard streams have device 0).
const DRIVE_DEVICE = 1n;

// Bytes <-> byte string, one char per byte (no decoding: TextDecoder's "latin1" is really
// windows-1252, which changes 80h-9Fh).
function byteString(bytes) {
  let text = "";
  for (let at = 0; at < bytes.length; at += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
  }
  return text;
}

function stringBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function pathOf(pathBytes) {
  if (!(pathBytes instanceof Uint8Array)) throw new TypeError("a drive path is a Uint8Array");
  return byteString(pathBytes);
}

class FileNode {
  kind = "file";
  constructor(ino, data, time) {
    this.ino = ino;
    this.data = data; // the buffer; its first `size` bytes are the contents
    this.size = data.length;
    this.nlink = 0; // names that lead to it
    this.opens = 0; // open descriptors; the bytes stay until both are 0
    this.time = time; // last change, ns since 1970
  }
  contents() {
    return this.data.subarray(0, this.size);
  }
}

class DirectoryNode {
  kind = "directory";
  constructor(ino, parent, time) {
    this.ino = ino;
    this.parent = parent ?? this; // the root is its own parent
    this.time = time;
    // name -> { node, cookie }. The cookie is this entry's place for fd_readdir, handed out
    // in increasing order (0 and 1 are "." and ".."); Map keeps insertion order, so the
    // entries iterate sorted by cookie, and one that is removed or added moves no other.
    this.children = new Map();
    this.nextCookie = 2;
  }
}

const nowNs = () => BigInt(Date.now()) * 1000000n;

export class Drive {
  // capacity: the bytes all files together may hold (a write beyond gets what fits, then
  // ENOSPC). Unlimited when not given.
  constructor({ capacity = Infinity } = {}) {
    this.capacity = capacity;
    this.used = 0;
    this.nextIno = 1;
    this.root = new DirectoryNode(this.nextIno++, null, nowNs());
  }

  // Puts a file with `data` as its contents (the drive takes `data` over without copying it:
  // the file's first writes may change it in place), making the directories above it. A
  // file already there gets the new contents; a directory there is an error.
  putFile(pathBytes, data) {
    if (!(data instanceof Uint8Array)) throw new TypeError("a file's data is a Uint8Array");
    const { dir, name, node } = this.#place(pathOf(pathBytes));
    if (node?.kind === "directory") throw new Error("a directory has that name");
    const growth = data.length - (node ? node.size : 0);
    if (this.used + growth > this.capacity) throw new RangeError("the drive is full");
    this.used += growth;
    if (node) {
      Object.assign(node, { data, size: data.length, time: nowNs() });
      return node;
    }
    const file = new FileNode(this.nextIno++, data, nowNs());
    this.link(dir, name, file);
    return file;
  }

  // Makes the directory and those above it that are missing.
  makeDirectory(pathBytes) {
    const path = pathOf(pathBytes);
    const { dir, name, node } = this.#place(path);
    if (node?.kind === "file") throw new Error("a file has that name");
    if (node) return node;
    const made = new DirectoryNode(this.nextIno++, dir, nowNs());
    this.link(dir, name, made);
    return made;
  }

  // The node the path names, or undefined; "" names the root.
  lookup(pathBytes) {
    const path = pathOf(pathBytes);
    if (path === "") return this.root;
    const found = this.resolve(this.root, path);
    return typeof found === "number" ? undefined : found.node;
  }

  // [pathBytes, node] for every directory and file below the root, each directory before
  // what it holds; paths are relative to the root and '/'-separated.
  *entries(dir = this.root, prefix = "") {
    for (const [name, { node }] of dir.children) {
      const path = prefix + name;
      yield [stringBytes(path), node];
      if (node.kind === "directory") yield* this.entries(node, path + "/");
    }
  }

  // The directory to hold `path` (made where missing), the last name and what it names now.
  #place(path) {
    const names = path.split("/").filter((n) => n !== "" && n !== ".");
    if (names.length === 0 || names.includes("..")) throw new Error("not a path to a name");
    let dir = this.root;
    for (const name of names.slice(0, -1)) {
      let next = dir.children.get(name)?.node;
      if (!next) this.link(dir, name, (next = new DirectoryNode(this.nextIno++, dir, nowNs())));
      if (next.kind !== "directory") throw new Error("a file stands where a directory must");
      dir = next;
    }
    const name = names[names.length - 1];
    return { dir, name, node: dir.children.get(name)?.node };
  }

  // Resolves `path` (a byte string) from the directory `start`, "." and ".." included (".."
  // at the root stays there; a leading "/" starts at the root). Gives { dir, name, node,
  // slash }: the directory that holds the last name, that name ("" when the path ends on a
  // directory itself: ".", "..", "/"), the node it names (undefined when there is none) and
  // whether the path ends in "/". Or an errno when a directory on the way is missing or a
  // file.
  resolve(start, path) {
    const names = path.split("/");
    let dir = path.startsWith("/") ? this.root : start;
    const slash = names.length > 1 && names[names.length - 1] === "";
    const steps = names.filter((n) => n !== "");
    for (let i = 0; i < steps.length - 1; ++i) {
      dir = this.#step(dir, steps[i]);
      if (dir === undefined) return ENOENT;
      if (dir.kind !== "directory") return ENOTDIR;
    }
    const last = steps.length ? steps[steps.length - 1] : ".";
    if (last === "." || last === "..") return { dir, name: "", node: this.#step(dir, last), slash };
    const node = dir.children.get(last)?.node;
    if (slash && node?.kind === "file") return ENOTDIR;
    return { dir, name: last, node, slash };
  }

  #step(dir, name) {
    if (name === ".") return dir;
    if (name === "..") return dir.parent;
    return dir.children.get(name)?.node;
  }

  // Enters `node` in `dir` under `name` (the name must be free), as its newest entry.
  link(dir, name, node) {
    dir.children.set(name, { node, cookie: dir.nextCookie++ });
    if (node.kind === "file") ++node.nlink;
    else node.parent = dir;
  }

  // Takes the entry `name` out of `dir`; a file's bytes go once nothing refers to it.
  unlink(dir, name) {
    const { node } = dir.children.get(name);
    dir.children.delete(name);
    if (node.kind === "file") {
      --node.nlink;
      this.release(node);
    }
  }

  // Frees the bytes of a file that no name and no descriptor refers to any more.
  release(file) {
    if (file.nlink > 0 || file.opens > 0) return;
    this.used -= file.size;
    file.data = new Uint8Array(0);
    file.size = 0;
  }

  // Writes `bytes` at `position` (zeros fill a gap past the end): the count written, which
  // is short, or -1 for none, when the drive's capacity stops it.
  write(file, position, bytes) {
    const room = this.capacity - this.used;
    const end = Math.min(position + bytes.length, file.size + room);
    if (end <= position) return bytes.length === 0 ? 0 : -1;
    this.#reserve(file, end, room);
    if (position > file.size) file.data.fill(0, file.size, position);
    file.data.set(bytes.subarray(0, end - position), position);
    if (end > file.size) {
      this.used += end - file.size;
      file.size = end;
    }
    return end - position;
  }

  // Sets the size (new bytes are zeros): false, and no change, when the drive lacks room.
  resize(file, size) {
    const room = this.capacity - this.used;
    if (size - file.size > room) return false;
    if (size > file.size) {
      this.#reserve(file, size, room);
      file.data.fill(0, file.size, size);
    }
    this.used += size - file.size;
    file.size = size;
    return true;
  }

  // Makes the buffer hold `end` bytes: at least double the old one, as far as the room on
  // the drive goes, so that appends copy each byte O(1) times on average.
  #reserve(file, end, room) {
    if (end <= file.data.length) return;
    const doubled = Math.min(Math.max(2 * file.data.length, 4096), file.size + room);
    const grown = new Uint8Array(Math.max(end, doubled));
    grown.set(file.contents());
    file.data = grown;
  }
}

// proc_exit unwinds the module's stack with this.
class Exit {
  constructor(code) {
    this.code = code;
  }
}

const utf8 = new TextEncoder();
const asBytes = (value) => (typeof value === "string" ? utf8.encode(value) : value);

// Runs the module's _start and gives its exit code. Options:
//   args    Uint8Array[] (strings are taken as UTF-8): argv, argv[0] included, byte for byte
//   env     "NAME=VALUE" strings (as UTF-8) or Uint8Arrays
//   drive   a Drive: the preopened directory "/", fd 3 (a new empty drive when not given)
//   stdin(buffer) -> bytes read into buffer (0 at the end); buffer is a view of the module's
//           memory, valid only during the call. Without it, the standard input is empty.
//   stdout(bytes), stderr(bytes): each write to fd 1 and 2, as a copy the callee may keep
//   onRead(node, position): after each fd_read of a regular file, the file's node and the
//           position after the read (progress through an input)
//   now() -> ns since 1970 (BigInt) for clock_time_get and file times; default Date.now()
// A proc_exit ends the run with its code; a trap (WebAssembly.RuntimeError) is thrown on.
export function run(module, options = {}) {
  const system = wasi(options);
  // An import the module has beyond these answers ENOSYS rather than failing to link.
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (from === "wasi_snapshot_preview1" && kind === "function") {
      imports[name] = system.calls[name] ?? (() => ENOSYS);
    }
  }
  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: imports });
  system.attach(instance.exports.memory);
  try {
    instance.exports._start();
    return 0;
  } catch (e) {
    if (e instanceof Exit) return e.code;
    throw e;
  } finally {
    system.end();
  }
}

// The WASI calls themselves, over `options` as run() takes them, for run() and for tests
// that call them one by one: { calls } by name, each taking and giving what the module's
// import does, on the memory given to attach() before the first call; end() closes the
// descriptors left open.
export function wasi(options = {}) {
  const args = (options.args ?? []).map(asBytes);
  const env = (options.env ?? []).map(asBytes);
  const drive = options.drive ?? new Drive();
  const { stdin, stdout, stderr, onRead } = options;
  const now = options.now ?? nowNs;

  // The module's memory, viewed anew whenever it has grown (which detaches the old buffer).
  let memory = null;
  let u8 = new Uint8Array(0);
  let view = new DataView(u8.buffer);
  const heap = () => {
    if (u8.buffer !== memory.buffer) {
      u8 = new Uint8Array(memory.buffer);
      view = new DataView(memory.buffer);
    }
  };
  const pathAt = (ptr, len) => byteString(u8.subarray(ptr, ptr + len));
  // iovec arrays: [buf u32, len u32] pairs.
  const iovecs = function* (ptr, count) {
    for (let i = 0; i < count; ++i, ptr += 8) {
      const at = view.getUint32(ptr, true);
      yield u8.subarray(at, at + view.getUint32(ptr + 4, true));
    }
  };

  // Descriptors: { stream: 0 | 1 | 2 } for the standard streams, { node, rights } for a
  // directory (preopen marks the drive's root given at the start), { node, position, append,
  // rights } for a regular file.
  const fds = new Map([
    [0, { stream: 0 }],
    [1, { stream: 1 }],
    [2, { stream: 2 }],
    [3, { node: drive.root, rights: ALL_RIGHTS, preopen: true }],
  ]);
  const add = (fd) => {
    let n = 0;
    while (fds.has(n)) ++n; // the lowest free number, as POSIX hands them out
    fds.set(n, fd);
    if (fd.node.kind === "file") ++fd.node.opens;
    return n;
  };
  const close = (n) => {
    const { node } = fds.get(n);
    fds.delete(n);
    if (node?.kind === "file") {
      --node.opens;
      drive.release(node);
    }
  };
  // The directory behind descriptor n, or an errno.
  const directory = (n) => {
    const fd = fds.get(n);
    if (!fd) return EBADF;
    return fd.node?.kind === "directory" ? fd.node : ENOTDIR;
  };
  // path `ptr, len` from directory descriptor n: resolve()'s answer, or an errno.
  const lookup = (n, ptr, len) => {
    const dir = directory(n);
    if (typeof dir === "number") return dir;
    return len === 0 ? ENOENT : drive.resolve(dir, pathAt(ptr, len));
  };

  const filetype = (node) => (node.kind === "file" ? REGULAR_FILE : DIRECTORY);
  // filestat: { dev u64, ino u64, filetype u8, nlink u64, size u64, atim, mtim, ctim u64 }.
  const putFilestat = (ptr, { stream, node }) => {
    u8.fill(0, ptr, ptr + 64);
    if (stream !== undefined) {
      view.setBigUint64(ptr + 8, BigInt(stream + 1), true);
      u8[ptr + 16] = CHARACTER_DEVICE;
      view.setBigUint64(ptr + 24, 1n, true);
      return;
    }
    view.setBigUint64(ptr, DRIVE_DEVICE, true);
    view.setBigUint64(ptr + 8, BigInt(node.ino), true);
    u8[ptr + 16] = filetype(node);
    view.setBigUint64(ptr + 24, BigInt(node.kind === "file" ? node.nlink : 1), true);
    view.setBigUint64(ptr + 32, BigInt(node.kind === "file" ? node.size : 0), true);
    for (const at of [40, 48, 56]) view.setBigUint64(ptr + at, node.time, true);
  };
  const putStrings = (list, ptrs, buf) => {
    for (const s of list) {
      view.setUint32(ptrs, buf, true);
      ptrs += 4;
      u8.set(s, buf);
      u8[buf + s.length] = 0;
      buf += s.length + 1;
    }
    return 0;
  };
  const putSizes = (list, countPtr, sizePtr) => {
    view.setUint32(countPtr, list.length, true);
    view.setUint32(sizePtr, list.reduce((n, s) => n + s.length + 1, 0), true);
    return 0;
  };

  const table = {
    args_sizes_get: (countPtr, sizePtr) => putSizes(args, countPtr, sizePtr),
    args_get: (ptrs, buf) => putStrings(args, ptrs, buf),
    environ_sizes_get: (countPtr, sizePtr) => putSizes(env, countPtr, sizePtr),
    environ_get: (ptrs, buf) => putStrings(env, ptrs, buf),

    clock_time_get(id, precision, out) {
      if (id >>> 0 > 3) return EINVAL; // realtime, monotonic and the two CPU clocks
      view.setBigUint64(out, BigInt(now()), true);
      return 0;
    },

    fd_close(n) {
      if (!fds.has(n)) return EBADF;
      close(n);
      return 0;
    },

    fd_fdstat_get(n, out) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      u8.fill(0, out, out + 24);
      u8[out] = fd.stream !== undefined ? CHARACTER_DEVICE : filetype(fd.node);
      view.setUint16(out + 2, fd.append ? FDFLAG_APPEND : 0, true);
      // Directories and streams have every right: the C library refuses access() below a
      // directory whose inheriting rights lack reading. A file has those it was opened with.
      view.setBigUint64(out + 8, fd.rights ?? ALL_RIGHTS, true);
      view.setBigUint64(out + 16, fd.rights ?? ALL_RIGHTS, true);
      return 0;
    },

    fd_filestat_get(n, out) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      putFilestat(out, fd);
      return 0;
    },

    fd_filestat_set_size(n, size) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      if (fd.node?.kind !== "file") return EINVAL;
      if (!(fd.rights & RIGHT_FD_FILESTAT_SET_SIZE)) return EBADF;
      if (size > BigInt(Number.MAX_SAFE_INTEGER)) return EINVAL;
      if (!drive.resize(fd.node, Number(size))) return ENOSPC;
      fd.node.time = BigInt(now());
      return 0;
    },

    fd_prestat_get(n, out) {
      if (!fds.get(n)?.preopen) return EBADF; // also ends the C library's scan of preopens
      view.setUint32(out, 0, true); // preopentype dir
      view.setUint32(out + 4, 1, true); // the length of its name, "/"
      return 0;
    },

    fd_prestat_dir_name(n, ptr, len) {
      if (!fds.get(n)?.preopen) return EBADF;
      if (len < 1) return EINVAL;
      u8[ptr] = 0x2f;
      return 0;
    },

    fd_read(n, iovs, count, out) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      let total = 0;
      if (fd.stream !== undefined) {
        if (fd.stream !== 0) return EBADF;
        for (const buffer of iovecs(iovs, count)) {
          const got = stdin ? stdin(buffer) : 0;
          total += got;
          if (got < buffer.length) break;
        }
      } else if (fd.node.kind === "directory") {
        return EISDIR;
      } else {
        if (!(fd.rights & RIGHT_FD_READ)) return EBADF;
        const file = fd.node;
        for (const buffer of iovecs(iovs, count)) {
          const got = Math.max(0, Math.min(buffer.length, file.size - fd.position));
          buffer.set(file.data.subarray(fd.position, fd.position + got));
          fd.position += got;
          total += got;
          if (got < buffer.length) break;
        }
        onRead?.(file, fd.position);
      }
      view.setUint32(out, total, true);
      return 0;
    },

    fd_write(n, iovs, count, out) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      let total = 0;
      if (fd.stream !== undefined) {
        if (fd.stream === 0) return EBADF;
        const pieces = [...iovecs(iovs, count)];
        total = pieces.reduce((sum, piece) => sum + piece.length, 0);
        const bytes = new Uint8Array(total);
        pieces.reduce((at, piece) => (bytes.set(piece, at), at + piece.length), 0);
        (fd.stream === 1 ? stdout : stderr)?.(bytes);
      } else {
        if (fd.node.kind !== "file" || !(fd.rights & RIGHT_FD_WRITE)) return EBADF;
        const file = fd.node;
        if (fd.append) fd.position = file.size;
        let full = false;
        for (const buffer of iovecs(iovs, count)) {
          const put = drive.write(file, fd.position, buffer);
          full = put < buffer.length;
          if (put > 0) {
            fd.position += put;
            total += put;
          }
          if (full) break;
        }
        // What fits is written; ENOSPC only when not one byte did (as write(2) does).
        if (full && total === 0) return ENOSPC;
        file.time = BigInt(now());
      }
      view.setUint32(out, total, true);
      return 0;
    },

    fd_seek(n, offset, whence, out) {
      const fd = fds.get(n);
      if (!fd) return EBADF;
      if (fd.stream !== undefined) return ESPIPE;
      if (fd.node.kind !== "file") return EINVAL;
      const base = [0, fd.position, fd.node.size][whence];
      if (base === undefined) return EINVAL;
      const position = base + Number(offset);
      if (position < 0) return EINVAL;
      fd.position = position;
      view.setBigUint64(out, BigInt(position), true);
      return 0;
    },

    // Fills the buffer with dirents ({ d_next u64, d_ino u64, d_namlen u32, d_type u8 }, then
    // the name) from `cookie` on; the last may be cut short: a full buffer tells the C
    // library to ask again from the d_next of the last entry it got whole.
    fd_readdir(n, buf, len, cookie, out) {
      const dir = directory(n);
      if (typeof dir === "number") return dir;
      const header = new DataView(new ArrayBuffer(24));
      let used = 0;
      const put = (name, node, next) => {
        header.setBigUint64(0, BigInt(next), true);
        header.setBigUint64(8, BigInt(node.ino), true);
        header.setUint32(16, name.length, true);
        header.setUint8(20, filetype(node));
        for (const part of [new Uint8Array(header.buffer), stringBytes(name)]) {
          const fits = Math.min(part.length, len - used);
          u8.set(part.subarray(0, fits), buf + used);
          used += fits;
        }
        return used < len;
      };
      const from = cookie > BigInt(dir.nextCookie) ? dir.nextCookie : Number(cookie);
      let more = true;
      if (from <= 0) more = put(".", dir, 1);
      if (more && from <= 1) more = put("..", dir.parent, 2);
      for (const [name, entry] of dir.children) {
        if (!more) break;
        if (entry.cookie >= from) more = put(name, entry.node, entry.cookie + 1);
      }
      view.setUint32(out, used, true);
      return 0;
    },

    path_filestat_get(n, flags, ptr, len, out) {
      const found = lookup(n, ptr, len);
      if (typeof found === "number") return found;
      if (!found.node) return ENOENT;
      putFilestat(out, found);
      return 0;
    },

    path_open(n, dirflags, ptr, len, oflags, rightsBase, rightsInheriting, fdflags, out) {
      const found = lookup(n, ptr, len);
      if (typeof found === "number") return found;
      let { node } = found;
      if (!node) {
        if (!(oflags & O_CREAT) || oflags & O_DIRECTORY) return ENOENT;
        if (found.slash) return EISDIR;
        node = new FileNode(drive.nextIno++, new Uint8Array(0), BigInt(now()));
        drive.link(found.dir, found.name, node);
      } else if (oflags & O_CREAT && oflags & O_EXCL) {
        return EEXIST;
      }
      if (node.kind === "directory") {
        if (oflags & O_TRUNC || rightsBase & RIGHT_FD_WRITE) return EISDIR;
        view.setUint32(out, add({ node, rights: ALL_RIGHTS }), true);
        return 0;
      }
      if (oflags & O_DIRECTORY) return ENOTDIR;
      if (oflags & O_TRUNC) {
        drive.resize(node, 0);
        node.time = BigInt(now());
      }
      const fd = { node, position: 0, append: (fdflags & FDFLAG_APPEND) !== 0 };
      fd.rights = rightsBase & ALL_RIGHTS;
      view.setUint32(out, add(fd), true);
      return 0;
    },

    path_link(oldN, oldFlags, oldPtr, oldLen, newN, newPtr, newLen) {
      const from = lookup(oldN, oldPtr, oldLen);
      if (typeof from === "number") return from;
      if (!from.node) return ENOENT;
      if (from.node.kind === "directory") return EPERM; // no hard links to directories
      const to = lookup(newN, newPtr, newLen);
      if (typeof to === "number") return to;
      if (to.node) return EEXIST;
      if (to.slash) return ENOENT;
      drive.link(to.dir, to.name, from.node);
      return 0;
    },

    // Moves an entry, replacing a file, or an empty directory, at the new name.
    path_rename(oldN, oldPtr, oldLen, newN, newPtr, newLen) {
      const from = lookup(oldN, oldPtr, oldLen);
      if (typeof from === "number") return from;
      if (!from.node) return ENOENT;
      const to = lookup(newN, newPtr, newLen);
      if (typeof to === "number") return to;
      const moving = from.node;
      if (from.name === "") return EINVAL; // ".", ".." or the root
      if (to.node === moving) return 0; // the same file (or a link of it): nothing to do
      if (moving.kind === "file") {
        if (to.node?.kind === "directory") return EISDIR;
        if (to.slash) return ENOTDIR;
      } else {
        if (to.node?.kind === "file") return ENOTDIR;
        if (to.node && to.node.children.size > 0) return ENOTEMPTY;
        // A directory cannot move into itself or below itself.
        for (let dir = to.dir; ; dir = dir.parent) {
          if (dir === moving) return EINVAL;
          if (dir === drive.root) break;
        }
      }
      if (to.name === "") return EINVAL;
      if (to.node) drive.unlink(to.dir, to.name);
      // Moved without unlinking, so a file's link count and bytes stay as they are.
      from.dir.children.delete(from.name);
      if (moving.kind === "file") --moving.nlink;
      drive.link(to.dir, to.name, moving);
      return 0;
    },

    path_unlink_file(n, ptr, len) {
      const found = lookup(n, ptr, len);
      if (typeof found === "number") return found;
      if (!found.node) return ENOENT;
      if (found.node.kind === "directory") return EISDIR;
      drive.unlink(found.dir, found.name);
      return 0;
    },

    proc_exit(code) {
      throw new Exit(code);
    },
  };

  // Every call views the memory afresh, so one that grew it in between finds it.
  const calls = {};
  for (const [name, call] of Object.entries(table)) {
    calls[name] = (...values) => (heap(), call(...values));
  }
  return {
    calls,
    attach: (m) => (memory = m),
    // Descriptors left open end with the run: a file unlinked while open frees its bytes.
    end: () => [...fds.keys()].forEach(close),
  };
}
