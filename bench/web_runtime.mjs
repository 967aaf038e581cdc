// Times one conversion of DIRECTORY/HP.LOG (and ID.LST, when there is one) by torvex.wasm in
// Node under the page's WASI runtime (web/wasi.js) and under the npm WASI shim the page used
// before it, each on an in-memory drive set up as the page does: the median of ROUNDS runs
// of each, from the instance's start to the exit, the module compiled once beforehand.
//
//   python3 bench/make_logs.py messages 20 build/bench-web
//   node bench/web_runtime.mjs build/web/torvex.wasm build/bench-web [ROUNDS]
import fs from "node:fs";
import path from "node:path";
import { Drive, run } from "../web/wasi.js";

const [modulePath, directory, rounds = "5"] = process.argv.slice(2);
const module = new WebAssembly.Module(fs.readFileSync(modulePath));
const inputs = ["HP.LOG", "ID.LST"].filter((n) => fs.existsSync(path.join(directory, n)));
const files = new Map(
  inputs.map((n) => [n, new Uint8Array(fs.readFileSync(path.join(directory, n)))]),
);
const env = ["SOURCE_DATE_EPOCH=770774400", "TORVEX_DRIVE_BYTES=1073741824"];
const bytes = (text) => new TextEncoder().encode(text);

function ownRuntime() {
  const drive = new Drive({ capacity: 1073741824 });
  // A copy each round, as the page has a fresh buffer from each file it reads.
  for (const [name, data] of files) drive.putFile(bytes(name), data.slice());
  const code = run(module, { args: [bytes("torvex")], env, drive });
  return [code, drive.lookup(bytes("HP.MES"))?.size];
}

async function shimRuntime() {
  const shim = await import("../web/node_modules/@bjorn3/browser_wasi_shim/dist/index.js");
  const { WASI, WASIProcExit, File, OpenFile, PreopenDirectory, ConsoleStdout } = shim;
  // The page granted the root every right, without which the C library refuses access().
  class Root extends PreopenDirectory {
    fd_fdstat_get() {
      const got = super.fd_fdstat_get();
      got.fdstat.fs_rights_base = got.fdstat.fs_rights_inherited = (1n << 29n) - 1n;
      return got;
    }
  }
  return () => {
    const contents = new Map([...files].map(([n, data]) => [n, new File(data.slice())]));
    const root = new Root("/", contents);
    const fds = [
      new OpenFile(new File(new Uint8Array(0))),
      new ConsoleStdout(() => {}),
      new ConsoleStdout(() => {}),
      root,
    ];
    const wasi = new WASI(["torvex"], env, fds, { debug: false });
    const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi.wasiImport });
    let code;
    try {
      code = wasi.start(instance);
    } catch (e) {
      if (!(e instanceof WASIProcExit)) throw e;
      code = e.code;
    }
    return [code, root.dir.contents.get("HP.MES")?.data.length];
  };
}

// The two runtimes take turns, so that a noisy moment of the machine falls on both alike.
const timed = (runOnce) => {
  const start = process.hrtime.bigint();
  const result = runOnce();
  return [Number(process.hrtime.bigint() - start) / 1e9, result];
};
const shim = await shimRuntime();
const runtimes = [
  ["web/wasi.js", ownRuntime, []],
  ["the npm shim", shim, []],
];
for (let i = 0; i < Number(rounds); ++i) {
  for (const [, runOnce, seconds] of runtimes) {
    const [took, [code, size]] = timed(runOnce);
    if (code !== 0 || size === undefined) throw new Error(`exit ${code}, HP.MES ${size}`);
    seconds.push(took);
  }
}
const mib = (files.get("HP.LOG").length / 1048576).toFixed(1);
const median = (seconds) => [...seconds].sort((a, b) => a - b)[seconds.length >> 1];
for (const [label, , seconds] of runtimes) {
  console.log(`${label}: ${median(seconds).toFixed(3)} s for ${mib} MiB (median of ${rounds})`);
}
const ratio = median(runtimes[1][2]) / median(runtimes[0][2]);
console.log(`the npm shim / web/wasi.js: ${ratio.toFixed(2)}x`);
