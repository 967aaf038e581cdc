// The page's tests of what a chosen file is, and its Shift-JIS encoder, under Node, on the
// cases a browser run does not reach cheaply: the edges of the 64 KiB start that decides.
//
//   node tests/web/sjis_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { decode, encode, isText, isUtf8, kGeta, kSniffBytes, looksLike } from '../../web/sjis.js';

const source = new URL('../../', import.meta.url);
const example = (name) => new Uint8Array(readFileSync(new URL(`examples/${name}`, source)));
const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'latin1')] : p)));
const utf8 = (text) => new Uint8Array(Buffer.from(text, 'utf8'));
const ascii = (n) => new Uint8Array(n).fill(0x61);
const withAt = (base, at, tailBytes) => {
  const all = new Uint8Array(at + tailBytes.length);
  all.set(base.subarray(0, at));
  all.set(tailBytes, at);
  return all;
};

let failed = 0;
function check(name, body) {
  try {
    body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n${error.stack ?? error}`);
  }
}

check('UTF-8: valid text with a character of several bytes, within the start', () => {
  const cases = [
    ['the example in Shift-JIS', example('HP.LOG'), false],
    ['the example in UTF-8', utf8(decode(example('HP.LOG'))), true],
    ['ASCII alone', ascii(100), false],
    ['a character cut by the end of the start', withAt(ascii(kSniffBytes), kSniffBytes - 1, utf8('あいう')), true],
    ['a file cut inside its last character', utf8('ログ').subarray(0, 5), false],
    ['UTF-8 only after the start', withAt(ascii(kSniffBytes), kSniffBytes, utf8('あ')), false],
    ['Shift-JIS that is valid UTF-8 by chance is rare; a lone trail byte is not', bytes('abc', [0x83]), false],
  ];
  for (const [what, data, expected] of cases) assert.equal(isUtf8(data), expected, what);
});

check('text: at most one control byte in a hundred other than TAB, LF, CR, ESC and Ctrl-Z', () => {
  const line = 'a line of the log\r\n';
  const cases = [
    ['the example', example('HP.LOG'), true],
    ['line noise in a log: a bell, a NUL, an escape sequence', bytes(line.repeat(20), [0x07, 0x00, 0x1b], '[0m', line, [0x1a]), true],
    ['many control bytes', bytes(...Array(50).fill([0x01, 0x02, 0x41])), false],
    ['UTF-16', new Uint8Array(Buffer.from('a line of the log\r\n', 'utf16le')), false],
    ['a PNG start', bytes([0x89], 'PNG', [0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d], 'IHDR'), false],
  ];
  for (const [what, data, expected] of cases) assert.equal(isText(data), expected, what);
});

check('what a file looks like: a log, an ID list, settings, or text', () => {
  const cases = [
    ['the example log', example('HP.LOG'), 'log'],
    ['the example ID list', example('ID.LST'), 'idlist'],
    ['the example settings', example('TORVEX.CFG'), 'config'],
    ['a log of prompts alone', bytes('HP>READNEW\r\nHP>BYE\r\n'), 'log'],
    ['an ID list with a capital line that is no entry', bytes('ABC01234 name\tx\r\nNotes\r\n'), 'text'],
    ['an empty file', new Uint8Array(0), 'text'],
    ['a letter', bytes('Dear all,\r\nsee you.\r\n'), 'text'],
  ];
  for (const [what, data, expected] of cases) assert.equal(looksLike(data), expected, what);
});

check('encode: the decoder\'s text back to its bytes; the other forms of the same characters', () => {
  const all = example('HP.LOG');
  assert.deepEqual(encode(decode(all)).bytes, all);
  const cases = [
    ['\uFF5E\u301C', [0x81, 0x60, 0x81, 0x60]],  // wave dash, both forms
    ['\u2212\uFF0D', [0x81, 0x7c, 0x81, 0x7c]],  // minus, both forms
    ['\u00A5', [0x5c]],
    ['ｱ', [0xb1]],
  ];
  for (const [text, expected] of cases) assert.deepEqual([...encode(text).bytes], expected, text);
  assert.equal(encode('a\u00E9'), null);
  const made = encode('a\u00E9\u{1F600}b', kGeta);
  assert.deepEqual([...made.bytes], [0x61, 0x81, 0xac, 0x81, 0xac, 0x62]);
  assert.equal(made.missing, 2);
});

if (failed > 0) {
  console.log(`${failed} checks failed`);
  process.exit(1);
}
