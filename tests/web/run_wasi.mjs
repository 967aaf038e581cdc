// Runs torvex.wasm as the web page runs it, under the page's own WASI runtime (web/wasi.js):
// the current directory is loaded onto an in-memory drive, the module's drive C: (its root
// "/"); the environment is this process's, with the drive's stated size, which is also the
// drive's capacity; the standard streams are this process's. When the run ends, the drive is
// written back to the directory (new and changed files written, files and directories that
// are gone deleted), and the exit code is the module's.
//
//   node --no-warnings tests/web/run_wasi.mjs torvex.wasm [parameters...]
import fs from "node:fs";
import { Drive, run } from "../../web/wasi.js";

const modulePath = process.argv[2];

// The parameters byte for byte. process.argv has them decoded as UTF-8, which loses the
// Shift-JIS ones; /proc/self/cmdline has the bytes, NUL-terminated, the parameters last.
function parameters() {
  const count = process.argv.length - 3;
  let all;
  try {
    all = fs.readFileSync("/proc/self/cmdline");
  } catch {
    return process.argv.slice(3).map((a) => Buffer.from(a));
  }
  const words = [];
  for (let start = 0, end; (end = all.indexOf(0, start)) >= 0; start = end + 1) {
    words.push(all.subarray(start, end));
  }
  return words.slice(words.length - count);
}

const environment = { TORVEX_DRIVE_BYTES: "1073741824", ...process.env };
const capacity = Number(environment.TORVEX_DRIVE_BYTES);
const drive = new Drive(Number.isFinite(capacity) ? { capacity } : {});

// Paths are Buffers of the names' own bytes, relative to the current directory; `before`
// keys them as byte strings (latin1 in Node is one char per byte).
const key = (path) => Buffer.from(path).toString("latin1");
const hostPath = (k) => Buffer.from(k, "latin1");
const before = new Map(); // path -> "file" | "directory"
function load(dir) {
  const listing = fs.readdirSync(dir.length ? dir : ".", { encoding: "buffer" });
  for (const name of listing) {
    const path = dir.length ? Buffer.concat([dir, Buffer.from("/"), name]) : name;
    if (fs.statSync(path).isDirectory()) {
      drive.makeDirectory(path);
      before.set(key(path), "directory");
      load(path);
    } else {
      drive.putFile(path, fs.readFileSync(path));
      before.set(key(path), "file");
    }
  }
}
load(Buffer.alloc(0));

// The drive's state back on disk: what is gone or became the other kind is removed (deepest
// first), then directories are made (each before what it holds) and files written, except
// those whose bytes are as they were.
function writeBack() {
  const after = new Map();
  for (const [path, node] of drive.entries()) after.set(key(path), node);
  for (const [path, kind] of [...before].reverse()) {
    if (after.get(path)?.kind !== kind) fs.rmSync(hostPath(path), { recursive: true, force: true });
  }
  for (const [path, node] of after) {
    const host = hostPath(path);
    if (node.kind === "directory") {
      if (before.get(path) !== "directory") fs.mkdirSync(host);
    } else if (before.get(path) !== "file" || !fs.readFileSync(host).equals(node.contents())) {
      fs.writeFileSync(host, node.contents());
    }
  }
}

function writeAll(fd, bytes) {
  for (let at = 0; at < bytes.length; ) {
    try {
      at += fs.writeSync(fd, bytes, at);
    } catch (e) {
      if (e.code !== "EAGAIN") throw e;
    }
  }
}

const module = new WebAssembly.Module(fs.readFileSync(modulePath));
try {
  process.exitCode = run(module, {
    args: [Buffer.from("torvex"), ...parameters()],
    env: Object.entries(environment).map(([name, value]) => `${name}=${value}`),
    drive,
    stdin: (buffer) => {
      try {
        return fs.readSync(0, buffer);
      } catch (e) {
        if (e.code === "EOF") return 0;
        throw e;
      }
    },
    stdout: (bytes) => writeAll(1, bytes),
    stderr: (bytes) => writeAll(2, bytes),
  });
} finally {
  writeBack();
}
