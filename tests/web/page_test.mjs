// The web page in a real browser: Debian's chromium, headless, driven by playwright-core,
// against the page served from 127.0.0.1. It converts the shipped example (the same bytes as
// the native program writes), a whole-run case without an ID list (the case's expected
// bytes), and a same-file stop (its message, no download), and checks the exit code, the
// console text and the downloaded bytes.
//
//   node tests/web/page_test.mjs SITE_DIRECTORY NATIVE_TORVEX TORVEX_CASE_BYTES [PICTURE.png]
//
// With PICTURE.png it also saves a picture of the page after the example's conversion.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
// The page shows texts as lines; CR LF and a lone CR end lines as they do in the files.
const lines = (text) => text.replace(/\r\n?/g, '\n').replace(/\n$/, '');

// The native program's run of the files in `directory`: its exit code and console, with
// no controlling terminal (a session of its own), so the console is the standard error.
function runNative(directory) {
  const run = spawnSync(native, [], {
    cwd: directory,
    env: { SOURCE_DATE_EPOCH: '770774400', TORVEX_CONSOLE_ENCODING: 'sjis', PATH: '/usr/bin:/bin' },
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return { exit: run.status, console: run.stderr };
}

// Converts on the page: the given files, parameters; the result as the page shows it.
async function convert(page, files, params = '') {
  await page.goto(baseUrl);
  for (const [input, path] of Object.entries(files)) await page.setInputFiles(input, path);
  await page.fill('#date', kDate);
  await page.fill('#params', params);
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#exit-code').textContent.trim() !== '');
  const result = {
    exit: (await page.textContent('#exit-code')).trim(),
    console: await page.textContent('#console'),
    output: await page.textContent('#output'),
    href: await page.getAttribute('#download', 'href'),
    name: await page.getAttribute('#download', 'download'),
  };
  if (result.href) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    result.download = readFileSync(await download.path());
    result.downloadName = download.suggestedFilename();
  }
  return result;
}

const server = await serve(site);
const baseUrl = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
const scratch = mkdtempSync(join(tmpdir(), 'torvex-page-'));
let failed = 0;
async function check(name, body) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  try {
    await body(page);
    assert.deepEqual(errors, [], 'the page raised errors');
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n${error.stack ?? error}`);
  } finally {
    await context.close();
  }
}

try {
  await check('the shipped example, as the native program converts it', async (page) => {
    const directory = join(scratch, 'example');
    cpSync(join(source, 'examples'), directory, { recursive: true });
    const expected = runNative(directory);
    assert.equal(expected.exit, 0);
    const shown = await convert(page, {
      '#log': join(source, 'examples', 'HP.LOG'),
      '#idlist': join(source, 'examples', 'ID.LST'),
      '#config': join(source, 'examples', 'TORVEX.CFG'),
    });
    assert.equal(shown.exit, '0');
    assert.equal(shown.downloadName, 'HP.MES');
    assert.ok(shown.download.equals(readFileSync(join(directory, 'HP.MES'))), 'HP.MES differs');
    assert.equal(lines(shown.console), lines(sjis.decode(expected.console)));
    assert.equal(lines(shown.output), lines(sjis.decode(readFileSync(join(directory, 'HP.MES')))));
    if (picture) await page.screenshot({ path: picture, fullPage: true });
  });

  await check('a log without an ID list, as the whole-run case expects', async (page) => {
    const directory = join(scratch, 'missing_list');
    const made = spawnSync(caseBytes, [join(source, 'tests/cases/idlist/missing_list.case'),
                                       directory]);
    assert.equal(made.status, 0, String(made.stderr));
    const shown = await convert(page, { '#log': join(directory, 'input', 'HP.LOG') });
    assert.equal(shown.exit, readFileSync(join(directory, 'exit'), 'latin1').trim());
    assert.ok(shown.download.equals(readFileSync(join(directory, 'expect', 'HP.MES'))),
              'HP.MES differs from the case');
    assert.equal(lines(shown.console), lines(sjis.decode(readFileSync(join(directory, 'console')))));
  });

  await check('the same-file stop shows its message and offers no download', async (page) => {
    const log = join(scratch, 'HP.LOG');
    writeFileSync(log, '001  [94/06/01 21:05]  ABC01234      title\r\ntext\r\n');
    const shown = await convert(page, { '#log': log }, '-OHP.LOG');
    assert.equal(shown.exit, '1');
    assert.match(shown.console, /出力ファイルと入力ファイルが同じです！ 処理を中止します/);
    assert.match(shown.console, /usage : TORVEX \[log file name\] \[option\]/);
    assert.equal(shown.href, null);
    assert.equal(shown.output, '');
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
