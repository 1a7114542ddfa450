// The page's engine under Node, against the native xmrender:
//   - pulls of uneven sizes (1 to 4,096 frames, as audio callbacks ask) give the native frames;
//   - the duration scan ends where the native render first goes back to an earlier order, and the
//     carried song's program end starts where the native render first reaches the last order;
//   - modules at the edges (seeds): loaded, scanned and pulled like the native render, or refused
//     where it refuses them.
// Usage: node engine_test.mjs ENGINE.wasm NATIVE_XMRENDER DAMAGED_FILE [MODULE.xm ...] [--seeds SEED.xm ...]
// Prints one line per check and "N passed, N failed"; exit status 1 on any failure.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { Engine } from "../../web/engine.js";

const [wasmPath, xmrender, damagedPath, ...rest] = process.argv.slice(2);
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

// Starts the loaded song and pulls its first COMPARED_BLOCKS blocks in uneven pieces.
function pullUneven() {
  const got = Buffer.alloc(COMPARED_BLOCKS * BLOCK * 4);
  let frames = 0;
  if (!engine.start()) return got.subarray(0, 0);
  for (let k = 0; frames < COMPARED_BLOCKS * BLOCK; k++) {
    const n = Math.min(PULLS[k % PULLS.length], COMPARED_BLOCKS * BLOCK - frames);
    const pcm = engine.render(n);
    if (pcm === null) break;
    Buffer.from(pcm.buffer, pcm.byteOffset, n * 4).copy(got, frames * 4);
    frames += n;
  }
  return got.subarray(0, frames * 4);
}

for (const song of songs) {
  check(`${song.name}: loads`, engine.load(song.bytes));
  const facts = engine.facts();
  const expected = native([...song.input, "--raw", "--blocks", String(COMPARED_BLOCKS), "-o", "-"]);
  check(`${song.name}: pulls of uneven sizes give the native frames`, pullUneven().equals(expected));

  const orders = nativeOrders(song.input);
  const back = orders.findIndex((order, k) => k > 0 && order < orders[k - 1]);
  check(`${song.name}: duration ends in the block where the native render goes back`,
    back > 0 && Math.floor(facts.durationFrames / BLOCK) === back,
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
  const loaded = engine.load(bytesOf(path));
  const facts = engine.facts();
  if (expected === null) {
    check(`seed ${basename(path)}: refused as natively`, !loaded);
    continue;
  }
  check(`seed ${basename(path)}: loads, scans and pulls the native frames`,
    loaded && pullUneven().equals(expected), `duration ${facts.durationFrames} frames`);
}

check("a damaged file does not load", !engine.load(bytesOf(damagedPath)));
check("an empty file does not load", !engine.load(new ArrayBuffer(0)));
check("nothing plays after a failed load", !engine.start() && engine.render(128) === null);
check("the carried song loads after them", engine.load(null) && engine.start() && engine.render(4096) !== null);
check("a pull over 4,096 frames is refused", engine.render(4097) === null);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
