// The npm package as a web developer uses it: installed from its tarball into SITE/node_modules,
// imported by a plain module script (package_page.html), in headless chromium. Every sum of frames
// is the package's checksum of what its worklet handed WebAudio, compared with the native render
// of the same frames (xmrender for a play from the start, player_frames for the player object's
// seeks, mutes, subsongs and repeats).
// Usage: node package_test.mjs URL SITE PLAYER_FRAMES XMRENDER
//   SITE holds the page, node_modules/quillmere, linear.xm, subsongs.xm and damaged.xm.
// Prints one line per check and "N passed, N failed"; exit status 1 on any failure.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { crc32 } from "node:zlib";
import puppeteer from "puppeteer-core";

const [url, site, playerFrames, xmrender] = process.argv.slice(2);
const RATE = 44100;
let passed = 0;
let failed = 0;

function check(name, ok, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? `: ${detail}` : ""}`);
  return ok;
}

const hex = (bytes) => (crc32(bytes) >>> 0).toString(16).padStart(8, "0");

// The native frames: { crc, start, frames } as the package's checksum reports them.
function native(input, args, frames) {
  const out = join(site, "native.raw");
  const said = execFileSync(playerFrames, [join(site, input), ...args, "--frames", String(frames), "-o", out], { encoding: "utf8" });
  const m = /frames (\d+) start (\d+)/.exec(said);
  return { crc: hex(readFileSync(out)), start: Number(m[2]), frames: Number(m[1]) };
}

const same = (got, want) => got.crc === want.crc && got.start === want.start && got.frames === want.frames;
const show = (got, want) => `page ${JSON.stringify(got)}, native ${JSON.stringify(want)}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const problems = [];
const browser = await puppeteer.launch({
  executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required", "--disable-gpu"],
});

