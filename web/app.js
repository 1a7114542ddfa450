// The page: the program's title and credits box, Play and Stop, the songs to choose from (the
// carried one and any XM file dropped or opened), and what is playing. The music itself is made
// in the audio worklet; this side keeps its own copy of the engine to read the program's text and
// to check a file before it is played, and a worker scans each song for its duration.
import { Engine, MIX_RATE, MAX_CHANNELS } from "./engine.js";

// The digest covers the first 250 blocks of 884 frames, as `xmrender --blocks 250 --raw` writes them.
const DIGEST_BLOCKS = 250;
const DIGEST_FRAMES = DIGEST_BLOCKS * 884;
const METER_FLOOR_DB = -36;
const METER_STEPS = " ▁▂▃▄▅▆▇█";
const METER_SILENT = "·";

const $ = (id) => document.getElementById(id);

// Read by the browser test; nothing on the page depends on it.
const state = { ready: false, playing: false, frames: 0, digest: null, order: -1, song: null, plays: 0 };
window.quillmere = state;

let wasmBytes = null;
let ui = null;
let context = null;
let node = null;
let workletLoaded = false;
let scanner = null;
const songs = [];   // { name, bytes (null: the carried song), facts, endFrames (-1: not known) }
let selected = 0;

function clock(frames) {
  const seconds = Math.floor(frames / MIX_RATE);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

function two(n) {
  return String(n).padStart(2, "0");
}

function say(text) {
  $("message").textContent = text;
}

function showSongs() {
  const list = $("songs");
  list.textContent = "";
  songs.forEach((song, index) => {
    const label = document.createElement("label");
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "song";
    radio.checked = index === selected;
    radio.addEventListener("change", () => {
      selected = index;
      if (state.playing) play();
      else showIdle();
    });
    const length = song.endFrames >= 0 ? ` (${clock(song.endFrames)})` : "";
    label.append(radio, ` ${song.name}${length}`);
    list.append(label);
  });
}

function showIdle(text = "Stopped") {
  const song = songs[selected];
  $("status").textContent = `${song.name}\n${text}`;
  $("meters").textContent = "";
}

function showStatus(s) {
  const song = songs[selected];
  const length = song.facts.songLength;
  const duration = song.endFrames >= 0 ? ` / ${clock(song.endFrames)}` : "";
  $("status").textContent =
    `${song.name}\n` +
    `Order ${two(s.order)}/${two(length)}  Pattern ${two(s.pattern)}  Row ${two(s.row)}\n` +
    `Time  ${clock(s.frames)}${duration}`;
  let top = "", bottom = "";
  for (const level of s.levels.slice(0, MAX_CHANNELS)) {
    const db = level > 0 ? 20 * Math.log10(level / 255) : -Infinity;
    const steps = Math.round(Math.min(Math.max((db - METER_FLOOR_DB) / -METER_FLOOR_DB, 0), 1) * 16);
    top += METER_STEPS[Math.max(steps - 8, 0)];
    bottom += steps === 0 ? METER_SILENT : METER_STEPS[Math.min(steps, 8)];
  }
  $("meters").textContent = `${top}\n${bottom}`;
}

function setButtons() {
  $("play").disabled = !state.ready;
  $("stop").disabled = !state.playing;
}

function onWorkletMessage(event) {
  if (event.target.node !== node) return;   // a worklet that was stopped already
  const m = event.data;
  if (m.type === "status") {
    state.frames = m.frames;
    state.order = m.order;
    if (m.digest && !state.digest) {
      state.digest = m.digest;
      const song = songs[selected];
      const input = song.bytes === null ? "--builtin" : song.name;
      $("proof").textContent = `CRC-32 of the first ${DIGEST_BLOCKS} blocks played: ${m.digest}` +
        ` (xmrender --blocks ${DIGEST_BLOCKS} --raw ${input} gives the same bytes)`;
    }
    showStatus(m);
  } else if (m.type === "ended") {
    if (m.why === "end") {
      release();
      showIdle("Ended");
    }
  } else if (m.type === "error") {
    release();
    say(`The engine could not play this song: ${m.message}`);
    showIdle();
  }
}

function release() {
  if (node !== null) {
    node.port.postMessage("stop");
    node.disconnect();
    node = null;
  }
  state.playing = false;
  setButtons();
}

async function play() {
  release();
  const song = songs[selected];
  say("");
  try {
    if (context === null) context = new AudioContext({ sampleRate: MIX_RATE, latencyHint: "playback" });
    if (!workletLoaded) {
      await context.audioWorklet.addModule("worklet.js");
      workletLoaded = true;
    }
    const created = new AudioWorkletNode(context, "quillmere", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { wasm: wasmBytes, song: song.bytes, endFrames: song.endFrames, digestFrames: DIGEST_FRAMES },
    });
    created.port.node = created;
    created.port.onmessage = onWorkletMessage;
    created.connect(context.destination);
    node = created;
    state.playing = true;
    state.frames = 0;
    state.digest = null;
    state.order = -1;
    state.song = song.name;
    state.plays++;
    $("proof").textContent = "";
    setButtons();
    showIdle("Starting…");
    await context.resume();
    if (context.state !== "running") say("The browser holds the sound back: press Play.");
  } catch (error) {
    release();
    say(`No sound: ${error.message}`);
  }
}

