// The web package's engine under Node, against the native xmrender and player object:
//   - pulls of uneven sizes (1 to 4,096 frames, as audio callbacks ask) give the native frames;
//   - seeks to a frame and to an order and row, subsongs, mute masks and repeats give the frames
//     the native player object gives (player_frames), and the song ends where it ends natively;
//   - the duration scan ends where the native render first goes back to an earlier order, and the
//     carried song's program end starts where the native render first reaches the last order;
//   - modules at the edges (seeds): loaded, scanned and pulled like the native render, or refused
//     where it refuses them.
// Usage: node engine_test.mjs ENGINE.wasm NATIVE_XMRENDER PLAYER_FRAMES DAMAGED_FILE SUBSONGS.xm
//             [MODULE.xm ...] [--seeds SEED.xm ...]
// Prints one line per check and "N passed, N failed"; exit status 1 on any failure.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { CELL_BYTES, COMPAT, Engine } from "../../web/package/worklet.js";

const [wasmPath, xmrender, playerFrames, damagedPath, subsongsPath, ...rest] = process.argv.slice(2);
const seedsAt = rest.indexOf("--seeds");
const modules = seedsAt < 0 ? rest : rest.slice(0, seedsAt);
const seeds = seedsAt < 0 ? [] : rest.slice(seedsAt + 1);
const BLOCK = 884;
const COMPARED_BLOCKS = 700;                 // about 14 seconds
const PULLS = [1, 127, 128, 883, 884, 885, 4096, 3, 1000];
const LAST_ORDER = 38;                       // where the carried song's program end is counted from
let passed = 0;
let failed = 0;

function check(name, ok, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? `: ${detail}` : ""}`);
}

function native(args) {
  return execFileSync(xmrender, args, { maxBuffer: 1 << 30 });
}

// The order each native block was mixed at, over the whole song and more.
function nativeOrders(input) {
  const dir = mkdtempSync(join(tmpdir(), "qm-orders-"));
  try {
    native([...input, "--seconds", "400", "--raw", "--orders", join(dir, "orders"), "-o", join(dir, "raw")]);
    return readFileSync(join(dir, "orders"), "utf8").trim().split("\n").map(Number);
  } finally {
    rmSync(dir, { recursive: true });
  }
}

// A file's bytes as an ArrayBuffer of their own (a small Buffer is a view into a shared pool).
function bytesOf(path) {
  const b = readFileSync(path);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
}

const engine = await Engine.create(readFileSync(wasmPath));
const songs = [{ name: "carried song", bytes: null, input: ["--builtin"] }].concat(
  modules.map((path) => ({ name: basename(path), bytes: bytesOf(path), input: [path] })));

// Pulls up to `total` frames of the loaded song from where it is, in uneven pieces; fewer at its end.
function pullUneven(total = COMPARED_BLOCKS * BLOCK) {
  const got = Buffer.alloc(total * 4);
  let frames = 0;
  for (let k = 0; frames < total; k++) {
    const want = Math.min(PULLS[k % PULLS.length], total - frames);
    const n = engine.render(want);
    if (n > 0) Buffer.from(engine.pcm().buffer, engine.pcm().byteOffset, n * 4).copy(got, frames * 4);
    frames += Math.max(n, 0);
    if (n < want) break;
  }
  return got.subarray(0, frames * 4);
}

for (const song of songs) {
  // Played on and on, as xmrender plays a song past its end.
  check(`${song.name}: loads`, engine.load(song.bytes, -1) === 0);
  const facts = engine.facts();
  const expected = native([...song.input, "--raw", "--blocks", String(COMPARED_BLOCKS), "-o", "-"]);
  check(`${song.name}: pulls of uneven sizes give the native frames`, pullUneven().equals(expected));

  const orders = nativeOrders(song.input);
  const info = native([...song.input, "--info"]).toString();
  const scanned = Number((/^duration_frames: (\d+)$/m.exec(info) || [])[1]);
  check(`${song.name}: duration is the native scan's`, facts.durationFrames === scanned,
    `${facts.durationFrames} frames, native ${scanned}`);
  // Where the song goes back to an earlier order, its end lies in that block of the native render
  // (a song whose restart position is its last order stays on it: nothing to see there).
  const back = orders.findIndex((order, k) => k > 0 && order < orders[k - 1]);
  if (back > 0)
    check(`${song.name}: duration ends in the block where the native render goes back`,
      Math.floor(facts.durationFrames / BLOCK) === back,
      `${facts.durationFrames} frames, block ${Math.floor(facts.durationFrames / BLOCK)}, native block ${back}`);
  if (song.bytes === null) {
    const last = orders.indexOf(LAST_ORDER);
    check(`${song.name}: the last order starts in the native render's block`,
      last > 0 && Math.floor(facts.endOrderFrames / BLOCK) === last &&
        facts.programEndFrames === facts.endOrderFrames + 10 * 44100,
      `${facts.endOrderFrames} frames, native block ${last}`);
  }
}

for (const path of seeds) {
  let expected = null;
  try {
    expected = native([path, "--raw", "--blocks", String(COMPARED_BLOCKS), "-o", "-"]);
  } catch {
    expected = null;   // refused natively
  }
  const loaded = engine.load(bytesOf(path), -1) === 0;
  const facts = engine.facts();
  if (expected === null) {
    check(`seed ${basename(path)}: refused as natively`, !loaded);
    continue;
  }
  check(`seed ${basename(path)}: loads, scans and pulls the native frames`,
    loaded && pullUneven().equals(expected), `duration ${facts.durationFrames} frames`);
}

