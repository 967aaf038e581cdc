// Runs torvex.wasm on the files the user picks. Everything happens in this page: the files go
// onto an in-memory drive, one fresh instance of the program runs over it, and the results are
// read back from that drive. Nothing is sent anywhere.
import {
  WASI,
  WASIProcExit,
  File as MemFile,
  OpenFile,
  PreopenDirectory,
  ConsoleStdout,
} from "./vendor/browser_wasi_shim/index.js";

const DRIVE_BYTES = "1073741824";
const DEFAULT_OUTPUT = "HP.MES";
// Input id -> the name its file gets on the drive, whatever the user's file is called.
const INPUTS = { log: "HP.LOG", idlist: "ID.LST", config: "TORVEX.CFG" };

const $ = (id) => document.getElementById(id);
const sjis = new TextDecoder("shift_jis");
const program = WebAssembly.compileStreaming
  ? WebAssembly.compileStreaming(fetch("./torvex.wasm"))
  : fetch("./torvex.wasm").then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
let downloadUrl = null;

// The drive's root. The shim reports a directory with no rights, and the C library refuses
// access() below a directory whose inherited rights lack reading; grant them all.
const ALL_RIGHTS = (1n << 29n) - 1n;
class Drive extends PreopenDirectory {
  fd_fdstat_get() {
    const got = super.fd_fdstat_get();
    got.fdstat.fs_rights_base = ALL_RIGHTS;
    got.fdstat.fs_rights_inherited = ALL_RIGHTS;
    return got;
  }
}

// Text for a <pre>: CR LF (and a lone CR) become line breaks.
const shown = (bytes) => sjis.decode(bytes).replace(/\r\n?/g, "\n");

const concat = (chunks) => {
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
};

// Unicode -> Shift-JIS, built once from the browser's own decoder, taking the first byte
// sequence for each character (the lead bytes EDh-EFh only repeat characters of FAh-FCh).
let sjisCodes = null;
function encodeShiftJis(text) {
  if (!sjisCodes) {
    sjisCodes = new Map();
    const add = (bytes) => {
      const c = sjis.decode(Uint8Array.from(bytes));
      if (c.length === 1 && c !== "\uFFFD" && !sjisCodes.has(c)) sjisCodes.set(c, bytes);
    };
    for (let b = 0; b < 0x100; ++b) add([b]);
    for (let lead = 0x81; lead <= 0xfc; ++lead) {
      if ((lead >= 0xa0 && lead <= 0xdf) || (lead >= 0xed && lead <= 0xef)) continue;
      for (let trail = 0x40; trail <= 0xfc; ++trail) if (trail !== 0x7f) add([lead, trail]);
    }
    sjisCodes.set("\u00A5", [0x5c]);
    sjisCodes.set("\u203E", [0x7e]);
    sjisCodes.set("\u2212", sjisCodes.get("\uFF0D"));
  }
  const bytes = [];
  for (const c of text) {
    const code = sjisCodes.get(c);
    if (!code) return null;
    bytes.push(...code);
  }
  return Uint8Array.from(bytes);
}

// The program reads its parameters as Shift-JIS bytes, so argv is handed over byte for byte
// (the shim would write UTF-8, sized by UTF-16 length).
function passArguments(wasi, args) {
  const memory = () => wasi.inst.exports.memory.buffer;
  wasi.wasiImport.args_sizes_get = (argc, bufSize) => {
    const view = new DataView(memory());
    view.setUint32(argc, args.length, true);
    view.setUint32(bufSize, args.reduce((n, a) => n + a.length + 1, 0), true);
    return 0;
  };
  wasi.wasiImport.args_get = (argv, buf) => {
    const view = new DataView(memory());
    const bytes = new Uint8Array(memory());
    for (const a of args) {
      view.setUint32(argv, buf, true);
      argv += 4;
      bytes.set(a, buf);
      bytes[buf + a.length] = 0;
      buf += a.length + 1;
    }
    return 0;
  };
}

// Seconds at 00:00 UTC of the date field's day (today's local date when it is empty).
function epochOf(value) {
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(value);
  const d = new Date();
  const [y, mo, da] = m ? [+m[1], +m[2], +m[3]] : [d.getFullYear(), d.getMonth() + 1, d.getDate()];
  return Math.floor(Date.UTC(y, mo - 1, da) / 1000);
}

