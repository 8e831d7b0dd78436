// SPDX-License-Identifier: MIT
// Browser tests of the start page. Chromium loads the staged page at a stand-in local
// origin, and a fake store answers every request to the store origin, so nothing here
// touches the network. Run with `node --test` (ctest: start_page_browser).
import assert from 'node:assert/strict';
import {existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, extname, join, resolve} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../../..');

const HOST = process.env.KASBELO_STORE_HOST || 'kasbelo.dz';
const STORE = `https://${HOST}`;
const START = `${STORE}/?source=desktop`;
const PROBE_PATH = '/manifest.webmanifest';
const OPENED = 'kasbelo:opened';
// Chromium treats *.localhost as a secure origin, like the program's own local origin.
const LOCAL = 'http://kasbelo.localhost';
const PAGE = `${LOCAL}/index.html`;
// A page of the local origin without the start page's script, for reading and writing its storage.
const BLANK = `${LOCAL}/__blank`;
const CHROMIUM = process.env.KASBELO_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOTS = process.env.KASBELO_SCREENSHOT_DIR || join(repo, 'docs/screenshots');

const TEXT = {
  loading: 'جارٍ فتح متجرك…',
  spinner: 'جارٍ التحميل',
  offline: 'لا يوجد اتّصال بالإنترنت.\nتأكّد من الشبكة ثمّ أعد المحاولة.',
  retry: 'إعادة المحاولة',
  saved: 'افتح النسخة المحفوظة',
};

// Where the page comes from: the folder the build staged for embedding (ctest), or on a
// hand run without KASBELO_FRONTEND_DIR a copy of desktop/ staged here the same way.
function find_frontend() {
  const staged = process.env.KASBELO_FRONTEND_DIR;
  if (staged) {
    if (existsSync(join(staged, 'index.html'))) return {dir: staged};
    return {missing: `no staged front end at ${staged} (build kasbelo_frontend)`};
  }
  const source = join(repo, 'desktop');
  const dir = mkdtempSync(join(tmpdir(), 'kasbelo-page-'));
  for (const name of readdirSync(source)) {
    const bytes = readFileSync(join(source, name));
    const is_page = extname(name) === '.html';
    writeFileSync(
        join(dir, name),
        is_page ? bytes.toString('utf8').replaceAll('@KASBELO_STORE_HOST@', HOST) : bytes);
  }
  return {dir, is_temporary: true};
}

async function load_playwright() {
  try {
    return (await import('playwright-core')).chromium;
  } catch {
    return null;
  }
}

const frontend = find_frontend();
const chromium = await load_playwright();
const missing = frontend.missing ??
    (chromium ? null : 'playwright-core is not installed (npm ci)') ??
    (existsSync(CHROMIUM) ? null : `no Chromium at ${CHROMIUM} (apt-get install chromium)`);
if (missing) {
  console.log(`KASBELO-SKIP: ${missing}`);
  if (frontend.is_temporary) rmSync(frontend.dir, {recursive: true, force: true});
}

const CLOCK_START = Date.UTC(2025, 0, 1);
const CONTENT_TYPES = {
  '.html': 'text/html',
  '.webp': 'image/webp'
};

// Counts the page's calls of fetch and keeps their options; optionally makes storage throw.
function page_probe_recorder({storage_throws}) {
  window.__fetches = [];
  const real_fetch = window.fetch;
  window.fetch = function(url, options = {}) {
    window.__fetches.push(
        {url: String(url), mode: options.mode, cache: options.cache, has_signal: !!options.signal});
    return real_fetch.apply(this, arguments);
  };
  if (storage_throws && location.pathname === '/index.html') {
    const refuse = () => {
      throw new DOMException('storage is disabled', 'SecurityError');
    };
    Storage.prototype.getItem = refuse;
    Storage.prototype.setItem = refuse;
  }
}