function stop() {
  if (!state.playing) return;
  release();
  showIdle();
}

// The song's end arrives from the worker: the carried song ends as the program does, ten seconds
// after its last order is reached; any other where it would repeat a row.
function scan(song) {
  if (scanner !== null) scanner.postMessage({ id: songs.indexOf(song), wasm: wasmBytes, bytes: song.bytes });
}

function onScanned(event) {
  const { id, facts } = event.data;
  const song = songs[id];
  if (!facts || !song) return;
  song.endFrames = song.bytes === null ? facts.programEndFrames : facts.durationFrames;
  showSongs();
  if (id === selected && node !== null) node.port.postMessage({ endFrames: song.endFrames });
}

// A file is checked by the page's own engine before the worklet gets it, so a file that does not
// load leaves everything as it was.
async function addFile(file) {
  if (!state.ready) return;
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    say(`${file.name}: cannot be read (${error.message}).`);
    return;
  }
  if (!ui.load(bytes, false)) {
    say(`${file.name}: not an XM module, or a damaged one. Quillmere is still here to play.`);
    return;
  }
  const song = { name: file.name, bytes, facts: ui.facts(), endFrames: -1 };
  songs.push(song);
  selected = songs.length - 1;
  showSongs();
  scan(song);
  await play();
}

function wireEvents() {
  $("play").addEventListener("click", play);
  $("stop").addEventListener("click", stop);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") stop();
  });
  $("file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file) addFile(file);
  });
  const area = document.body;
  area.addEventListener("dragover", (event) => {
    event.preventDefault();
    $("drop").classList.add("over");
  });
  area.addEventListener("dragleave", () => $("drop").classList.remove("over"));
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    $("drop").classList.remove("over");
    const file = event.dataTransfer.files[0];
    if (file) addFile(file);
  });
}

async function start() {
  wireEvents();
  try {
    const response = await fetch("quillmere.wasm");
    if (!response.ok) throw new Error(`quillmere.wasm: ${response.status} ${response.statusText}`);
    wasmBytes = await response.arrayBuffer();
    ui = await Engine.create(wasmBytes);
  } catch (error) {
    $("status").textContent = "";
    say(`The engine did not load: ${error.message}`);
    return;
  }
  document.title = ui.title();
  $("box").textContent = ui.creditsBox();
  if (!ui.load(null, false)) {
    say("The carried song does not load.");
    return;
  }
  const carried = { name: "Quillmere", bytes: null, facts: ui.facts(), endFrames: -1 };
  songs.push(carried);
  state.ready = true;
  showSongs();
  try {
    scanner = new Worker("scan.js", { type: "module" });
    scanner.onmessage = onScanned;
  } catch {
    scanner = null;   // no durations then; everything else works
  }
  scan(carried);
  showIdle("Press Play");
  setButtons();
}

start();