function localToday() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function showOutput(name, bytes) {
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  const link = $("download");
  $("output-name").textContent = name ?? DEFAULT_OUTPUT;
  $("output").textContent = bytes ? shown(bytes) : "";
  if (bytes) {
    downloadUrl = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.href = downloadUrl;
    link.download = name;
    link.textContent = `${name} を保存 / Download ${name}`;
    link.hidden = false;
    link.removeAttribute("aria-disabled");
  } else {
    link.removeAttribute("href");
    link.download = DEFAULT_OUTPUT;
    link.hidden = true;
    link.setAttribute("aria-disabled", "true");
  }
}

async function convert() {
  const button = $("convert");
  button.disabled = true;
  for (const id of ["status", "exit-code", "console", "input"]) $(id).textContent = "";
  showOutput(null, null);
  try {
    const contents = new Map();
    for (const [id, name] of Object.entries(INPUTS)) {
      const file = $(id).files[0];
      if (file) contents.set(name, new MemFile(new Uint8Array(await file.arrayBuffer())));
    }
    const log = contents.get("HP.LOG");
    $("input").textContent = log ? shown(log.data) : "";

    const words = [];
    if ($("flag-k").checked) words.push("-K");
    if ($("flag-x").checked) words.push("-X");
    words.push(...$("params").value.split(/[\u0000-\u0020]+/).filter((w) => w !== ""));
    const args = [];
    for (const w of ["torvex", ...words]) {
      const bytes = encodeShiftJis(w);
      if (!bytes) {
        $("status").textContent =
          `Shift-JIS にない文字があります / Not a Shift-JIS character in: ${w}`;
        return;
      }
      args.push(bytes);
    }

    const before = new Set(contents.keys());
    const drive = new Drive("/", contents);
    const stdout = [];
    const stderr = [];
    const env = [`SOURCE_DATE_EPOCH=${epochOf($("date").value)}`, `TORVEX_DRIVE_BYTES=${DRIVE_BYTES}`];
    const fds = [
      new OpenFile(new MemFile(new Uint8Array(0))),
      new ConsoleStdout((b) => stdout.push(b)),
      new ConsoleStdout((b) => stderr.push(b)),
      drive,
    ];
    const wasi = new WASI(["torvex", ...words], env, fds, { debug: false });
    passArguments(wasi, args);
    const instance = await WebAssembly.instantiate(await program, {
      wasi_snapshot_preview1: wasi.wasiImport,
    });

    let code = null;
    let failure = null;
    try {
      code = wasi.start(instance);
    } catch (e) {
      if (e instanceof WASIProcExit) code = e.code;
      else failure = e;
    }

    $("exit-code").textContent = code === null ? "" : String(code);
    let text = shown(concat(stderr));
    const out = concat(stdout);
    if (out.length) text += (text === "" || text.endsWith("\n") ? "" : "\n") + shown(out);
    $("console").textContent = text;
    if (failure) $("status").textContent = `実行が止まりました / The run broke off: ${failure}`;

    const files = drive.dir.contents;
    let name = null;
    if (!before.has(DEFAULT_OUTPUT) && files.get(DEFAULT_OUTPUT) instanceof MemFile) {
      name = DEFAULT_OUTPUT;
    } else {
      for (const [n, entry] of files) {
        if (!before.has(n) && entry instanceof MemFile) {
          name = n;
          break;
        }
      }
    }
    showOutput(name, name ? files.get(name).data : null);
  } catch (e) {
    $("status").textContent = `エラー / Error: ${e}`;
  } finally {
    button.disabled = false;
  }
}

// A file dropped on an input's area becomes that input's file.
function acceptDrops(zone, input) {
  const over = (on) => (e) => {
    e.preventDefault();
    zone.classList.toggle("over", on);
  };
  zone.addEventListener("dragenter", over(true));
  zone.addEventListener("dragover", over(true));
  zone.addEventListener("dragleave", over(false));
  zone.addEventListener("drop", (e) => {
    over(false)(e);
    const file = e.dataTransfer?.files?.[0];
    if (!file) return;
    const picked = new DataTransfer();
    picked.items.add(file);
    input.files = picked.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

for (const id of Object.keys(INPUTS)) {
  const input = $(id);
  acceptDrops(input.closest(".drop"), input);
  const clear = document.querySelector(`button[data-clear="${id}"]`);
  clear?.addEventListener("click", () => {
    input.value = "";
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
$("date").value = localToday();
$("convert").addEventListener("click", convert);
showOutput(null, null);
program.catch((e) => {
  $("status").textContent = `torvex.wasm を読めません / Cannot load torvex.wasm: ${e}`;
});
