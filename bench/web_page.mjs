// The web page's speed in headless chromium: for logs of each size, the time from the click
// on 変換 to the download link, against two baselines in the same rounds, in a shuffled order:
// the native program on the same files (outputs deleted outside the timing), and the page's
// floor, the log read in a worker and handed back as a Blob (the same bytes, no conversion).
// Also the longest main-thread task of the page's runs (PerformanceObserver "longtask").
//
//   node bench/web_page.mjs SITE_DIRECTORY NATIVE_TORVEX [MiB ...]     (default: 20 100)
//
// The logs are bench/make_logs.py's messages and mixed logs of each size.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../tests/web/static_server.mjs';

const [site, nativeGiven, ...sizes] = process.argv.slice(2);
const native = resolve(nativeGiven);
const mibs = sizes.length ? sizes.map(Number) : [20, 100];
const logs = mibs.flatMap((mib) => [['messages', mib], ['mixed', mib]]);
const source = fileURLToPath(new URL('../', import.meta.url));
const { chromium } = createRequire(join(source, 'web', 'package.json'))('playwright-core');
const kRounds = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serve(resolve(site));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
const work = mkdtempSync(join(tmpdir(), 'torvex-web-bench-'));

async function pageRun(page, directory) {
  await page.goto(url);
  await page.setInputFiles('#log', join(directory, 'HP.LOG'));
  await page.setInputFiles('#idlist', join(directory, 'ID.LST'));
  await page.evaluate(() => {
    window.longest_ = 0;
  });
  const started = await page.evaluate(() => performance.now());
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#download').getAttribute('href') ||
                                   (document.querySelector('#status').textContent !== '' &&
                                    !document.querySelector('#convert').disabled),
                             null, { timeout: 600000, polling: 10 });
  const ended = await page.evaluate(() => performance.now());
  if (!(await page.getAttribute('#download', 'href'))) {
    throw new Error(`the page made no download: ${await page.textContent('#status')}`);
  }
  const longest = await page.evaluate(() => window.longest_);
  return { seconds: (ended - started) / 1000, longest };
}

async function floorRun(page, directory) {
  await page.goto(url);
  await page.setInputFiles('#log', join(directory, 'HP.LOG'));
  return page.evaluate(() => new Promise((done) => {
    const script = 'onmessage = async ({data}) => { const b = new Uint8Array(await data.arrayBuffer());' +
      ' postMessage(new Blob([b])); };';
    const started = performance.now();
    const worker = new Worker(URL.createObjectURL(new Blob([script], { type: 'text/javascript' })));
    worker.onmessage = () => {
      worker.terminate();
      done((performance.now() - started) / 1000);
    };
    worker.postMessage(document.getElementById('log').files[0]);
  }));
}

function nativeRun(directory) {
  spawnSync('rm', ['-f', join(directory, 'HP.MES')]);
  const started = process.hrtime.bigint();
  // A session of its own, with its console to /dev/null, as the page's run has no terminal.
  const run = spawnSync(native, [], {
    cwd: directory, stdio: 'ignore', detached: true,
    env: { SOURCE_DATE_EPOCH: '770774400', PATH: '/usr/bin:/bin' },
  });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (run.status !== 0) throw new Error(`the native run ended with ${run.status ?? run.signal}`);
  spawnSync('rm', ['-f', join(directory, 'HP.MES')]);
  return seconds;
}

const rows = [];
const version = browser.version();
try {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(() => {
    window.longest_ = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest_ = Math.max(window.longest_, entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  const page = await context.newPage();
  for (const [kind, mib] of logs) {
    const directory = join(work, `${kind}${mib}`);
    spawnSync('mkdir', ['-p', directory]);
    const made = spawnSync('python3', [join(source, 'bench', 'make_logs.py'), kind, String(mib), directory]);
    if (made.status !== 0) throw new Error(String(made.stderr));
    const times = { page: [], floor: [], native: [], longest: [] };
    for (let round = 0; round < kRounds; ++round) {
      const order = ['page', 'floor', 'native'].sort(() => Math.random() - 0.5);
      for (const what of order) {
        if (what === 'page') {
          const run = await pageRun(page, directory);
          times.page.push(run.seconds);
          times.longest.push(run.longest);
        } else if (what === 'floor') {
          times.floor.push(await floorRun(page, directory));
        } else {
          times.native.push(nativeRun(directory));
        }
      }
    }
    const ratio = (of) => median(times.page.map((t, i) => t / times[of][i]));
    rows.push({ label: `${kind} ${mib} MiB`, page: median(times.page), native: ratio('native'), floor: ratio('floor'),
                longest: Math.max(...times.longest) });
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

const column = (values) => values.map((v) => v.padStart(18)).join('');
console.log(`the web page in headless chromium (${version}); ` +
  `median of ${kRounds} rounds, each running the three in a shuffled order`);
console.log(`${'log'.padEnd(62)}${column(rows.map((r) => r.label))}`);
console.log(`${'click to the download link, seconds'.padEnd(62)}${column(rows.map((r) => r.page.toFixed(2)))}`);
console.log(`${'the page / the native program on the same files'.padEnd(62)}${column(rows.map((r) => `${r.native.toFixed(1)}x`))}`);
console.log(`${'the page / its floor (the log read in a worker, a Blob back)'.padEnd(62)}${column(rows.map((r) => `${r.floor.toFixed(1)}x`))}`);
console.log(`${'the longest main-thread task of the page runs, ms'.padEnd(62)}${column(rows.map((r) => r.longest.toFixed(0)))}`);
