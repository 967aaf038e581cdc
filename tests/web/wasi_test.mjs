// The page's WASI runtime (web/wasi.js) called as the module calls it, on a memory of its
// own: what the whole-run cases do not reach. Files that grow by many small writes, with
// seeks, truncations and appends; the drive's capacity; rename, link and unlink under open
// descriptors; the errors; byte names; and directory listings longer than one buffer.
//
//   node --test tests/web/wasi_test.mjs
import assert from "node:assert/strict";
import test from "node:test";
import { Drive, wasi } from "../../web/wasi.js";

const ALL = (1n << 30n) - 1n;
const READ = 1n << 1n;
const WRITE = (1n << 6n) | (1n << 22n); // fd_write and fd_filestat_set_size
const [CREAT, DIRECTORY, EXCL, TRUNC] = [1, 2, 4, 8];
const APPEND = 1;
const [SET, CUR, END] = [0, 1, 2];
// The numbers of WASI preview1's errno.
const ERRNO = { 8: "EBADF", 20: "EEXIST", 28: "EINVAL", 31: "EISDIR", 44: "ENOENT" };
Object.assign(ERRNO, { 51: "ENOSPC", 54: "ENOTDIR", 55: "ENOTEMPTY", 63: "EPERM", 70: "ESPIPE" });

// A byte string (one char per byte) as bytes, and back.
const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const text = (data) => String.fromCharCode(...data);

// The calls over `drive`, each taking plain values: paths as byte strings, data as bytes. A
// call gives its result, or the name of its errno.
function machine(drive) {
  const memory = new WebAssembly.Memory({ initial: 4 });
  const system = wasi({ drive });
  system.attach(memory);
  const c = system.calls;
  const u8 = () => new Uint8Array(memory.buffer);
  const view = () => new DataView(memory.buffer);
  const [OUT, PATH, PATH2, IOV, BUF] = [0, 1024, 2048, 3072, 4096];
  const path = (at, p) => (u8().set(bytes(p), at), [at, p.length]);
  const answer = (errno, value) => (errno === 0 ? value() : (ERRNO[errno] ?? errno));
  const u32 = (at) => view().getUint32(at, true);
  const u64 = (at) => Number(view().getBigUint64(at, true));
  const filestat = () => ({
    dev: u64(0),
    ino: u64(8),
    type: u8()[16],
    nlink: u64(24),
    size: u64(32),
  });
  return {
    system,
    open: (p, { oflags = 0, rights = ALL, fdflags = 0 } = {}) =>
      answer(c.path_open(3, 0, ...path(PATH, p), oflags, rights, ALL, fdflags, OUT), () =>
        u32(OUT),
      ),
    write(fd, data) {
      u8().set(data, BUF);
      view().setUint32(IOV, BUF, true);
      view().setUint32(IOV + 4, data.length, true);
      return answer(c.fd_write(fd, IOV, 1, OUT), () => u32(OUT));
    },
    read(fd, length) {
      view().setUint32(IOV, BUF, true);
      view().setUint32(IOV + 4, length, true);
      return answer(c.fd_read(fd, IOV, 1, OUT), () => u8().slice(BUF, BUF + u32(OUT)));
    },
    seek: (fd, offset, whence) =>
      answer(c.fd_seek(fd, BigInt(offset), whence, OUT), () => u64(OUT)),
    truncate: (fd, size) => answer(c.fd_filestat_set_size(fd, BigInt(size)), () => 0),
    close: (fd) => answer(c.fd_close(fd), () => 0),
    stat: (p) => answer(c.path_filestat_get(3, 0, ...path(PATH, p), OUT), filestat),
    fstat: (fd) => answer(c.fd_filestat_get(fd, OUT), filestat),
    rename: (a, b) => answer(c.path_rename(3, ...path(PATH, a), 3, ...path(PATH2, b)), () => 0),
    link: (a, b) => answer(c.path_link(3, 0, ...path(PATH, a), 3, ...path(PATH2, b)), () => 0),
    unlink: (p) => answer(c.path_unlink_file(3, ...path(PATH, p)), () => 0),
    // One fd_readdir: the raw entries it put into a buffer of `size` bytes.
    readdir: (fd, size, cookie) =>
      answer(c.fd_readdir(fd, BUF, size, BigInt(cookie), OUT), () =>
        u8().slice(BUF, BUF + u32(OUT)),
      ),
  };
}

