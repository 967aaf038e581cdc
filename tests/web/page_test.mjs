// The web page in a real browser: Debian's chromium, headless, driven by playwright-core,
// against the page served from 127.0.0.1. Each check converts as a user would and looks at
// what the page shows: the status line, the exit code, the console, the download's name and
// bytes (compared with the native program's run of the same files), the refusals of files
// the program cannot use, files dropped on the page, a narrow window, the page opened from
// the disk, and a 20 MB log converted while the page keeps moving.
//
//   node tests/web/page_test.mjs SITE_DIRECTORY NATIVE_TORVEX TORVEX_CASE_BYTES [PICTURE.png]
//
// With PICTURE.png it also saves a picture of the page after the example's conversion.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from './static_server.mjs';

const [site, native, caseBytes, picture] = process.argv.slice(2).map((arg) => resolve(arg));
const source = fileURLToPath(new URL('../../', import.meta.url));
const { chromium } = createRequire(join(source, 'web', 'package.json'))('playwright-core');
const kDate = '1994-06-05';  // the page's date field: SOURCE_DATE_EPOCH 770774400
const sjis = new TextDecoder('shift_jis');
const example = (name) => join(source, 'examples', name);
// The page shows texts as lines; CR LF and a lone CR end lines as they do in the files.
const lines = (text) => text.replace(/\r\n?/g, '\n').replace(/\n$/, '');

// The native program's run in `directory` with `args`: its exit code and console, with no
// controlling terminal (a session of its own), so the console is the standard error.
function runNative(directory, args = []) {
  const run = spawnSync(native, args, {
    cwd: directory,
    env: { SOURCE_DATE_EPOCH: '770774400', TORVEX_CONSOLE_ENCODING: 'sjis', PATH: '/usr/bin:/bin' },
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    maxBuffer: 1 << 30,
  });
  return { exit: run.status, console: run.stderr };
}

// A directory of the scratch area holding `files` (name -> path or bytes).
let scratchCount = 0;
function directoryWith(files) {
  const directory = join(scratch, `run${++scratchCount}`);
  mkdirSync(directory);
  for (const [name, from] of Object.entries(files)) {
    writeFileSync(join(directory, name), typeof from === 'string' ? readFileSync(from) : from);
  }
  return directory;
}

// What the page shows once a run (or a refusal) has ended.
async function result(page, { download = true } = {}) {
  await page.waitForFunction(() =>
    document.querySelector('#status').textContent.trim() !== '' &&
    !document.querySelector('#convert').disabled);
  const shown = {
    status: await page.textContent('#status'),
    note: await page.textContent('#status-note'),
    exit: (await page.textContent('#exit-code')).trim(),
    console: await page.textContent('#console'),
    output: await page.textContent('#output'),
    href: await page.getAttribute('#download', 'href'),
  };
  if (shown.href && download) {
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    shown.download = readFileSync(await file.path());
    shown.downloadName = file.suggestedFilename();
  }
  return shown;
}

// Converts on the page: the given files (input id -> path), parameters; the result shown.
async function convert(page, files, params = '', options = {}) {
  await page.goto(baseUrl);
  for (const [input, path] of Object.entries(files)) await page.setInputFiles(input, path);
  await page.fill('#date', kDate);
  await page.fill('#params', params);
  await page.click('#convert');
  return result(page, options);
}

// Drops files (name -> bytes) on the element `target` as a user's drag from the desktop does;
// whether the page took the drop (prevented the browser's own handling).
async function drop(page, target, files) {
  return page.evaluate(({ target, files }) => {
    const data = new DataTransfer();
    for (const [name, bytes] of Object.entries(files)) data.items.add(new File([new Uint8Array(bytes)], name));
    const at = document.querySelector(target);
    const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
    const dropped = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
    return !at.dispatchEvent(over) && !at.dispatchEvent(dropped);
  }, { target, files: Object.fromEntries(Object.entries(files).map(([n, b]) => [n, [...b]])) });
}

const chosen = (page) => page.evaluate(() =>
  Object.fromEntries(['log', 'idlist', 'config'].map((id) => [id, document.getElementById(id).files[0]?.name ?? null])));

