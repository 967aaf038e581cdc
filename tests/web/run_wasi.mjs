// Runs torvex.wasm as the web page runs it, under Node's WASI: the current directory is the
// module's drive C: (its root "/"), the environment is this process's, with the drive's
// stated size; the standard streams are this process's; the exit code is the module's.
//
//   node --no-warnings tests/web/run_wasi.mjs torvex.wasm [parameters...]
import { readFileSync } from 'node:fs';
import { WASI } from 'node:wasi';

const [module_path, ...parameters] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: ['torvex', ...parameters],
  env: { TORVEX_DRIVE_BYTES: '1073741824', ...process.env },
  preopens: { '/': process.cwd() },
  returnOnExit: true,
});
const module = await WebAssembly.compile(readFileSync(module_path));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