// Lists a directory as the C library does: whole entries from each buffer, the next call
// from the d_next of the last whole one, a bigger buffer when not one entry fits; `between`
// runs after each call. Gives [name, d_ino, d_type] in the order listed.
function list(m, fd, size, between = () => {}) {
  const listed = [];
  for (let cookie = 0, whole = 0; ; whole = 0) {
    const raw = m.readdir(fd, size, cookie);
    const view = new DataView(raw.buffer);
    for (let at = 0; at + 24 <= raw.length; ) {
      const length = view.getUint32(at + 16, true);
      if (at + 24 + length > raw.length) break;
      const name = text(raw.subarray(at + 24, at + 24 + length));
      listed.push([name, Number(view.getBigUint64(at + 8, true)), raw[at + 20]]);
      cookie = Number(view.getBigUint64(at, true));
      at += 24 + length;
      ++whole;
    }
    if (raw.length < size) return listed; // a buffer not filled: the end
    if (whole === 0) size *= 2;
    between(listed);
  }
}

// A small deterministic generator, so that a failure repeats.
function random(seed) {
  return (n) => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) % n;
  };
}

test("a file holds its exact bytes through many small writes, seeks, truncations, appends", () => {
  const drive = new Drive();
  const m = machine(drive);
  const fd = m.open("LOG", { oflags: CREAT });
  const appender = m.open("LOG", { fdflags: APPEND });
  const node = drive.lookup(bytes("LOG"));
  const pick = random(7);
  let model = []; // what the file must hold
  let position = 0;
  const put = (at, data) => {
    while (model.length < at) model.push(0); // a write past the end leaves zeros between
    data.forEach((b, i) => (model[at + i] = b));
  };
  for (let step = 0; step < 4000; ++step) {
    const choice = pick(100);
    if (choice < 70) {
      const data = Uint8Array.from({ length: pick(40) }, () => pick(256));
      assert.equal(m.write(fd, data), data.length);
      put(position, data);
      position += data.length;
    } else if (choice < 80) {
      position = m.seek(fd, pick(model.length + 20), SET); // into the middle, or past the end
    } else if (choice < 85) {
      position = m.seek(fd, -pick(position + 1), CUR);
    } else if (choice < 90) {
      const data = Uint8Array.from({ length: pick(20) }, () => pick(256));
      assert.equal(m.seek(appender, 0, SET), 0);
      assert.equal(m.write(appender, data), data.length); // at the end, wherever it was
      put(model.length, data);
    } else if (choice < 95) {
      const size = pick(model.length + 30); // shorter, then longer: the new bytes are zeros
      assert.equal(m.truncate(fd, size), 0);
      model = model.slice(0, size);
      while (model.length < size) model.push(0);
    } else {
      assert.deepEqual(m.read(fd, 50), Uint8Array.from(model.slice(position, position + 50)));
      position = Math.min(position + 50, Math.max(position, model.length));
    }
  }
  assert.deepEqual(node.contents(), Uint8Array.from(model));
  assert.equal(m.fstat(fd).size, model.length);
});

test("a file's buffer grows by doubling, not by each write", () => {
  const drive = new Drive();
  const m = machine(drive);
  const fd = m.open("OUT", { oflags: CREAT });
  const node = drive.lookup(bytes("OUT"));
  let buffers = 0;
  let last = node.data;
  const expected = [];
  for (let i = 0; i < 30000; ++i) {
    const data = Uint8Array.from({ length: 1 + (i % 7) }, (_, k) => (i + k) & 0xff);
    m.write(fd, data);
    expected.push(...data);
    if (node.data !== last) [buffers, last] = [buffers + 1, node.data];
  }
  assert.equal(node.size, expected.length);
  assert.ok(buffers <= 8, `${buffers} buffers for ${expected.length} bytes`);
  assert.deepEqual(node.contents(), Uint8Array.from(expected));
  assert.equal(node.contents().buffer, node.data.buffer); // a view, not a copy
});