try {
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.goto(url, { waitUntil: "load" });
  check("a plain module script makes a player", await page.evaluate(() => window.made));
  const version = JSON.parse(readFileSync(join(site, "node_modules/quillmere/package.json"), "utf8")).version;
  const facts = await page.evaluate(() => window.facts);
  check("VERSION is the package's version, the library's", facts.VERSION === version && version === "1.1.0",
    `${facts.VERSION}, package.json ${version}`);

  // Loaded from its address, played from the start: the first 250 blocks, as xmrender writes them.
  const blocks = 250 * 884;
  const info = await page.evaluate(() => window.player.load("linear.xm"));
  check("load from an address gives the module's facts", info.channels > 0 && info.subsongs.length === 1 &&
    info.duration > 0, JSON.stringify({ channels: info.channels, subsongs: info.subsongs, duration: info.duration }));
  const first = await page.evaluate(async (n) => {
    const sum = window.player.checksum(n);
    await window.player.play();
    return sum;
  }, blocks);
  const rendered = execFileSync(xmrender, [join(site, "linear.xm"), "--blocks", "250", "--raw", "-o", "-"], { maxBuffer: 1 << 28 });
  const want = { crc: hex(rendered), start: 0, frames: blocks };
  check("the first 250 blocks are xmrender's", same(first, want), show(first, want));

  // A seek while paused, then play: the frames from there are the native player's from there.
  const seekTo = async (how) => page.evaluate(async (h) => {
    const p = window.player;
    await p.pause();
    if (h.mask !== undefined) await p.setMuted(h.mask);
    const ok = h.order !== undefined ? await p.seekOrder(h.order, h.row) : await p.seek(h.seconds);
    const sum = p.checksum(h.frames);
    await p.play();
    return { ok, sum: await sum, status: p.status() };
  }, how);
  let r = await seekTo({ seconds: 3.5, frames: RATE });
  let n = native("linear.xm", ["--seek", String(3.5 * RATE)], RATE);
  check("seek(3.5) gives the native frames from frame 154,350", r.ok && same(r.sum, n), show(r.sum, n));
  check("the status is heard there after the seek", Math.abs(r.status.time - 4.5) < 0.5, `time ${r.status.time}`);
  r = await seekTo({ order: 2, row: 8, frames: RATE });
  n = native("linear.xm", ["--order", "2", "--row", "8"], RATE);
  check("seekOrder(2, 8) gives the native frames from that row", r.ok && same(r.sum, n), show(r.sum, n));
  r = await seekTo({ order: 99, row: 0, frames: 1 });
  check("seekOrder to an order the song lacks is refused", !r.ok);

  // Channels 1 and 3 muted, then a seek: the frames the native player gives with that mask.
  r = await seekTo({ seconds: 1, mask: 5, frames: RATE });
  n = native("linear.xm", ["--mute", "5", "--seek", String(RATE)], RATE);
  const unmuted = native("linear.xm", ["--seek", String(RATE)], RATE);
  check("muted channels 1 and 3: the native frames with that mask", same(r.sum, n) && n.crc !== unmuted.crc, show(r.sum, n));
  check("the status reports the mask", r.status.muted === 5, `muted ${r.status.muted}`);
  await page.evaluate(() => window.player.setMuted(0));

  // A pause in the middle of a sum: nothing lost, nothing repeated, nothing heard meanwhile.
  const paused = await page.evaluate(async () => {
    const p = window.player;
    await p.pause();
    await p.seek(0);
    const sum = p.checksum(66150);
    await p.play();
    await new Promise((r) => setTimeout(r, 600));
    await p.pause();
    await new Promise((r) => setTimeout(r, 400));
    const a = p.status();
    await new Promise((r) => setTimeout(r, 500));
    const b = p.status();
    await p.play();
    return { sum: await sum, a: a.frame, b: b.frame, playing: a.playing };
  });
  n = native("linear.xm", [], 66150);
  check("pause: nothing heard while paused", !paused.playing && paused.a === paused.b && paused.a > 0, `${paused.a}, ${paused.b}`);
  check("pause and play: the native frames without a gap", same(paused.sum, n), show(paused.sum, n));

  // Volume is a gain after the worklet.
  check("volume sets the output's gain", await page.evaluate(() => {
    window.player.volume = 0.5;
    const ok = window.player.output.gain.value === 0.5;
    window.player.volume = 1;
    return ok;
  }));

  // A damaged file is refused while the song plays on, untouched.
  const refused = await page.evaluate(async () => {
    const p = window.player;
    const before = p.status().frame;
    let message = "";
    try {
      await p.load(await (await fetch("damaged.xm")).arrayBuffer());
    } catch (error) {
      message = error.message;
    }
    await new Promise((r) => setTimeout(r, 500));
    return { message, before, after: p.status().frame, playing: p.status().playing, title: p.module.channels };
  });
  check("a damaged file is refused with the reason", /not a module this library reads/.test(refused.message), refused.message);
  check("the song plays on after it", refused.playing && refused.after > refused.before + 10000, JSON.stringify(refused));

  // Subsongs, from an ArrayBuffer: the second one from its start, then played twice to its end.
  const sub = await page.evaluate(async () => {
    const p = window.player;
    const m = await p.load(await (await fetch("subsongs.xm")).arrayBuffer());
    const ok = await p.selectSubsong(1);
    const sum = p.checksum(30000);
    await p.play();
    const s = await sum;
    await new Promise((r) => setTimeout(r, 300));
    return { subsongs: m.subsongs, ok, sum: s, status: p.status(), none: await p.selectSubsong(2) };
  });
  check("two subsongs, at orders 0 and 2", sub.subsongs.map((s) => s.firstOrder).join() === "0,2", JSON.stringify(sub.subsongs));
  n = native("subsongs.xm", ["--subsong", "1"], 30000);
  check("selectSubsong(1): the native frames of subsong 2", sub.ok && same(sub.sum, n), show(sub.sum, n));
  check("the status: subsong 1, at its orders", sub.status.subsong === 1 && sub.status.order >= 2, JSON.stringify(sub.status));
  check("no subsong 3", sub.none === false);

  const twice = await page.evaluate(async () => {
    const p = window.player;
    await p.pause();
    p.repeat = 1;
    await p.selectSubsong(1);
    window.ends.length = 0;
    const sum = p.checksum(1000000);
    const started = performance.now();
    await p.play();
    const s = await sum;
    await new Promise((resolve) => {
      const wait = () => (window.ends.length > 0 ? resolve() : setTimeout(wait, 20));
      wait();
    });
    const end = window.ends[0];
    return { sum: s, seconds: (end.at - started) / 1000, status: end.status, ends: window.ends.length, playing: p.status().playing };
  });
  n = native("subsongs.xm", ["--subsong", "1", "--repeat", "1"], 1000000);
  check("repeat 1: subsong 2 twice, the native frames to the last", same(twice.sum, n), show(twice.sum, n));
  check("the end event when its last frame is heard", twice.ends === 1 && twice.status.ended && !twice.playing &&
    Math.abs(twice.seconds - n.frames / RATE) < 0.5, `after ${twice.seconds.toFixed(2)} s, native ${(n.frames / RATE).toFixed(2)} s`);

  const wide = await page.evaluate(async () => {
    const p = window.player;
    await p.load(null);   // the carried song
    return { channels: p.module.channels, pattern: p.pattern(p.module.orders[0]) };
  });
  check("pattern cells and their text for a view", wide.pattern !== null && wide.pattern.channels === wide.channels &&
    Object.keys(wide.pattern.cells).length === wide.pattern.rows * wide.channels * 6 &&
    wide.pattern.text.length === wide.pattern.rows && wide.pattern.text.every((row) => row.length === wide.channels &&
      row.every((cell) => /^(\.\.\.|===|[A-G][-#][0-9]) (\.\.|[0-9A-F]{2}) (\.\.|[0-9A-F]{2}|[-+DUSVPLRM][0-9A-F]) (\.\.\.|[0-9A-Z][0-9A-F]{2})$/.test(cell))),
    `${wide.pattern && wide.pattern.rows} rows, ${wide.pattern && wide.pattern.text[0].join(" ")}`);
  await page.evaluate(() => window.player.close());

  // The compat option: a file played by the exact set gives xmrender --compat exact's frames (the
  // two sets differ on it), and a set that does not exist is refused.
  const exact = await page.evaluate(async (n) => {
    const p = await window.createPlayer(window.player.context, { compat: "exact" });
    const m = await p.load("linear.xm");
    const sum = p.checksum(n);
    await p.play();
    const got = await sum;
    p.close();
    let refused = "";
    try {
      await window.createPlayer(window.player.context, { compat: "toString" });
    } catch (error) {
      refused = error.message;
    }
    return { sum: got, compat: p.compat, moduleCompat: m.compat, refused };
  }, 100 * 884);
  const byExact = execFileSync(xmrender, [join(site, "linear.xm"), "--compat", "exact", "--blocks", "100", "--raw", "-o", "-"]);
  const byFt2 = execFileSync(xmrender, [join(site, "linear.xm"), "--compat", "ft2", "--blocks", "100", "--raw", "-o", "-"]);
  const wantExact = { crc: hex(byExact), start: 0, frames: 100 * 884 };
  check("compat: \"exact\" plays a file by the exact set, as xmrender --compat exact does",
    hex(byExact) !== hex(byFt2) && same(exact.sum, wantExact) && exact.compat === "exact" && exact.moduleCompat === "exact",
    `${show(exact.sum, wantExact)}, compat ${exact.compat}`);
  check("an unknown compat is refused", /compat is "ft2" or "exact"/.test(exact.refused), exact.refused);

  check("no console error, page error or failed request", problems.length === 0, problems.join("; "));
} catch (error) {
  check("browser session", false, error.stack || String(error));
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