const server = await serve(site);
const baseUrl = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
const scratch = mkdtempSync(join(tmpdir(), 'torvex-page-'));
let failed = 0;
async function check(name, body, contextOptions = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...contextOptions });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  try {
    await body(page, context);
    assert.deepEqual(errors, [], 'the page raised errors');
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n${error.stack ?? error}`);
  } finally {
    await context.close();
  }
}

const exampleFiles = { '#log': example('HP.LOG'), '#idlist': example('ID.LST'), '#config': example('TORVEX.CFG') };
const exampleRun = (() => {
  const directory = join(scratch, 'example');
  cpSync(join(source, 'examples'), directory, { recursive: true });
  const run = runNative(directory);
  assert.equal(run.exit, 0);
  return { ...run, mes: readFileSync(join(directory, 'HP.MES')) };
})();

try {
  await check('the shipped example, as the native program converts it', async (page) => {
    const shown = await convert(page, exampleFiles);
    assert.equal(shown.exit, '0');
    assert.match(shown.status, /^成功 \/ Done: 004 番の発言までを変換しました — HP\.MES \(/);
    assert.equal(shown.note, '');
    assert.equal(shown.downloadName, 'HP.MES');
    assert.ok(shown.download.equals(exampleRun.mes), 'HP.MES differs');
    assert.equal(lines(shown.console), lines(sjis.decode(exampleRun.console)));
    assert.equal(lines(shown.output), lines(sjis.decode(exampleRun.mes)));
    if (picture) {
      await page.click('#console-box summary');
      await page.screenshot({ path: picture, fullPage: true });
    }
  });

  await check('a log without an ID list, as the whole-run case expects; no settings is a quiet note', async (page) => {
    const directory = join(scratch, 'missing_list');
    const made = spawnSync(caseBytes, [join(source, 'tests/cases/idlist/missing_list.case'), directory]);
    assert.equal(made.status, 0, String(made.stderr));
    const shown = await convert(page, { '#log': join(directory, 'input', 'HP.LOG') });
    assert.equal(shown.exit, readFileSync(join(directory, 'exit'), 'latin1').trim());
    assert.ok(shown.download.equals(readFileSync(join(directory, 'expect', 'HP.MES'))), 'HP.MES differs from the case');
    assert.equal(lines(shown.console), lines(sjis.decode(readFileSync(join(directory, 'console')))));
    assert.match(shown.status, /^成功 \/ Done: /);
    assert.match(shown.note, /^設定ファイル \(TORVEX\.CFG\) なしで、既定の設定で変換しました。/);
  });

  await check('the same-file stop says why in the status line and offers no download', async (page) => {
    const log = join(directoryWith({}), 'HP.LOG');
    writeFileSync(log, '001  [94/06/01 21:05]  ABC01234      title\r\ntext\r\n');
    const shown = await convert(page, { '#log': log }, '-OHP.LOG');
    assert.equal(shown.exit, '1');
    assert.equal(shown.status, '失敗 / Failed: 出力ファイルと入力ファイルが同じです！ 処理を中止します');
    assert.match(shown.console, /usage : TORVEX \[log file name\] \[option\]/);
    assert.equal(shown.href, null);
    assert.equal(shown.output, '');
  });

  // The download is the run's output, named as the program names it: after the log, or as
  // -O gives it (Japanese names too); never the backup that -B leaves.
  const named = [
    { log: 'DAY1.LOG', params: '', download: 'DAY1.MES' },
    { log: 'DAY1.LOG', params: '-B -OX.MES', download: 'X.MES' },
    { log: '変換前.LOG', params: '', download: '変換前.MES' },
    { log: 'HP.LOG', params: '-O変換結果.MES', download: '変換結果.MES' },
    { log: 'day 2.log', params: '', download: 'day 2.MES' },
  ];
  for (const { log, params, download } of named) {
    await check(`log ${log} with "${params}" downloads ${download}`, async (page) => {
      const directory = directoryWith({ [log]: example('HP.LOG') });
      const shown = await convert(page, { '#log': join(directory, log), '#idlist': example('ID.LST'),
                                          '#config': example('TORVEX.CFG') }, params);
      assert.equal(shown.exit, '0', shown.status);
      assert.equal(shown.downloadName, download);
      assert.ok(shown.download.equals(exampleRun.mes), `${download} differs from the example's HP.MES`);
    });
  }
  await check('a Japanese log name reaches the program and its console intact', async (page) => {
    const directory = directoryWith({ '変換前.LOG': example('HP.LOG') });
    const shown = await convert(page, { '#log': join(directory, '変換前.LOG') }, '-B', { download: false });
    assert.match(shown.console, /［入力ファイル　＝　変換前\.LOG　］/);
    assert.match(shown.console, /［出力ファイル　＝　変換前\.MES　］/);
  });

  // Files the program cannot use are refused before any run, in plain words.
  const png = readFileSync(join(source, 'doc', 'web_page.png'));
  const utf8Log = Buffer.from(sjis.decode(readFileSync(example('HP.LOG'))), 'utf8');
  const refusals = [
    { what: 'no log chosen', files: {}, status: /^ログファイルを選んでください/ },
    { what: 'an empty log', files: { '#log': { 'EMPTY.LOG': Buffer.alloc(0) } }, status: /^ログ EMPTY\.LOG は空です/ },
    { what: 'a picture as the log', files: { '#log': { 'PICTURE.LOG': png } }, status: /^PICTURE\.LOG はテキストファイルではありません/ },
    { what: 'a picture as the ID list', files: { '#log': { 'HP.LOG': example('HP.LOG') }, '#idlist': { 'ID.LST': png } },
      status: /^ID\.LST はテキストファイルではありません/ },
    { what: 'the ID list as the log', files: { '#log': { 'ID.LST': example('ID.LST') } },
      status: /^ID\.LST はID リストのようです。ログの欄ではなく、ID リストの欄に入れてください。/ },
    { what: 'the settings as the log', files: { '#log': { 'TORVEX.CFG': example('TORVEX.CFG') } },
      status: /^TORVEX\.CFG は設定 \(TORVEX\.CFG\)のようです。ログの欄ではなく/ },
    { what: 'a log as the ID list', files: { '#log': { 'HP.LOG': example('HP.LOG') }, '#idlist': { 'DAY1.LOG': example('HP.LOG') } },
      status: /^DAY1\.LOG はログのようです。ID リストの欄ではなく、ログの欄に入れてください。/ },
    { what: 'a UTF-8 log', files: { '#log': { 'HP.LOG': utf8Log } },
      status: /^HP\.LOG は UTF-8 で書かれています。torvex が読むのはシフトJIS のファイルです。/ },
  ];
  for (const { what, files, status } of refusals) {
    await check(`refused before the run: ${what}`, async (page) => {
      const paths = {};
      for (const [input, named] of Object.entries(files)) {
        const [[name, from]] = Object.entries(named);
        paths[input] = join(directoryWith({ [name]: from }), name);
      }
      const shown = await convert(page, paths);
      assert.match(shown.status, status);
      assert.equal(await page.getAttribute('#status', 'class'), 'failed');
      assert.equal(shown.exit, '');
      assert.equal(shown.href, null);
      assert.equal(await page.isVisible('#utf8-offer'), what === 'a UTF-8 log');
    });
  }

  await check('a UTF-8 log converted to Shift-JIS in the page gives the example\'s HP.MES', async (page) => {
    const directory = directoryWith({ 'HP.LOG': utf8Log });
    const refused = await convert(page, { '#log': join(directory, 'HP.LOG'), '#idlist': example('ID.LST'),
                                          '#config': example('TORVEX.CFG') });
    assert.equal(refused.href, null);
    await page.click('#to-sjis');
    const shown = await result(page);
    assert.equal(shown.exit, '0');
    assert.ok(shown.download.equals(exampleRun.mes), 'HP.MES differs');
    assert.match(shown.note, /^UTF-8 のログをシフトJIS に変換して使いました/);
  });

  await check('files dropped together anywhere go to their boxes by name; the page asks about the rest', async (page) => {
    await page.goto(baseUrl);
    const files = { 'DAY1.LOG': readFileSync(example('HP.LOG')), 'ID.LST': readFileSync(example('ID.LST')),
                    'TORVEX.CFG': readFileSync(example('TORVEX.CFG')) };
    assert.ok(await drop(page, '#log', files), 'the drop on the log box was not taken');
    assert.deepEqual(await chosen(page), { log: 'DAY1.LOG', idlist: 'ID.LST', config: 'TORVEX.CFG' });
    assert.ok(await drop(page, 'h1', { 'names.txt': readFileSync(example('ID.LST')) }), 'a drop outside the boxes was not caught');
    assert.ok(await page.isVisible('#ask'));
    await page.click('#ask button[data-box="idlist"]');
    assert.deepEqual(await chosen(page), { log: 'DAY1.LOG', idlist: 'names.txt', config: 'TORVEX.CFG' });
    assert.ok(!(await page.isVisible('#ask')));
    assert.ok(await drop(page, '#config', { 'other.txt': readFileSync(example('TORVEX.CFG')) }));
    assert.deepEqual(await chosen(page), { log: 'DAY1.LOG', idlist: 'names.txt', config: 'other.txt' });
    assert.equal(page.url(), baseUrl);
    await page.fill('#date', kDate);
    await page.click('#convert');
    const shown = await result(page);
    assert.equal(shown.downloadName, 'DAY1.MES');
    assert.ok(shown.download.equals(exampleRun.mes), 'DAY1.MES differs');
  });

  await check('at 390 pixels wide nothing overflows and the result is scrolled into view', async (page) => {
    const shown = await convert(page, exampleFiles, '', { download: false });
    assert.equal(shown.exit, '0');
    const { width, top, height } = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth,
      top: document.querySelector('#status').getBoundingClientRect().top,
      height: window.innerHeight,
    }));
    assert.ok(width <= 390, `the page is ${width} px wide`);
    assert.ok(top >= 0 && top < height, `the status line is at ${top} px of ${height}`);
  }, { viewport: { width: 390, height: 844 } });

  await check('opened from the disk, the page says it must be served, and how', async (page) => {
    await page.goto(`file://${join(site, 'index.html')}`);
    assert.ok(await page.isVisible('#served'));
    assert.match(await page.textContent('#served'), /python3 -m http\.server 8000 --bind 127\.0\.0\.1/);
  });

  const python = spawnSync('python3', ['--version']).status === 0;
  if (python) {
    await check('served as the page says, by python3 -m http.server, it converts', async (page) => {
      const port = 20000 + (process.pid % 20000);
      const served = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1'],
                           { cwd: site, stdio: 'ignore' });
      try {
        const url = `http://127.0.0.1:${port}/`;
        for (let i = 0; ; ++i) {
          try {
            await page.goto(url);
            break;
          } catch (e) {
            if (i > 50) throw e;
            await new Promise((r) => setTimeout(r, 100));
          }
        }
        for (const [input, path] of Object.entries(exampleFiles)) await page.setInputFiles(input, path);
        await page.fill('#date', kDate);
        await page.click('#convert');
        const shown = await result(page);
        assert.ok(shown.download.equals(exampleRun.mes), 'HP.MES differs');
      } finally {
        served.kill();
      }
    });
  }

  // A big log: the page keeps drawing frames, no task holds its thread for long, the progress
  // shows, and the download is the native program's output.
  const big = join(scratch, 'big');
  mkdirSync(big);
  const made = spawnSync('python3', [join(source, 'bench', 'make_logs.py'), 'messages', '20', big]);
  assert.equal(made.status, 0, String(made.stderr));
  await check('a 20 MB log converts while the page keeps moving, with progress, as the native program does', async (page) => {
    const bigFiles = { '#log': join(big, 'HP.LOG'), '#idlist': join(big, 'ID.LST') };
    await page.addInitScript(() => {
      window.frames_ = 0;
      window.longest_ = 0;
      window.progress_ = new Set();
      const frame = () => {
        window.frames_ += 1;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longest_ = Math.max(window.longest_, entry.duration);
      }).observe({ type: 'longtask', buffered: true });
      new MutationObserver(() => {
        const text = document.querySelector('#progress-text')?.textContent;
        if (text) window.progress_.add(text.replace(/ \([0-9.]+ 秒 \/ s\)$/, ''));
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.goto(baseUrl);
    for (const [input, path] of Object.entries(bigFiles)) await page.setInputFiles(input, path);
    await page.fill('#date', kDate);
    await page.evaluate(() => {
      window.longest_ = 0;
      window.framesAtClick_ = window.frames_;
      window.clickedAt_ = performance.now();
    });
    await page.click('#convert');
    const shown = await result(page);
    const seen = await page.evaluate(() => ({
      frames: window.frames_ - window.framesAtClick_,
      seconds: (performance.now() - window.clickedAt_) / 1000,
      longest: window.longest_,
      progress: [...window.progress_],
    }));
    console.log(`     (the 20 MB run: ${seen.seconds.toFixed(2)} s, ${seen.frames} frames, longest task ${seen.longest} ms, ${seen.progress.length} progress texts)`);
    const expected = runNative(big);
    assert.equal(shown.exit, '0');
    assert.ok(shown.download.equals(readFileSync(join(big, 'HP.MES'))), 'HP.MES differs');
    assert.equal(expected.exit, 0);
    assert.ok(seen.longest < 200, `a task held the page for ${seen.longest} ms`);
    assert.ok(seen.frames >= seen.seconds * 4, `${seen.frames} frames in ${seen.seconds} s`);
    // The share of the log read shows while the run goes on, not only at its start or end.
    const shares = seen.progress.map((text) => /^([0-9]+)% /.exec(text)?.[1]).filter(Boolean).map(Number);
    assert.ok(shares.some((share) => share > 0 && share < 100), `no progress within the run: ${seen.progress}`);
    assert.ok((await page.textContent('#output')).length < 300000, 'the output pane holds the whole output');
    assert.ok(await page.isVisible('#output-cut'));
    const whole = await page.getAttribute('#output-whole', 'href');
    assert.match(whole, /^blob:/);
  });

  await check('a log with every kind of line and line noise converts as the native program does', async (page) => {
    const directory = join(scratch, 'mixed');
    mkdirSync(directory);
    const made = spawnSync('python3', [join(source, 'bench', 'make_logs.py'), 'mixed', '2', directory]);
    assert.equal(made.status, 0, String(made.stderr));
    const shown = await convert(page, { '#log': join(directory, 'HP.LOG'), '#idlist': join(directory, 'ID.LST') });
    const expected = runNative(directory);
    assert.equal(shown.exit, String(expected.exit), shown.status);
    assert.ok(shown.download.equals(readFileSync(join(directory, 'HP.MES'))), 'HP.MES differs');
    // A long console shows its start and its end, each as the native program wrote it.
    const native = lines(sjis.decode(expected.console));
    const [start, end] = lines(shown.console).split('\n…\n');
    assert.ok(end !== undefined, 'the console is shown whole');
    assert.ok(native.startsWith(start) && start.length > 10000, 'the console starts otherwise');
    assert.ok(native.endsWith(end) && end.length > 10000, 'the console ends otherwise');
    assert.match(await page.getAttribute('#console-whole', 'href'), /^blob:/);
  });

  await check('a run can be cancelled: nothing is offered, and the page converts again', async (page) => {
    await page.goto(baseUrl);
    await page.setInputFiles('#log', join(big, 'HP.LOG'));
    // Cancel as soon as the button shows: the run has been handed to the worker by then.
    await page.evaluate(() => {
      const button = document.querySelector('#cancel');
      new MutationObserver((_, observer) => {
        if (button.hidden) return;
        observer.disconnect();
        button.click();
      }).observe(button, { attributes: true });
    });
    await page.click('#convert');
    const shown = await result(page);
    assert.match(shown.status, /^中止しました/);
    assert.equal(shown.href, null);
    for (const [input, path] of Object.entries(exampleFiles)) await page.setInputFiles(input, path);
    await page.fill('#date', kDate);
    await page.click('#convert');
    await page.waitForFunction(() => document.querySelector('#download').getAttribute('href'));
    const again = await result(page);
    assert.ok(again.download.equals(exampleRun.mes), 'HP.MES differs after a cancelled run');
  });
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failed > 0) {
  console.log(`${failed} of the page's checks failed`);
  process.exit(1);
}
console.log('the page converts as the program does');
