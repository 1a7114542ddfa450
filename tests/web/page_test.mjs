// The page in a real browser (Debian's chromium, headless), against a local static server.
// Usage: node page_test.mjs URL EXPECTED.json SCREENSHOT.png
// EXPECTED.json: { title, box, digest, module: { name, path, digest, lengths }, chosenPath, damagedPath }
//   digest: CRC-32 of the carried song's first 250 blocks as xmrender renders them;
//   module: a builder module to drop, the same digest of its render, and its length as m:ss
//   (either of two, when the native render places its end in a block that straddles a second);
//   chosenPath: a module to open with the file button.
// Prints one line per check and "N passed, N failed" at the end; exit status 1 on any failure.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import puppeteer from "puppeteer-core";

const [url, expectedPath, screenshotPath] = process.argv.slice(2);
const expected = JSON.parse(readFileSync(expectedPath, "utf8"));
let passed = 0;
let failed = 0;

function check(name, ok, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? `: ${detail}` : ""}`);
  return ok;
}

const problems = [];
const browser = await puppeteer.launch({
  executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  // Root needs --no-sandbox; small containers need --disable-dev-shm-usage.
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required", "--disable-gpu",
    "--window-size=900,760"],
  defaultViewport: { width: 900, height: 760 },
});

// Waits for `predicate` (run in the page) to hold; false after `seconds`.
async function until(page, predicate, seconds, arg) {
  try {
    await page.waitForFunction(predicate, { timeout: seconds * 1000, polling: 100 }, arg);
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


try {
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
  page.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });

  await page.goto(url, { waitUntil: "load" });
  check("the engine loads", await until(page, () => window.quillmere && window.quillmere.ready, 20));
  check("page title is the program's title", (await page.title()) === expected.title, JSON.stringify(await page.title()));
  const box = await page.$eval("#box", (e) => e.textContent);
  check("credits box shown in box-drawing characters", box === expected.box, box.split("\n")[0]);
  const font = await page.$eval("#box", (e) => getComputedStyle(e).fontFamily);
  check("credits box in a monospace font", /mono|consolas/i.test(font), font);

  await page.click("#play");
  check("Play starts playback", await until(page, () => window.quillmere.playing && window.quillmere.frames > 0, 15));
  check("the worklet reports the digest of the first 250 blocks",
    await until(page, () => window.quillmere.digest !== null, 30));
  const digest = await page.evaluate(() => window.quillmere.digest);
  check("digest equals the native render's", digest === expected.digest, `page ${digest}, native ${expected.digest}`);

  const orderOf = () => page.$eval("#status", (e) => (/Order (\d+)/.exec(e.textContent) || [])[1]);
  const firstOrder = await orderOf();
  check("order display advances", await until(page,
    (first) => { const m = /Order (\d+)/.exec(document.getElementById("status").textContent); return m && m[1] !== first; },
    20, firstOrder), `from ${firstOrder} to ${await orderOf()}`);
  const meters = await page.$eval("#meters", (e) => e.textContent);
  check("a level meter per channel", meters.split("\n")[0].length === 20 && /[▁-█]/.test(meters), JSON.stringify(meters));
  await page.screenshot({ path: screenshotPath });
  console.log(`screenshot: ${screenshotPath}`);

  // A file that is not a module: a clear message, and the carried song stays.
  await dropFile(page, expected.damagedPath);
  check("a damaged file gives a clear message", await until(page,
    () => /not an XM module/.test(document.getElementById("message").textContent), 10),
    await page.$eval("#message", (e) => e.textContent));
  check("the carried song plays on after it", await page.evaluate(() => window.quillmere.playing && window.quillmere.song === "Quillmere"));

  // A builder module dropped on the page plays, with the native render's frames.
  const plays = await page.evaluate(() => window.quillmere.plays);
  await dropFile(page, expected.module.path);
  check(`dropped ${expected.module.name} plays`, await until(page,
    (args) => window.quillmere.plays > args.plays && window.quillmere.song === args.name && window.quillmere.frames > 0,
    15, { plays, name: expected.module.name }));
  check(`${expected.module.name}: digest equals the native render's`,
    await until(page, () => window.quillmere.digest !== null, 30) &&
    (await page.evaluate(() => window.quillmere.digest)) === expected.module.digest,
    `page ${await page.evaluate(() => window.quillmere.digest)}, native ${expected.module.digest}`);

  const shown = await until(page, (lengths) => {
    const m = /Time +\d+:\d\d \/ (\d+:\d\d)/.exec(document.getElementById("status").textContent);
    return m !== null && lengths.includes(m[1]);
  }, 10, expected.module.lengths);
  check(`${expected.module.name}: its length is shown`, shown,
    `${await page.$eval("#status", (e) => e.textContent.split("\n")[2])}, native ${expected.module.lengths.join(" or ")}`);

  // A module chosen with the file button plays as well.
  const before = await page.evaluate(() => window.quillmere.plays);
  const input = await page.$("#file");
  await input.uploadFile(expected.chosenPath);
  check(`${basename(expected.chosenPath)} chosen with the file button plays`, await until(page,
    (args) => window.quillmere.plays > args.before && window.quillmere.song === args.name && window.quillmere.frames > 0,
    15, { before, name: basename(expected.chosenPath) }));

  await page.keyboard.press("Escape");
  check("Escape stops", await until(page, () => !window.quillmere.playing, 5));
  const heldAt = await page.evaluate(() => window.quillmere.frames);
  await new Promise((r) => setTimeout(r, 1000));
  const after = await page.evaluate(() => window.quillmere.frames);
  check("no frames after Escape", after === heldAt, `${heldAt} then ${after}`);
  check("Stop button disabled when stopped", await page.$eval("#stop", (e) => e.disabled));

  // Play again (the chosen module), then the Stop button.
  await page.click("#play");
  check("Play again after Escape", await until(page, () => window.quillmere.playing && window.quillmere.frames > 0, 15));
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