// Answers one probe the way a store in the given condition would.
function answer_probe(route, store, held) {
  if (store === 'hang') return held.push(route);
  if (typeof store === 'number')
    return route.fulfill({status: store, contentType: 'application/manifest+json', body: '{}'});
  return route.abort(store);  // a network error code such as "internetdisconnected"
}

describe('start page', {skip: missing ?? false}, () => {
  let browser;
  before(async () => {
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      timeout: 60_000,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        // Whatever escapes the routes below resolves nowhere: the tests never use the network.
        '--host-resolver-rules=MAP * ~NOTFOUND',
      ],
    });
  });
  after(async () => {
    await browser?.close();
    if (frontend.is_temporary) rmSync(frontend.dir, {recursive: true, force: true});
  });

  // Opens the start page with the store in the given condition: a status number, "hang",
  // or a network error code. `flag` is stored under the opened key first, when given.
  async function open_start_page({store, flag, storage_throws = false, clock = false}) {
    const context = await browser.newContext(
        {viewport: {width: 420, height: 440}, deviceScaleFactor: 2, serviceWorkers: 'block'});
    context.setDefaultTimeout(10_000);
    const session = {context, store, probes: [], held: [], requests: []};
    context.on('request', (request) => session.requests.push(request.url()));

    await context.route('**/*', (route) => route.abort('blockedbyclient'));
    await context.route(`${LOCAL}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === '/__blank')
        return route.fulfill({contentType: 'text/html', body: '<!doctype html>'});
      const file = join(frontend.dir, path);
      if (path === '/' || !existsSync(file)) return route.fulfill({status: 404, body: ''});
      return route.fulfill(
          {contentType: CONTENT_TYPES[extname(path)] ?? 'text/plain', body: readFileSync(file)});
    });
    await context.route(`${STORE}/**`, (route) => {
      const url = new URL(route.request().url());
      if (url.pathname === PROBE_PATH) {
        session.probes.push(url);
        return answer_probe(route, session.store, session.held);
      }
      if (url.href === START)
        return route.fulfill(
            {contentType: 'text/html', body: '<!doctype html><title>store</title>'});
      return route.abort('blockedbyclient');
    });

    if (flag !== undefined) await write_flag(context, flag);
    await context.addInitScript(page_probe_recorder, {storage_throws});
    const page = await context.newPage();
    if (clock) {
      // The page's clock stands still from the start; only runFor moves it.
      await page.clock.install({time: CLOCK_START});
      await page.clock.pauseAt(CLOCK_START + 1_000);
    }
    session.page = page;
    await page.goto(PAGE);
    return session;
  }

  async function on_blank_page(context, action, argument) {
    const page = await context.newPage();
    await page.goto(BLANK);
    const result = await page.evaluate(action, argument);
    await page.close();
    return result;
  }
  const write_flag = (context, value) =>
      on_blank_page(context, ([key, v]) => localStorage.setItem(key, v), [OPENED, value]);
  const read_flag = (context) => on_blank_page(context, (key) => localStorage.getItem(key), OPENED);

  async function wait_until(condition, what) {
    for (let i = 0; i < 200; i++) {
      if (condition()) return;
      await new Promise((r) => setTimeout(r, 25));
    }
    assert.fail(`timed out waiting for ${what}`);
  }
  const page_fetches = (page) => page.evaluate(() => window.__fetches);

  async function screenshot(page, state) {
    mkdirSync(SCREENSHOTS, {recursive: true});
    await page.screenshot({path: join(SCREENSHOTS, `${state}.png`), animations: 'disabled'});
  }

  async function assert_checking(page) {
    assert.equal(await page.locator('#loading').isVisible(), true, 'loading section shown');
    assert.equal(await page.locator('#offline').isHidden(), true, 'offline section hidden');
  }

  async function assert_offline(page, {saved_shown}) {
    await page.locator('#offline').waitFor({state: 'visible'});
    assert.equal(await page.locator('#loading').isHidden(), true, 'loading section hidden');
    assert.equal(await page.locator('#offline p').innerText(), TEXT.offline);
    assert.equal(await page.locator('#retry').innerText(), TEXT.retry);
    assert.equal(
        await page.locator('#saved').isVisible(), saved_shown, 'saved-copy button visibility');
    if (saved_shown) assert.equal(await page.locator('#saved').innerText(), TEXT.saved);
  }

  test('the page names the configured store and shows its logo on the tile', async () => {
    const html = readFileSync(join(frontend.dir, 'index.html'), 'utf8');
    assert.ok(
        html.includes(`const SITE = "https://${HOST}";`), 'SITE names the configured store host');
    assert.ok(!html.includes('@KASBELO_STORE_HOST@'), 'no placeholder left');

    const {context, page} = await open_start_page({store: 'hang'});
    await page.locator('.logo img').evaluate((img) => img.decode());
    const logo = await page.locator('.logo img').evaluate((img) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 256;
      const draw = canvas.getContext('2d');
      draw.drawImage(img, 0, 0);
      return {
        width: img.naturalWidth,
        height: img.naturalHeight,
        corner: Array.from(draw.getImageData(2, 2, 1, 1).data),
        tile: getComputedStyle(img.parentElement).backgroundColor,
      };
    });
    assert.deepEqual([logo.width, logo.height], [256, 256]);
    assert.equal(logo.tile, 'rgb(6, 40, 30)');
    // The picture's field meets the tile without a visible edge.
    for (const [got, want] of logo.corner.slice(0, 3).map((v, i) => [v, [6, 40, 30][i]]))
      assert.ok(Math.abs(got - want) <= 3, `field ${logo.corner}`);
    assert.equal(await page.locator('h1').innerText(), 'Kasbelo');
    assert.equal(await page.locator('h1 span').innerText(), 'lo');
    assert.equal(await page.locator('h1').evaluate((h) => getComputedStyle(h).direction), 'ltr');
    await context.close();
  });

  // A store that answers in any way is reachable: the page writes the flag and replaces itself.
  const reachable_cases = [
    {name: 'answers 200', store: 200, flag_after: '1', screenshot: 'loading'},
    {name: 'answers 404', store: 404, flag_after: '1'},
    {name: 'answers 500', store: 500, flag_after: '1'},
    {name: 'answers 200 while storage throws', store: 200, storage_throws: true, flag_after: null},
  ];
  for (const c of reachable_cases) {
    test(`reachable store ${c.name}: loading, then the store replaces the page`, async () => {
      const session = await open_start_page({store: 'hang', storage_throws: c.storage_throws});
      const {context, page} = session;
      await wait_until(() => session.held.length === 1, 'the probe');
      await assert_checking(page);
      assert.equal(await page.locator('#loading p').innerText(), TEXT.loading);
      assert.equal(await page.getByRole('status').getAttribute('aria-label'), TEXT.spinner);
      if (c.screenshot) await screenshot(page, c.screenshot);

      const [{url: probe_url, ...options}] = await page_fetches(page);
      assert.deepEqual(options, {mode: 'no-cors', cache: 'no-store', has_signal: true});
      assert.match(
          probe_url,
          new RegExp(`^${STORE.replaceAll('.', '\\.')}/manifest\\.webmanifest\\?ping=\\d+$`));
      const ping = Number(session.probes[0].searchParams.get('ping'));
      assert.ok(Math.abs(ping - Date.now()) < 60_000, `ping ${ping} is the time in ms`);

      const navigated = page.waitForURL(START);
      await session.held[0].fulfill({status: c.store, body: ''});
      await navigated;
      assert.equal(await read_flag(context), c.flag_after);
      await page.goBack();
      assert.notEqual(page.url(), PAGE, 'back does not return to the start page');
      assert.equal(session.probes.length, 1);

      const allowed =
          new Set([PAGE, `${LOCAL}/phoenix.webp`, `${LOCAL}/favicon.ico`, BLANK, START]);
      const others = session.requests.filter(
          (url) => !allowed.has(url) && !url.startsWith(STORE + PROBE_PATH));
      assert.deepEqual(others, [], 'the page loads nothing else');
      await context.close();
    });
  }

  // Without a reachable store the page goes offline; the saved-copy button needs the flag "1".
  const offline_cases = [
    {
      name: 'first run, no network',
      store: 'internetdisconnected',
      saved_shown: false,
      screenshot: 'offline-first-run'
    },
    {
      name: 'earlier visit, no network',
      store: 'internetdisconnected',
      flag: '1',
      saved_shown: true,
      screenshot: 'offline-saved-copy'
    },
    {name: 'stored value "true"', store: 'internetdisconnected', flag: 'true', saved_shown: false},
    {
      name: 'stored value unreadable',
      store: 'internetdisconnected',
      flag: '1',
      storage_throws: true,
      saved_shown: false
    },
    {name: 'name not resolved', store: 'namenotresolved', saved_shown: false},
    {name: 'connection refused', store: 'connectionrefused', flag: '1', saved_shown: true},
  ];
  for (const c of offline_cases) {
    test(
        `offline, ${c.name}: message, retry${c.saved_shown ? ' and saved copy' : ' only'}`,
        async () => {
          const session = await open_start_page(c);
          const {context, page} = session;
          await assert_offline(page, c);
          if (c.screenshot) await screenshot(page, c.screenshot);
          assert.equal(session.probes.length, 1);
          assert.equal(page.url(), PAGE);
          assert.equal(
              await read_flag(context), c.flag ?? null, 'a failed probe leaves the flag as it was');
          await context.close();
        });
  }

  test('the saved-copy button opens the store start URL without a probe', async () => {
    const session = await open_start_page({store: 'internetdisconnected', flag: '1'});
    const {context, page} = session;
    await assert_offline(page, {saved_shown: true});
    // The store stays unreachable, so only a navigation that skips the probe can arrive.
    await Promise.all([page.waitForURL(START), page.locator('#saved').click()]);
    assert.equal(session.probes.length, 1);
    assert.equal(await read_flag(context), '1');
    await context.close();
  });

  test('a store that never answers is offline after 8000 ms', async () => {
    const session = await open_start_page({store: 'hang', clock: true});
    const {context, page} = session;
    await wait_until(() => session.held.length === 1, 'the probe');
    assert.equal(
        session.probes[0].searchParams.get('ping'), String(CLOCK_START + 1_000),
        'the clock stands still');
    await page.clock.runFor(7_999);
    await assert_checking(page);
    await page.clock.runFor(1);
    await assert_offline(page, {saved_shown: false});
    await context.close();
  });

  test('clicks and online events during a probe start no second probe', async () => {
    const session = await open_start_page({store: 'internetdisconnected'});
    const {context, page} = session;
    await assert_offline(page, {saved_shown: false});
    session.store = 'hang';
    await page.evaluate(() => {
      const retry = document.getElementById('retry');
      retry.click();
      retry.click();
      window.dispatchEvent(new Event('online'));
    });
    assert.equal(
        (await page_fetches(page)).length, 2, 'one probe at start, one for the first click');
    await wait_until(() => session.held.length === 1, 'the retry\'s probe');
    await assert_checking(page);

    await session.held[0].abort('internetdisconnected');
    await assert_offline(page, {saved_shown: false});
    assert.equal(session.probes.length, 2);
    await context.close();
  });

  test('an online event while offline probes again and opens the store', async () => {
    const session = await open_start_page({store: 'internetdisconnected'});
    const {context, page} = session;
    await assert_offline(page, {saved_shown: false});
    session.store = 'hang';
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await wait_until(() => session.held.length === 1, 'the probe after online');
    await assert_checking(page);

    const navigated = page.waitForURL(START);
    await session.held[0].fulfill({status: 200, body: ''});
    await navigated;
    assert.equal(session.probes.length, 2);
    assert.equal(await read_flag(context), '1');
    await context.close();
  });
});