test("the drive's capacity: what fits is written, then ENOSPC; freed bytes count again", () => {
  const cases = [
    ["a write beyond the room writes what fits, the next none", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(60));
      const fd = m.open("B", { oflags: CREAT });
      return [m.write(fd, new Uint8Array(50)), m.write(fd, new Uint8Array(1)), m.stat("B").size];
    }, [40, "ENOSPC", 40]],
    ["overwriting bytes inside a file needs no room", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(100));
      const fd = m.open("A");
      return [m.write(fd, new Uint8Array(100).fill(1)), m.write(fd, new Uint8Array(1))];
    }, [100, "ENOSPC"]],
    ["a gap written past the end counts", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(0));
      const fd = m.open("A");
      return [m.seek(fd, 98, SET), m.write(fd, new Uint8Array(5))];
    }, [98, 2]],
    ["truncating frees bytes; growing by set_size needs room for all", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(100));
      const a = m.open("A");
      const c = m.open("C", { oflags: CREAT });
      return [m.truncate(a, 30), m.write(c, new Uint8Array(70)), m.truncate(a, 31)];
    }, [0, 70, "ENOSPC"]],
    ["an unlinked file's bytes stay counted until its last descriptor closes", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(100));
      const a = m.open("A", { rights: READ });
      const c = m.open("C", { oflags: CREAT });
      const full = [m.unlink("A"), m.write(c, new Uint8Array(1))];
      return [...full, m.close(a), m.write(c, new Uint8Array(1))];
    }, [0, "ENOSPC", 0, 1]],
    ["a file renamed over another frees the other's bytes", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(50));
      d.putFile(bytes("B"), new Uint8Array(50));
      const c = m.open("C", { oflags: CREAT });
      return [m.rename("A", "B"), m.write(c, new Uint8Array(60))];
    }, [0, 50]],
    ["the run's end closes descriptors: an unlinked open file frees its bytes", (m, d) => {
      d.putFile(bytes("A"), new Uint8Array(100));
      m.open("A");
      m.unlink("A");
      m.system.end();
      return [d.used];
    }, [0]],
  ];
  for (const [name, steps, expected] of cases) {
    const drive = new Drive({ capacity: 100 });
    assert.deepEqual(steps(machine(drive), drive), expected, name);
  }
  const drive = new Drive({ capacity: 10 });
  drive.putFile(bytes("A"), new Uint8Array(6));
  assert.throws(() => drive.putFile(bytes("B"), new Uint8Array(5)), RangeError);
  drive.putFile(bytes("A"), new Uint8Array(10)); // new contents in place of the old
  assert.equal(drive.used, 10);
});

test("rename, link and unlink keep open descriptors on their file", () => {
  const drive = new Drive();
  drive.putFile(bytes("A"), bytes("alpha"));
  drive.putFile(bytes("C"), bytes("charlie"));
  const m = machine(drive);
  const a = m.open("A", { rights: READ });
  const c = m.open("C", { rights: READ });
  const ino = m.stat("A").ino;

  assert.equal(m.link("A", "B"), 0);
  assert.deepEqual([m.stat("B").ino, m.stat("B").nlink, m.fstat(a).nlink], [ino, 2, 2]);
  assert.equal(m.unlink("A"), 0);
  assert.deepEqual([m.stat("A"), m.fstat(a).nlink, text(m.read(a, 10))], ["ENOENT", 1, "alpha"]);

  // B over C: C's name now leads to A's file; C's old file stays readable through its fd.
  const writer = m.open("B", { rights: WRITE });
  assert.equal(m.rename("B", "C"), 0);
  assert.deepEqual([m.stat("C").ino, m.stat("B")], [ino, "ENOENT"]);
  assert.deepEqual([text(m.read(c, 10)), m.fstat(c).nlink], ["charlie", 0]);
  assert.equal(m.rename("C", "SUB/D"), "ENOENT");
  drive.makeDirectory(bytes("SUB"));
  assert.equal(m.rename("C", "SUB/D"), 0);
  assert.equal(m.write(writer, bytes("ALPHA")), 5); // through the fd opened as B
  assert.equal(text(drive.lookup(bytes("SUB/D")).contents()), "ALPHA");
  assert.equal(m.rename("SUB/D", "SUB/D"), 0); // onto itself: nothing changes

  for (const fd of [a, c, writer]) m.close(fd);
  assert.equal(drive.used, 5); // the replaced "charlie" is gone with its last descriptor
  assert.deepEqual([...drive.entries()].map(([p, n]) => [text(p), n.kind]), [
    ["SUB", "directory"],
    ["SUB/D", "file"],
  ]);
});

