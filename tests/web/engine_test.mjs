// The page's engine under Node, against the native xmrender:
//   - pulls of uneven sizes (1 to 4,096 frames, as audio callbacks ask) give the native frames;
//   - the duration scan ends where the native render first goes back to an earlier order, and the
//     carried song's program end starts where the native render first reaches the last order.
// Usage: node engine_test.mjs ENGINE.wasm NATIVE_XMRENDER DAMAGED_FILE [MODULE.xm ...]
// Prints one line per check and "N passed, N failed"; exit status 1 on any failure.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { Engine } from "../../web/engine.js";

const [wasmPath, xmrender, damagedPath, ...modules] = process.argv.slice(2);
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

const engine = await Engine.create(readFileSync(wasmPath));
const songs = [{ name: "carried song", bytes: null, input: ["--builtin"] }].concat(
  modules.map((path) => ({ name: basename(path), bytes: readFileSync(path).buffer, input: [path] })));

for (const song of songs) {
  check(`${song.name}: loads`, engine.load(song.bytes));
  const facts = engine.facts();
  check(`${song.name}: starts`, engine.start());
  const expected = native([...song.input, "--raw", "--blocks", String(COMPARED_BLOCKS), "-o", "-"]);
  const got = Buffer.alloc(expected.length);
  let frames = 0;
  for (let k = 0; frames < COMPARED_BLOCKS * BLOCK; k++) {
    const n = Math.min(PULLS[k % PULLS.length], COMPARED_BLOCKS * BLOCK - frames);
    const pcm = engine.render(n);
    if (pcm === null) break;
    Buffer.from(pcm.buffer, pcm.byteOffset, n * 4).copy(got, frames * 4);
    frames += n;
  }
  check(`${song.name}: pulls of uneven sizes give the native frames`, got.equals(expected),
    `${frames} frames`);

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

check("a damaged file does not load", !engine.load(readFileSync(damagedPath).buffer));
check("an empty file does not load", !engine.load(new ArrayBuffer(0)));
check("nothing plays after a failed load", !engine.start() && engine.render(128) === null);
check("the carried song loads after them", engine.load(null) && engine.start() && engine.render(4096) !== null);
check("a pull over 4,096 frames is refused", engine.render(4097) === null);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