// The player's controls, each against the native player object with the same settings.
function nativeFrames(input, args) {
  const dir = mkdtempSync(join(tmpdir(), "qm-frames-"));
  try {
    const said = execFileSync(playerFrames, [input, ...args, "-o", join(dir, "raw")], { encoding: "utf8" });
    return { frames: readFileSync(join(dir, "raw")), said: said.trim() };
  } finally {
    rmSync(dir, { recursive: true });
  }
}
const FRAMES = 60000;
const controls = [
  // name, input (null: the carried song), repeat, subsong, mute mask, what else, native arguments
  { name: "seek to frame 1,234,567", input: null, act: () => engine.seek(1234567), args: ["--seek", "1234567"] },
  { name: "seek back to frame 100,003", input: null, first: 2000000, act: () => engine.seek(100003), args: ["--seek", "100003"] },
  { name: "seek to order 5 row 17", input: null, act: () => engine.seekOrder(5, 17), args: ["--order", "5", "--row", "17"] },
  { name: "channels 1 and 3 muted, seek", input: null, mask: 5, act: () => engine.seek(441000), args: ["--mute", "5", "--seek", "441000"] },
  { name: "subsong 1", input: subsongsPath, subsong: 1, act: () => true, args: ["--subsong", "1"] },
  { name: "subsong 1, channel 2 muted", input: subsongsPath, subsong: 1, mask: 2, act: () => true, args: ["--subsong", "1", "--mute", "2"] },
  { name: "subsong 1 played twice to its end", input: subsongsPath, subsong: 1, repeat: 1, act: () => true,
    args: ["--subsong", "1", "--repeat", "1"], total: 400000 },
  { name: "subsong 0 once, seek past the middle", input: subsongsPath, act: () => engine.seek(100000),
    args: ["--seek", "100000"], total: 400000 },
];
for (const c of controls) {
  const ok = engine.load(c.input === null ? null : bytesOf(c.input), c.repeat || 0) === 0 &&
    engine.selectSubsong(c.subsong || 0) && engine.setMuted(c.mask || 0) &&
    (c.first === undefined || pullUneven(c.first).length === c.first * 4) && c.act();
  const total = c.total || FRAMES;
  const got = ok ? pullUneven(total) : Buffer.alloc(0);
  const native = nativeFrames(c.input === null ? "--builtin" : c.input, [...c.args, "--frames", String(total)]);
  const status = engine.status(4);
  const ends = /end (-?\d+)/.exec(native.said)[1];
  check(`${c.name}: the native player's frames`, ok && got.equals(native.frames),
    `${got.length / 4} frames, native ${native.said}`);
  if (c.total)
    check(`${c.name}: ends where the native player ends`, status.ended && String(status.endFrame) === ends,
      `end ${status.endFrame}, native ${ends}`);
}
check("a seek past the end is refused", engine.load(bytesOf(subsongsPath)) === 0 && !engine.seek(10000000));
check("no subsong 2", !engine.selectSubsong(2) && engine.subsongs().length === 2);
const firsts = engine.subsongs().map((s) => s.firstOrder).join(",");
check("subsongs start at orders 0 and 2", firsts === "0,2", firsts);
const p1 = engine.pattern(1);
const POSITION_JUMP = 33;   // QUILLMERE_EFFECT_POSITION_JUMP: the library's number for a jump to an order
check("pattern 1: 16 rows of 4 channels; its jump in the last row's channel 4, shown as the tracker shows it",
  p1 !== null && p1.rows === 16 && p1.channels === 4 && p1.cells[(15 * 4 + 3) * CELL_BYTES + 4] === POSITION_JUMP &&
    /^\.\.\. \.\. \.\. B[0-9A-F]{2}$/.test(p1.text[15][3]),
  JSON.stringify(p1 && [p1.rows, p1.text[15][3]]));
check("no pattern 4", engine.pattern(4) === null);

// The behaviour set chosen for a file: the native frames of that set, and its duration.
for (const path of modules) {
  const name = basename(path);
  for (const [set, number] of Object.entries(COMPAT)) {
    engine.load(bytesOf(path), -1);   // on past its end, as xmrender --blocks renders
    const chosen = engine.setCompat(number);
    const frames = native([path, "--compat", set, "--raw", "--blocks", "300", "-o", "-"]);
    const info = native([path, "--compat", set, "--info"]).toString();
    const scanned = Number((/^duration_frames: (\d+)$/m.exec(info) || [])[1]);
    check(`${name}: the ${set} set gives xmrender --compat ${set}'s frames and duration`,
      chosen && engine.facts().compat === number && pullUneven(300 * BLOCK).equals(frames) &&
        engine.facts().durationFrames === scanned, `duration ${engine.facts().durationFrames}, native ${scanned}`);
  }
}
check("an unknown set is refused", engine.load(null) === 0 && !engine.setCompat(7) && engine.facts().compat === COMPAT.exact);

check("a damaged file does not load", engine.load(bytesOf(damagedPath)) === 2);
check("an empty file does not load", engine.load(new ArrayBuffer(0)) !== 0);
check("nothing plays after a failed load", engine.render(128) === -1 && engine.status() === null);
check("the carried song loads after them", engine.load(null) === 0 && engine.render(4096) === 4096);
check("a pull over 4,096 frames is refused", engine.render(4097) === -1);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
