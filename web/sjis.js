// Shift-JIS for the page: text to the program's bytes (parameters, file names, a UTF-8 file
// converted), and the tests that tell what kind of file the user chose. No DOM: the page and
// its worker both use it, and so do the tests under Node.

const decoder = new TextDecoder("shift_jis");

// Unicode code unit -> Shift-JIS code (a byte, or lead << 8 | trail); 0 where there is none.
// Built once from the decoder itself, so that every text it decodes encodes back to the same
// bytes; the first code found for a character wins (the lead bytes EDh-EFh only repeat
// characters of FAh-FCh, and they come later).
let table = null;
function codes() {
  if (table) return table;
  table = new Uint16Array(0x10000);
  const add = (code, bytes) => {
    const text = decoder.decode(bytes);
    if (text.length !== 1 || text === "\uFFFD") return;
    const unit = text.charCodeAt(0);
    if (table[unit] === 0) table[unit] = code;
  };
  for (let b = 1; b < 0x100; ++b) add(b, Uint8Array.of(b));
  for (let lead = 0x81; lead <= 0xfc; ++lead) {
    if (lead >= 0xa0 && lead <= 0xdf) continue;
    for (let trail = 0x40; trail <= 0xfc; ++trail) {
      if (trail !== 0x7f) add((lead << 8) | trail, Uint8Array.of(lead, trail));
    }
  }
  // The forms other converters give some of the same characters: the yen sign and overline
  // of JIS X 0201, and the JIS and the Windows forms of the wave dash and its neighbours.
  const same = {
    "\u00A5": 0x5c, "\u203E": 0x7e, "\u2212": 0x817c, "\uFF0D": 0x817c, "\u301C": 0x8160,
    "\uFF5E": 0x8160, "\u2016": 0x8161, "\u2225": 0x8161, "\u00A2": 0x8191, "\uFFE0": 0x8191,
    "\u00A3": 0x8192, "\uFFE1": 0x8192, "\u00AC": 0x81ca, "\uFFE2": 0x81ca, "\u2014": 0x815c,
  };
  for (const [c, code] of Object.entries(same)) if (table[c.charCodeAt(0)] === 0) table[c.charCodeAt(0)] = code;
  table[0] = 0;
  return table;
}

// Shift-JIS bytes of `text`, with `substitute` (a code, or -1 to fail) for a character that
// has none. Returns { bytes, missing: the number of such characters } or null when it fails.
export function encode(text, substitute = -1) {
  const map = codes();
  const out = new Uint8Array(text.length * 2);
  let n = 0;
  let missing = 0;
  for (let i = 0; i < text.length; ++i) {
    const unit = text.charCodeAt(i);
    if (unit === 0) {
      out[n++] = 0;
      continue;
    }
    let code = map[unit];
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) ++i;  // a pair: one character
    if (code === 0) {
      if (substitute < 0) return null;
      ++missing;
      code = substitute;
    }
    if (code > 0xff) out[n++] = code >> 8;
    out[n++] = code & 0xff;
  }
  return { bytes: out.subarray(0, n), missing };
}

// The text of Shift-JIS bytes, as the page shows it.
export function decode(bytes) {
  return decoder.decode(bytes);
}

// "〓": what a character without a Shift-JIS code becomes when a UTF-8 file is converted.
export const kGeta = 0x81ac;

// How much of a file its tests read: the start decides what the file is.
export const kSniffBytes = 64 * 1024;

// A file is UTF-8 (not Shift-JIS) when its start is valid UTF-8 and holds at least one
// character of more than one byte; a character cut at the end of the start does not count
// against it. A file of ASCII alone is not.
export function isUtf8(bytes) {
  const start = bytes.subarray(0, kSniffBytes);
  let multi = false;
  for (let i = 0; i < start.length; ++i) {
    if (start[i] >= 0x80) {
      multi = true;
      break;
    }
  }
  if (!multi) return false;
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(start, { stream: start.length < bytes.length });
    return true;
  } catch {
    return false;
  }
}

// A file is no text when more than one byte in a hundred of its start is a control byte
// other than TAB, LF, CR, ESC and Ctrl-Z, NUL included: a picture, an archive, a program, a
// UTF-16 text. A capture log with the odd NUL, bell or backspace from a noisy line is text.
export function isText(bytes) {
  const start = bytes.subarray(0, kSniffBytes);
  let controls = 0;
  for (let i = 0; i < start.length; ++i) {
    const b = start[i];
    if (b < 0x20 && b !== 0x09 && b !== 0x0a && b !== 0x0d && b !== 0x1b && b !== 0x1a) ++controls;
  }
  return controls * 100 <= start.length;
}

// The lines of the file's start, as byte strings (one character per byte), ended at CR LF,
// CR or LF.
function startLines(bytes) {
  const start = bytes.subarray(0, kSniffBytes);
  let text = "";
  for (let i = 0; i < start.length; i += 8192) {
    text += String.fromCharCode.apply(null, start.subarray(i, i + 8192));
  }
  return text.split(/\r\n|\r|\n/);
}

// What the start of a file looks like: "log" when it holds a message header (three digits,
// and "[9" at the sixth column) or a home party's prompt; "idlist" when every line that starts
// with a capital letter is an entry (an ID, a separator, a handle and a TAB); "config" when
// its lines are settings ("[" and a letter and "=") and comments; "text" otherwise.
export function looksLike(bytes) {
  const lines = startLines(bytes);
  let entries = 0;
  let others = 0;
  let settings = 0;
  let plain = 0;
  for (const line of lines) {
    if (/^[0-9]{3}  \[9/.test(line) || /^HP>/.test(line)) return "log";
    if (/^[A-Z]/.test(line)) {
      const tab = line.indexOf("\t", 10);
      if (tab >= 10 && tab <= 25) ++entries;
      else ++others;
    }
    if (/^\[[A-Za-z]=/.test(line)) ++settings;
    else if (line !== "" && !line.startsWith(";")) ++plain;
  }
  if (entries > 0 && others === 0) return "idlist";
  if (settings > 0 && plain === 0) return "config";
  return "text";
}
