// The page: the user's files and choices in, a plain answer out. The conversion itself runs
// in a worker (worker.js), so that the page keeps moving while a big log is converted: it
// shows the worker's progress and can stop it. Nothing is sent anywhere.
import { encode } from "./sjis.js";

const DEFAULT_OUTPUT = "HP.MES";
const DEFAULT_LOG = "HP.LOG";
const INPUTS = ["log", "idlist", "config"];
const BOX_NAMES = {
  log: ["ログ", "log"],
  idlist: ["ID リスト", "ID list"],
  config: ["設定 (TORVEX.CFG)", "settings (TORVEX.CFG)"],
};

const $ = (id) => document.getElementById(id);
const program = compile();
let worker = null;
let running = false;  // from the click until the result is shown
let urls = [];
let ticker = null;

// torvex.wasm, compiled as it arrives; from its bytes when the server does not call it
// application/wasm (a simple server may not).
async function compile() {
  if (WebAssembly.compileStreaming) {
    try {
      return await WebAssembly.compileStreaming(fetch("./torvex.wasm"));
    } catch {
      // fall through to the bytes
    }
  }
  const response = await fetch("./torvex.wasm");
  if (!response.ok) throw new Error(`torvex.wasm: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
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

const sizeText = (n) =>
  n < 1024 ? `${n} バイト / bytes` : n < 1048576 ? `${(n / 1024).toFixed(1)} KB` : `${(n / 1048576).toFixed(1)} MB`;

function link(id, blob, name) {
  const a = $(id);
  if (!blob) {
    a.hidden = true;
    a.removeAttribute("href");
    return;
  }
  const url = URL.createObjectURL(blob);
  urls.push(url);
  a.href = url;
  if (name !== undefined) a.download = name;
  a.hidden = false;
}

// The status line: what happened, in a sentence; `tone` is "done", "failed" or "".
function say(tone, text, note = "") {
  $("status").textContent = text;
  $("status").className = tone;
  $("status-note").textContent = note;
}

// Everything a run shows, emptied for the next one.
function clearResult() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  say("", "");
  for (const id of ["exit-code", "console", "input", "output", "progress-text"]) $(id).textContent = "";
  for (const id of ["download", "console-whole", "input-whole", "output-whole", "input-cut", "output-cut"]) {
    $(id).hidden = true;
  }
  $("download").removeAttribute("href");
  $("download").download = DEFAULT_OUTPUT;
  $("download").setAttribute("aria-disabled", "true");
  $("output-name").textContent = DEFAULT_OUTPUT;
  $("utf8-offer").hidden = true;
  $("console-box").hidden = true;
}

// The name the log gets on the drive and on the command line: its own, when the program can
// take it as one parameter naming a file in the current directory (Shift-JIS, no blank or
// control byte, no byte a name cannot hold, not an option, not the ID list's or the settings'
// name); otherwise HP.LOG. A trail byte that equals "\" or "|" counts as that byte here.
function driveName(name) {
  const bytes = encode(name)?.bytes;
  const unfit =
    !bytes ||
    bytes.length === 0 ||
    bytes.length > 200 ||
    bytes[0] === 0x2d ||
    bytes[0] === 0x2f ||
    bytes.some((b) => b <= 0x20 || b === 0x7f || '\\/:*?<>|"'.includes(String.fromCharCode(b))) ||
    /^(ID\.LST|TORVEX\.CFG)$/i.test(name);
  return unfit ? null : bytes;
}

// The download's name: the output's own; HP.MES made for a log that ran as HP.LOG is named
// after the user's log instead, as the program names an output after its log.
function downloadName(output, logName, ranAs) {
  if (ranAs !== DEFAULT_LOG || output !== DEFAULT_OUTPUT || logName === DEFAULT_LOG) return output;
  const dot = logName.indexOf(".");
  return dot < 0 ? `${logName}.MES` : `${logName.slice(0, dot + 1)}MES`;
}

function parameters() {
  const words = [];
  if ($("flag-k").checked) words.push("-K");
  if ($("flag-x").checked) words.push("-X");
  words.push(...$("params").value.split(/[\u0000-\u0020]+/).filter((w) => w !== ""));
  return words;
}

// The status line of a finished run, from the program's own words on its console.
function verdict(result, gaveSettings) {
  const text = result.console.join("\n");
  const lines = text.split("\n");
  const trimmed = (line) => line.replace(/^[\s\u3000]+|[\s\u3000]+$/g, "");
  const notes = [];
  if (!gaveSettings && text.includes("TORVEX.CFG が見つかりません")) {
    notes.push("設定ファイル (TORVEX.CFG) なしで、既定の設定で変換しました。 / No settings file: the default settings were used.");
  }
  if (result.converted?.length) {
    const which = result.converted.map((b) => BOX_NAMES[b][0]).join("、");
    notes.push(`UTF-8 の${which}をシフトJIS に変換して使いました` +
      (result.substituted ? `（シフトJIS にない文字 ${result.substituted} 個は〓にしました）` : "") +
      " / The UTF-8 file was converted to Shift-JIS first" +
      (result.substituted ? ` (${result.substituted} characters Shift-JIS lacks became 〓).` : "."));
  }
  const note = notes.join(" ");
  if (result.broke) {
    return ["failed", `失敗 / Failed: 実行が止まりました / the run broke off (${result.broke})`, note];
  }
  if (result.exit === 0) {
    const summary = trimmed(lines.filter((l) => trimmed(l) !== "").pop() ?? "");
    const made = result.output ? ` — ${result.output.name} (${sizeText(result.output.size)})` : "";
    return ["done", `成功 / Done: ${summary}${made}`, note];
  }
  const stop = lines.findIndex((l) => l.includes("処理を中止します"));
  if (stop >= 0) {
    const why = [trimmed(lines[stop])];
    for (let i = stop + 1; i < lines.length && trimmed(lines[i]) !== "" && !lines[i].startsWith("usage :"); ++i) {
      why.push(trimmed(lines[i]));
    }
    return ["failed", `失敗 / Failed: ${why.join(" ")}`, note];
  }
  const error = lines.find((l) => /^Runtime error \d{3}/.test(l));
  if (error) {
    const full = result.exit === 101 ? "出力先がいっぱいです / the drive is full: " : "実行時エラー / run-time error: ";
    return ["failed", `失敗 / Failed: ${full}${trimmed(error)}`, note];
  }
  if (result.exit === 1 && text.includes("usage :")) {
    return ["failed", "使い方の画面を表示しました。指定を確かめてください。 / The program showed how to use it: check the parameters.", note];
  }
  return ["failed", `失敗 / Failed: 終了コード / exit code ${result.exit}`, note];
}

// A refusal before the run, in plain words.
function refusalText(refused, files) {
  const name = (box) => files[box]?.name ?? "";
  switch (refused.reason) {
    case "empty":
      return `ログ ${name("log")} は空です (0 バイト)。会議室のログを選んでください。 / The log ${name("log")} is empty.`;
    case "binary":
      return `${name(refused.box)} はテキストファイルではありません (画像などのようです)。 / ${name(refused.box)} is not a text file.`;
    case "wrong-box": {
      const [kindJa, kindEn] = BOX_NAMES[refused.kind];
      const [boxJa, boxEn] = BOX_NAMES[refused.box];
      return `${name(refused.box)} は${kindJa}のようです。${boxJa}の欄ではなく、${kindJa}の欄に入れてください。 / ` +
        `${name(refused.box)} looks like the ${kindEn}, not the ${boxEn}: put it in the ${kindEn} box.`;
    }
    case "utf-8": {
      const names = refused.boxes.map(name).join("、");
      return `${names} は UTF-8 で書かれています。torvex が読むのはシフトJIS のファイルです。下のボタンで、このブラウザの中でシフトJIS に変換してから変換できます。 / ` +
        `${refused.boxes.map(name).join(", ")}: written in UTF-8, but torvex reads Shift-JIS. The button below converts it in this browser, then runs.`;
    }
  }
  return String(refused.reason);
}

// Shows a finished run, a pane a task, so that laying out the texts never holds the page for
// long; the status line comes last, and with it the download and the button back.
function showResult(result, files, ranAs) {
  const steps = [
    () => {
      $("console-box").hidden = false;
      $("exit-code").textContent = result.exit === null ? "" : String(result.exit);
      $("console").textContent = result.console.length > 1
        ? `${result.console[0]}\n…\n${result.console[1]}`
        : result.console[0];
      link("console-whole", result.console.length > 1 ? result.consoleBlob : null);
    },
    () => {
      $("input").textContent = result.input ?? "";
      $("input-cut").hidden = !result.inputCut;
      $("input-cut").textContent = `先頭の部分を表示しています (全体 ${sizeText(result.inputSize ?? 0)}) / The first part of it`;
      link("input-whole", result.inputBlob ?? new Blob([files.log], { type: "text/plain;charset=shift_jis" }));
    },
    () => {
      const out = result.output;
      if (!out) return;
      $("output-name").textContent = out.name;
      $("output").textContent = out.text;
      $("output-cut").hidden = !out.cut;
      $("output-cut").textContent = `先頭の部分を表示しています (全体 ${sizeText(out.size)}) / The first part of it`;
      link("output-whole", out.blob);
    },
    () => {
      const out = result.output;
      if (out && result.exit === 0 && !result.broke) {
        const name = downloadName(out.name, files.log.name, ranAs);
        link("download", out.blob, name);
        $("download").textContent = `${name} を保存 / Download ${name}`;
        $("download").removeAttribute("aria-disabled");
      }
      const [tone, text, note] = verdict(result, Boolean(files.config));
      finish();
      say(tone, text, note);
    },
  ];
  const next = () => {
    steps.shift()();
    if (steps.length > 0) setTimeout(next, 0);
  };
  next();
}

function finish() {
  worker?.terminate();
  worker = null;
  running = false;
  clearInterval(ticker);
  ticker = null;
  $("progress").hidden = true;
  $("cancel").hidden = true;
  $("convert").disabled = false;
  $("result").scrollIntoView({ block: "start" });
}

async function convert(toShiftJis = false) {
  if (running) return;
  clearResult();
  const files = {};
  for (const id of INPUTS) files[id] = $(id).files[0] ?? null;
  if (!files.log) {
    say("failed", "ログファイルを選んでください (HP.LOG など)。 / Choose a log file first (such as HP.LOG).");
    $("result").scrollIntoView({ block: "start" });
    return;
  }
  const words = parameters();
  const own = driveName(files.log.name);
  const logBytes = own ?? encode(DEFAULT_LOG).bytes;
  const args = [encode("torvex").bytes, logBytes];
  for (const w of words) {
    const made = encode(w);
    if (!made) {
      say("failed", `パラメータにシフトJIS にない文字があります / A parameter holds a character Shift-JIS lacks: ${w}`);
      return;
    }
    args.push(made.bytes);
  }
  $("input-name").textContent = files.log.name;
  running = true;
  let module;
  try {
    module = await program;
  } catch (e) {
    running = false;
    say("failed", `torvex.wasm を読めません / Cannot load torvex.wasm: ${e}`);
    return;
  }

  $("convert").disabled = true;
  $("cancel").hidden = false;
  $("progress").hidden = false;
  $("progress-bar").value = 0;
  const started = performance.now();
  let latest = "ファイルを読み込んでいます… / Reading the files…";
  const tick = () => {
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    $("progress-text").textContent = `${latest} (${seconds} 秒 / s)`;
  };
  tick();
  ticker = setInterval(tick, 200);
  worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
  worker.onmessage = ({ data }) => {
    if (data.type === "progress") {
      $("progress-bar").value = data.total > 0 ? data.read / data.total : 0;
      const share = data.total > 0 ? Math.floor((100 * data.read) / data.total) : 0;
      latest = data.line ? `${share}% — ${data.line}` : `${share}% 変換中 / converting`;
      tick();
      return;
    }
    if (data.type === "refused") {
      finish();
      say("failed", refusalText(data, files));
      $("utf8-offer").hidden = data.reason !== "utf-8";
      return;
    }
    // The run is over: it can no longer be cancelled while its result is being shown.
    worker.terminate();
    worker = null;
    $("cancel").hidden = true;
    showResult(data, files, own ? files.log.name : DEFAULT_LOG);
  };
  worker.onerror = (e) => {
    finish();
    say("failed", `実行が止まりました / The run broke off: ${e.message ?? e}`);
  };
  worker.postMessage({
    module,
    files,
    logName: logBytes,
    args,
    env: [`SOURCE_DATE_EPOCH=${epochOf($("date").value)}`],
    toShiftJis,
  });
}

function cancel() {
  if (!worker) return;
  finish();
  say("failed", "中止しました。ファイルは作っていません。 / Cancelled: nothing was made.");
}

function choose(box, file) {
  const picked = new DataTransfer();
  picked.items.add(file);
  $(box).files = picked.files;
  $(box).dispatchEvent(new Event("change", { bubbles: true }));
}

// Which box a file's name says it belongs in, or null.
function boxByName(name) {
  if (/\.log$/i.test(name)) return "log";
  if (/\.lst$/i.test(name)) return "idlist";
  if (/\.cfg$/i.test(name)) return "config";
  return null;
}

// Asks where a file whose name says nothing goes.
function ask(file) {
  const row = document.createElement("p");
  row.append(`${file.name} は? / Where does ${file.name} go? `);
  for (const box of [...INPUTS, null]) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.box = box ?? "";
    button.textContent = box ? `${BOX_NAMES[box][0]} / ${BOX_NAMES[box][1]}` : "使わない / Skip";
    button.addEventListener("click", () => {
      if (box) choose(box, file);
      row.remove();
      $("ask").hidden = $("ask").childElementCount === 0;
    });
    row.append(" ", button);
  }
  $("ask").append(row);
  $("ask").hidden = false;
}

// Files dropped anywhere: one file on a box goes into that box; otherwise each goes where its
// name says, and the page asks about the rest. The browser never leaves the page for a file.
function acceptDrops() {
  let depth = 0;
  const zoneOf = (e) => (e.target instanceof Element ? e.target.closest(".drop") : null);
  const mark = (e) => {
    for (const zone of document.querySelectorAll(".drop")) zone.classList.toggle("over", zone === zoneOf(e));
  };
  document.addEventListener("dragenter", (e) => {
    e.preventDefault();
    depth += 1;
    document.body.classList.add("dragging");
    mark(e);
  });
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    mark(e);
  });
  document.addEventListener("dragleave", () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) {
      document.body.classList.remove("dragging");
      for (const zone of document.querySelectorAll(".drop")) zone.classList.remove("over");
    }
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    depth = 0;
    document.body.classList.remove("dragging");
    const zone = zoneOf(e);
    for (const z of document.querySelectorAll(".drop")) z.classList.remove("over");
    const dropped = [...(e.dataTransfer?.files ?? [])];
    if (dropped.length === 1 && zone) {
      choose(zone.querySelector("input[type=file]").id, dropped[0]);
      return;
    }
    const taken = new Set();
    for (const file of dropped) {
      const box = boxByName(file.name);
      if (box && !taken.has(box)) {
        taken.add(box);
        choose(box, file);
      } else {
        ask(file);
      }
    }
  });
}

for (const id of INPUTS) {
  const clear = document.querySelector(`button[data-clear="${id}"]`);
  clear?.addEventListener("click", () => {
    $(id).value = "";
    $(id).dispatchEvent(new Event("change", { bubbles: true }));
  });
}
acceptDrops();
$("date").value = localToday();
$("convert").addEventListener("click", () => convert(false));
$("to-sjis").addEventListener("click", () => convert(true));
$("cancel").addEventListener("click", cancel);
clearResult();
program.catch((e) => say("failed", `torvex.wasm を読めません / Cannot load torvex.wasm: ${e}`));
