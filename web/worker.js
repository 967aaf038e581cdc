// The page's conversion, off the page's own thread: it reads the chosen files, refuses those
// the program cannot use, converts a UTF-8 file to Shift-JIS when the user asked for it, runs
// one fresh instance of torvex.wasm over an in-memory drive holding the files, and sends back
// what the page shows: the exit code, the console, the output as a Blob, and the first part
// of each text. While the program runs it sends the share of the log read and the console's
// latest line a few times a second.
import { Drive, run } from "./wasi.js";
import { decode, encode, isText, isUtf8, kGeta, looksLike } from "./sjis.js";

// The size the page states for its drive (TORVEX_DRIVE_BYTES), and holds the drive to.
const kDriveBytes = 1073741824;
// How much of a text a pane shows: enough to see what came out, little enough that the page
// lays it out in a moment. Of a long console, its start and its end.
const kPreviewBytes = 100 * 1024;
const kConsoleBytes = 32 * 1024;
// How often the progress goes to the page, at most.
const kProgressMs = 50;
// The names the ID list and the settings get on the drive: the program looks for these.
const kListName = "ID.LST";
const kConfigName = "TORVEX.CFG";
const kShiftJisText = "text/plain;charset=shift_jis";

const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// The bytes before the end of the last whole line within `limit` bytes, so that a pane never
// ends in half a character.
function head(bytes, limit) {
  if (bytes.length <= limit) return bytes;
  const cut = bytes.lastIndexOf(0x0a, limit - 1);
  return bytes.subarray(0, cut > 0 ? cut + 1 : limit);
}

// The bytes after the first line end within the last `limit` bytes.
function tail(bytes, limit) {
  if (bytes.length <= limit) return bytes;
  const from = bytes.indexOf(0x0a, bytes.length - limit);
  return bytes.subarray(from >= 0 ? from + 1 : bytes.length - limit);
}

const shown = (bytes) => decode(bytes).replace(/\r\n?/g, "\n");

const concat = (chunks) => {
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
};

// The refusals that nothing on the page mends, in the order the page names them: an empty
// log, a file that is no text, one in the wrong box. UTF-8 comes after these.
function refusal(files) {
  if (files.log.bytes.length === 0) return { reason: "empty", box: "log" };
  for (const [box, file] of Object.entries(files)) {
    if (!isText(file.bytes)) return { reason: "binary", box };
  }
  // A log, an ID list and the settings each look like what they are; "text" is any of them.
  for (const [box, file] of Object.entries(files)) {
    const kind = looksLike(file.bytes);
    if (kind !== "text" && kind !== box) return { reason: "wrong-box", box, kind };
  }
  return null;
}

// A UTF-8 file's text in Shift-JIS, without its byte order mark; a character Shift-JIS lacks
// becomes "〓".
function toShiftJis(bytes) {
  const text = new TextDecoder("utf-8").decode(bytes).replace(/^\uFEFF/, "");
  return encode(text, kGeta);
}

async function convert(job) {
  const files = {};
  for (const [box, file] of Object.entries(job.files)) {
    if (file) files[box] = { bytes: new Uint8Array(await file.arrayBuffer()) };
  }
  const refused = refusal(files);
  if (refused) return { type: "refused", ...refused };
  // UTF-8 files: refused, unless the user asked to have them converted.
  const converted = Object.keys(files).filter((box) => isUtf8(files[box].bytes));
  if (converted.length > 0 && !job.toShiftJis) return { type: "refused", reason: "utf-8", boxes: converted };
  let substituted = 0;
  for (const box of converted) {
    const made = toShiftJis(files[box].bytes);
    files[box].bytes = made.bytes;
    substituted += made.missing;
  }

  const drive = new Drive({ capacity: kDriveBytes });
  const names = { log: job.logName, idlist: ascii(kListName), config: ascii(kConfigName) };
  const inputs = new Set();
  for (const [box, file] of Object.entries(files)) {
    drive.putFile(names[box], file.bytes);
    inputs.add(drive.lookup(names[box]));
  }
  const log = drive.lookup(job.logName);
  const total = files.log.bytes.length;

  const stdout = [];
  const stderr = [];
  let last = performance.now();
  let read = 0;
  const progress = () => {
    const now = performance.now();
    if (now - last < kProgressMs) return;
    last = now;
    // The console's latest whole line: the message being converted, on a long run.
    let line = "";
    if (stderr.length > 0) {
      const lines = shown(tail(stderr[stderr.length - 1], 400)).split("\n").filter((l) => l.trim());
      line = lines.length > 0 ? lines[lines.length - 1] : "";
    }
    postMessage({ type: "progress", read, total, line });
  };
  postMessage({ type: "progress", read: 0, total, line: "" });
  let exit = null;
  let broke = null;
  try {
    exit = run(job.module, {
      args: job.args,
      env: [...job.env, `TORVEX_DRIVE_BYTES=${kDriveBytes}`],
      drive,
      stdout: (bytes) => stdout.push(bytes.slice()),
      stderr: (bytes) => {
        stderr.push(bytes.slice());
        progress();
      },
      onRead: (node, position) => {
        if (node !== log) return;
        read = position;
        progress();
      },
    });
  } catch (e) {
    broke = String(e);
  }

  // The console as the program left it: its standard error, then its standard output.
  const errBytes = concat(stderr);
  const outBytes = concat(stdout);
  const consoleBytes = concat(
    outBytes.length && errBytes.length && errBytes[errBytes.length - 1] !== 0x0a
      ? [errBytes, ascii("\r\n"), outBytes]
      : [errBytes, outBytes]);
  const consoleCut = consoleBytes.length > 2 * kConsoleBytes;
  const consoleText = consoleCut
    ? [shown(head(consoleBytes, kConsoleBytes)), shown(tail(consoleBytes, kConsoleBytes))]
    : [shown(consoleBytes)];

  // The run's output: the file it made (a backup is the log's own file under a new name).
  let output = null;
  for (const [path, node] of drive.entries()) {
    if (node.kind === "file" && !inputs.has(node)) {
      output = { path, node };
      break;
    }
  }
  const result = {
    type: "done",
    exit,
    broke,
    console: consoleText,
    consoleBlob: new Blob([consoleBytes], { type: kShiftJisText }),
    input: shown(head(files.log.bytes, kPreviewBytes)),
    inputCut: files.log.bytes.length > kPreviewBytes,
    inputSize: files.log.bytes.length,
    inputBlob: converted.includes("log") ? new Blob([files.log.bytes], { type: kShiftJisText }) : null,
    converted,
    substituted,
    output: null,
  };
  if (output) {
    const bytes = output.node.contents();
    const name = output.path.subarray(output.path.lastIndexOf(0x2f) + 1);
    result.output = {
      name: decode(name),
      size: bytes.length,
      text: shown(head(bytes, kPreviewBytes)),
      cut: bytes.length > kPreviewBytes,
      blob: new Blob([bytes], { type: kShiftJisText }),
    };
  }
  return result;
}

onmessage = async ({ data }) => {
  try {
    postMessage(await convert(data));
  } catch (e) {
    postMessage({ type: "done", exit: null, broke: String(e), console: [""], output: null });
  }
};