test("paths resolve '.', '..' and byte names exactly; errors are preview1's errno", () => {
  const drive = new Drive();
  for (const p of ["FILE", "DIR/INNER", "FULL/F", "\x83\x5c", "a\\b"]) {
    drive.putFile(bytes(p), bytes(p));
  }
  drive.makeDirectory(bytes("EMPTY"));
  const m = machine(drive);
  const resolved = [
    ["DIR/../FILE", "FILE"],
    ["../../FILE", "FILE"], // ".." at the root stays there
    ["./DIR/./INNER", "DIR/INNER"],
    ["/FILE", "FILE"],
    ["DIR/INNER/..", "ENOTDIR"],
    ["FILE/", "ENOTDIR"],
    ["file", "ENOENT"], // no case folding
    ["\x83\x5c", "\x83\x5c"], // Shift-JIS ソ: its second byte 5Ch is no separator
    ["\x83", "ENOENT"],
    ["a\\b", "a\\b"],
  ];
  // Each file holds its own path, so what an open reads names the file it found.
  for (const [p, expected] of resolved) {
    const fd = m.open(p, { rights: READ });
    assert.equal(typeof fd === "number" ? text(m.read(fd, 20)) : fd, expected, p);
  }

  const reader = m.open("FILE", { rights: READ });
  const errors = [
    ["open of a missing file", () => m.open("NONE"), "ENOENT"],
    ["an exclusive create of a file", () => m.open("FILE", { oflags: CREAT | EXCL }), "EEXIST"],
    ["O_DIRECTORY on a file", () => m.open("FILE", { oflags: DIRECTORY }), "ENOTDIR"],
    ["a path through a file", () => m.open("FILE/X", { oflags: CREAT }), "ENOTDIR"],
    ["a directory opened for writing", () => m.open("DIR", { rights: WRITE }), "EISDIR"],
    ["a directory truncated", () => m.open("DIR", { oflags: TRUNC }), "EISDIR"],
    ["a file renamed over a directory", () => m.rename("FILE", "EMPTY"), "EISDIR"],
    ["a directory renamed over a file", () => m.rename("EMPTY", "FILE"), "ENOTDIR"],
    ["a directory renamed over a full one", () => m.rename("EMPTY", "FULL"), "ENOTEMPTY"],
    ["a directory renamed below itself", () => m.rename("DIR", "DIR/SUB"), "EINVAL"],
    ["a missing name renamed", () => m.rename("NONE", "X"), "ENOENT"],
    ["a hard link to a directory", () => m.link("DIR", "D2"), "EPERM"],
    ["a hard link onto an existing name", () => m.link("FILE", "DIR/INNER"), "EEXIST"],
    ["a directory unlinked", () => m.unlink("DIR"), "EISDIR"],
    ["a missing file unlinked", () => m.unlink("NONE"), "ENOENT"],
    ["a seek on the standard input", () => m.seek(0, 0, CUR), "ESPIPE"],
    ["a seek before the start", () => m.seek(reader, -1, SET), "EINVAL"],
    ["a write through a descriptor for reading", () => m.write(reader, bytes("x")), "EBADF"],
    ["a read of the root directory", () => m.read(3, 1), "EISDIR"],
    ["a read of a closed descriptor", () => m.read(99, 1), "EBADF"],
  ];
  for (const [name, call, expected] of errors) assert.equal(call(), expected, name);

  // What did succeed: an empty directory is replaced, and open directories report their kind.
  assert.equal(m.rename("FULL", "EMPTY"), 0);
  assert.equal(m.stat("EMPTY/F").size, 6);
  const dir = m.open("EMPTY", { oflags: DIRECTORY, rights: READ });
  assert.deepEqual([m.fstat(dir).type, m.fstat(reader).type, m.fstat(1).type], [3, 4, 2]);
  assert.equal(m.stat("FILE").dev, m.stat("EMPTY").dev);
});

test("a listing longer than one buffer gives every entry once, while entries come and go", () => {
  const drive = new Drive();
  const names = [];
  for (let i = 0; i < 300; ++i) {
    // Names of 1 to 90 bytes, high bytes among them, and case pairs that stay apart.
    const name = (i % 2 ? "n" : "N") + String(i) + "\x83\x5c".repeat(i % 45);
    names.push(name);
    if (i % 50 === 0) drive.makeDirectory(bytes(name));
    else drive.putFile(bytes(name), new Uint8Array(0));
  }
  const m = machine(drive);
  const fd = m.open(".", { oflags: DIRECTORY, rights: READ });

  const listed = list(m, fd, 100);
  assert.deepEqual(listed.map(([n]) => n), [".", "..", ...names]);
  for (const [name, ino, type] of listed.slice(2)) {
    assert.deepEqual([ino, type], [m.stat(name).ino, m.stat(name).type], name);
  }

  // Mid-listing, one entry already listed and one yet to come are removed, and one is added:
  // every other entry is still listed once.
  let changed = false;
  const again = list(m, fd, 256, (sofar) => {
    if (changed || sofar.length < 100) return;
    changed = true;
    assert.deepEqual([m.unlink(sofar[50][0]), m.unlink(names[251])], [0, 0]);
    drive.putFile(bytes("LATE"), new Uint8Array(0));
  }).map(([n]) => n);
  assert.ok(changed);
  const expected = [".", "..", ...names.filter((n) => n !== names[251])];
  assert.deepEqual(again.filter((n) => n !== "LATE"), expected);
  assert.equal(new Set(again).size, again.length);
});
