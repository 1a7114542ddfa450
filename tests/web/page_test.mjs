// The page in a real browser (Debian's chromium, headless), against a local static server.
// Usage: node page_test.mjs URL EXPECTED.json SCREENSHOT_DIR
// EXPECTED.json: { title, box, digest, module: { name, path, digest, lengths }, subsongsPath,
//                  chosenPath, damagedPath }
//   digest: CRC-32 of the carried song's first 250 blocks as xmrender renders them;
//   module: a builder module to drop, the same digest of its render, and its length as m:ss;
//   subsongsPath: a module of two subsongs; chosenPath: a module to open with the file button.
// Writes web.png (the page playing) and web-pattern.png (the pattern view) into SCREENSHOT_DIR.
// Prints one line per check and "N passed, N failed" at the end; exit status 1 on any failure.
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import puppeteer from "puppeteer-core";

const [url, expectedPath, screenshotDir] = process.argv.slice(2);
const expected = JSON.parse(readFileSync(expectedPath, "utf8"));
let passed = 0;
let failed = 0;

function check(name, ok, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? `: ${detail}` : ""}`);
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const problems = [];
const browser = await puppeteer.launch({
  executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  // Root needs --no-sandbox; small containers need --disable-dev-shm-usage.
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required", "--disable-gpu",
    "--window-size=900,1000"],
  defaultViewport: { width: 900, height: 1000 },
});

// Waits for `predicate` (run in the page) to hold; false after `seconds`.
async function until(page, predicate, seconds, arg) {
  try {
    await page.waitForFunction(predicate, { timeout: seconds * 1000, polling: 50 }, arg);
    return true;
  } catch {
    return false;
  }
}

// Drops a file on the page as a person would drag it from a file manager.
async function dropFile(page, path) {
  const data = readFileSync(path).toString("base64");
  await page.evaluate((name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    for (const type of ["dragenter", "dragover", "drop"])
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, basename(path), data);
}

// The player's status (the music heard now) beside what the page shows of it, read at one moment.
const shown = (page) => page.evaluate(() => {
  const s = window.quillmere.player.status();
  const rows = document.getElementById("rows");
  const now = document.getElementById("now");
  return {
    status: { order: s.order, pattern: s.pattern, row: s.row, time: s.time, duration: s.duration, playing: s.playing,
      muted: s.muted, subsong: s.subsong, frame: s.frame },
    view: { order: Number(rows.dataset.order), pattern: Number(rows.dataset.pattern), row: Number(rows.dataset.row),
      highlighted: now ? Number(now.textContent.slice(0, 3)) : -1 },
    clock: document.getElementById("clock").textContent,
  };
});

// The pattern view follows the heard row: sampled `count` times, it shows the status's pattern and
// row (a row may change between the page's last frame and the reading: most samples, not all).
async function followsRows(page, name, count = 16) {
  let same = 0;
  const rows = new Set();
  let last = null;
  for (let k = 0; k < count; k++) {
    last = await shown(page);
    const v = last.view;
    if (v.pattern === last.status.pattern && v.row === last.status.row && v.highlighted === v.row) same++;
    rows.add(`${last.status.pattern}:${last.status.row}`);
    await sleep(130);
  }
  check(`${name}: the pattern view shows the heard row`, same >= count - 3 && rows.size >= 4,
    `${same} of ${count} samples agree, ${rows.size} rows seen; last ${JSON.stringify(last)}`);
}

try {
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });

  await page.goto(url, { waitUntil: "load" });
  check("the engine loads", await until(page, () => window.quillmere && window.quillmere.ready &&
    document.getElementById("channels").children.length > 0, 20));
  check("page title is the program's title", (await page.title()) === expected.title, JSON.stringify(await page.title()));
  const box = await page.$eval("#box", (e) => e.textContent);
  check("credits box shown in box-drawing characters", box === expected.box, box.split("\n")[0]);
  const font = await page.$eval("#box", (e) => getComputedStyle(e).fontFamily);
  check("credits box in a monospace font", /mono|consolas/i.test(font), font);

  await page.click("#play");
  check("Play starts playback", await until(page, () => window.quillmere.playing && window.quillmere.player.status().frame > 0, 15));
  check("the worklet reports the digest of the first 250 blocks",
    await until(page, () => window.quillmere.digest !== null, 30));
  const digest = await page.evaluate(() => window.quillmere.digest);
  check("digest equals the native render's", digest === expected.digest, `page ${digest}, native ${expected.digest}`);
  await followsRows(page, "carried song");

  const channels = await page.$$eval(".channel", (list) => list.map((b) => b.textContent));
  check("a meter per channel, some of them moving", channels.length === 20 && channels.some((t) => /█/.test(t)),
    `${channels.length} channels: ${JSON.stringify(channels.slice(0, 3))}`);
  const wide = await page.$eval("#pattern", (e) => ({ scroll: e.scrollWidth, client: e.clientWidth }));
  check("a wide module scrolls sideways in the pattern view", wide.scroll > wide.client, JSON.stringify(wide));

  // Clicking the seek bar at three quarters goes there.
  const bar = await page.$("#seek");
  const b = await bar.boundingBox();
  await page.mouse.click(b.x + b.width * 0.75, b.y + b.height / 2);
  const atBar = await until(page, () => {
    const s = window.quillmere.player.status();
    return s.duration && Math.abs(s.time - 0.75 * s.duration) < 1.5;
  }, 5);
  let now = await shown(page);
  check("clicking the seek bar goes there", atBar, `${now.status.time.toFixed(1)} s of ${now.status.duration}`);
  check("the clock shows the time and the length", /^\d+:\d\d \/ \d+:\d\d$/.test(now.clock), now.clock);
  await followsRows(page, "after the seek", 8);
  // The pictures: the song well under way, every channel busy.
  await page.screenshot({ path: join(screenshotDir, "web.png") });
  const view = await page.$("#pattern");
  await view.screenshot({ path: join(screenshotDir, "web-pattern.png") });
  console.log(`screenshots: ${screenshotDir}/web.png, web-pattern.png`);

  // Keys: the right arrow goes 5 seconds on, space pauses and plays.
  await page.focus("#seek");
  const before = (await shown(page)).status.time;
  await page.keyboard.press("ArrowRight");
  check("→ goes 5 seconds on", await until(page, (t) => {
    const s = window.quillmere.player.status().time;
    return s > t + 4 && s < t + 7;
  }, 5, before), `${before.toFixed(2)} s then ${(await shown(page)).status.time.toFixed(2)} s`);
  const outline = await page.$eval("#seek", (e) => getComputedStyle(e).outlineStyle);
  check("the focused control shows its focus", outline !== "none", outline);
  await page.keyboard.press("Space");
  check("space pauses", await until(page, () => !window.quillmere.playing, 3));
  await sleep(400);
  const held = (await shown(page)).status.frame;
  await sleep(600);
  const still = (await shown(page)).status.frame;
  check("no frames heard while paused", held === still && held > 0, `${held} then ${still}`);
  await page.keyboard.press("Space");
  check("space plays on from there", await until(page, (f) => window.quillmere.player.status().frame > f, 5, held));

  // Clicking a channel mutes it; clicking again brings it back.
  await page.click('.channel[data-channel="0"]');
  check("clicking channel 1 mutes it", await until(page, () => window.quillmere.player.status().muted === 1 &&
    document.querySelector('.channel[data-channel="0"]').getAttribute("aria-pressed") === "true", 3));
  await page.click('.channel[data-channel="0"]');
  check("clicking it again unmutes it", await until(page, () => window.quillmere.player.status().muted === 0, 3));

  // A file that is not a module: a clear message, and the carried song plays on.
  const playingAt = (await shown(page)).status.frame;
  await dropFile(page, expected.damagedPath);
  check("a damaged file gives a clear message", await until(page,
    () => /not an XM module/.test(document.getElementById("message").textContent), 10),
    await page.$eval("#message", (e) => e.textContent));
  check("the carried song plays on after it", await until(page, (f) => window.quillmere.playing &&
    window.quillmere.song === "Quillmere" && window.quillmere.player.status().frame > f + 44100, 5, playingAt));

  // A builder module dropped on the page plays, with the native render's frames and its length.
  const plays = await page.evaluate(() => window.quillmere.plays);
  await dropFile(page, expected.module.path);
  check(`dropped ${expected.module.name} plays`, await until(page,
    (args) => window.quillmere.plays > args.plays && window.quillmere.song === args.name &&
      window.quillmere.player.status().frame > 0, 15, { plays, name: expected.module.name }));
  check(`${expected.module.name}: digest equals the native render's`,
    await until(page, () => window.quillmere.digest !== null, 30) &&
    (await page.evaluate(() => window.quillmere.digest)) === expected.module.digest,
    `page ${await page.evaluate(() => window.quillmere.digest)}, native ${expected.module.digest}`);
  now = await shown(page);
  check(`${expected.module.name}: its length is shown`, expected.module.lengths.includes(now.clock.split(" / ")[1]),
    `${now.clock}, native ${expected.module.lengths.join(" or ")}`);

  // Two subsongs: the list appears, and choosing the second plays it.
  await dropFile(page, expected.subsongsPath);
  check("a module of two subsongs lists them", await until(page,
    () => document.querySelectorAll("#subsongs input").length === 2 && !document.getElementById("subsongs").hidden, 10));
  await page.click("#subsongs label:nth-of-type(2) input");
  check("choosing the second plays it from its first order", await until(page, () => {
    const s = window.quillmere.player.status();
    return s.subsong === 1 && s.order >= 2 && window.quillmere.playing;
  }, 5), JSON.stringify((await shown(page)).status));
  await followsRows(page, "subsong 2", 8);

  // A module chosen with the file button plays as well.
  const chosen = await page.evaluate(() => window.quillmere.plays);
  const input = await page.$("#file");
  await input.uploadFile(expected.chosenPath);
  check(`${basename(expected.chosenPath)} chosen with the file button plays`, await until(page,
    (args) => window.quillmere.plays > args.chosen && window.quillmere.song === args.name &&
      window.quillmere.player.status().frame > 0, 15, { chosen, name: basename(expected.chosenPath) }));

  await page.keyboard.press("Escape");
  check("Escape stops", await until(page, () => !window.quillmere.playing, 5));
  await sleep(300);
  const stopped = await shown(page);
  check("back at the start after Escape", stopped.status.frame === 0 && /Stopped/.test(
    await page.$eval("#status", (e) => e.textContent)), JSON.stringify(stopped.status));

  await page.click("#play");
  check("Play again after Escape", await until(page, () => window.quillmere.playing &&
    window.quillmere.player.status().frame > 0, 15));
  await page.click("#stop");
  check("the Stop button stops", await until(page, () => !window.quillmere.playing, 5));

  check("no console error, page error or failed request", problems.length === 0, problems.join("; "));
} catch (error) {
  check("browser session", false, error.stack || String(error));
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
