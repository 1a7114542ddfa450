// The page: the program's title and credits box, Play and Stop, the songs to choose from (the
// carried one and any XM file dropped or opened), a seek bar, the subsongs, and a tracker's view
// of the pattern being heard with a meter per channel. It is built on the web package
// (quillmere/quillmere.js), as any other page would be.
import { createPlayer, MIX_RATE } from "./quillmere/quillmere.js";

// The digest covers the first 250 blocks of 884 frames, as `xmrender --blocks 250 --raw` writes them.
const DIGEST_BLOCKS = 250;
const DIGEST_FRAMES = DIGEST_BLOCKS * 884;
const VIEW_AROUND = 8;           // rows shown above and below the one being heard
const CELL_CHARS = 13;           // "C-4 01 40 4F3"
const METER_FLOOR_DB = -36;
const SEEK_STEP_SECONDS = 5;

const $ = (id) => document.getElementById(id);

// Read by the browser test; nothing on the page depends on it.
const state = { ready: false, playing: false, song: null, plays: 0, digest: null, player: null };
window.quillmere = state;

let player = null;
const songs = [];   // { name, bytes (null: the carried song), length (seconds or null) }
let selected = 0;
let loaded = -1;    // the song in the player
let digestRun = 0;  // a seek or another song makes the digest in flight meaningless
let drawn = "";     // the pattern, row and module last drawn
let dragging = null;   // the fraction a drag of the seek bar stands at

function clock(seconds) {
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

const two = (n) => String(n).padStart(2, "0");

function say(text) {
  $("message").textContent = text;
}

// ---- The pattern view ----

function drawRows(s) {
  const key = `${loaded}:${s.pattern}:${s.row}`;
  if (key === drawn) return;
  drawn = key;
  const view = $("rows");
  const pattern = player.pattern(s.pattern);
  const channels = player.module.channels;
  const blank = " ".repeat(4 + channels * (CELL_CHARS + 1));
  const lines = [];
  for (let r = s.row - VIEW_AROUND; r <= s.row + VIEW_AROUND; r++) {
    if (pattern === null || r < 0 || r >= pattern.rows) {
      lines.push(`<span class="off">${blank}</span>`);
      continue;
    }
    let line = `<span class="n">${String(r).padStart(2, "0").padStart(3, " ")}</span> `;
    for (let c = 0; c < channels; c++) line += pattern.text[r][c] + " ";
    const kind = r === s.row ? "now" : r % 4 === 0 ? "beat" : "";
    lines.push(`<span class="${kind}"${r === s.row ? ' id="now"' : ""}>${line}</span>`);
  }
  view.innerHTML = lines.join("\n");
  view.dataset.order = s.order;
  view.dataset.pattern = s.pattern;
  view.dataset.row = s.row;
}

function makeChannels() {
  const list = $("channels");
  list.textContent = "";
  for (let c = 0; c < player.module.channels; c++) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "channel";
    button.dataset.channel = c;
    button.setAttribute("aria-pressed", "false");
    button.setAttribute("aria-label", `channel ${c + 1}: mute`);
    button.innerHTML = `<span class="name"></span>\n<span class="meter"></span>`;
    button.addEventListener("click", () => player.mute(c, (player.muted & (2 ** c)) === 0));
    list.append(button);
  }
}

function meterText(level) {
  const db = level > 0 ? 20 * Math.log10(level / 255) : -Infinity;
  const cells = Math.round(Math.min(Math.max((db - METER_FLOOR_DB) / -METER_FLOOR_DB, 0), 1) * CELL_CHARS);
  return "█".repeat(cells) + "·".repeat(CELL_CHARS - cells);
}

function drawChannels(s) {
  for (const button of $("channels").children) {
    const c = Number(button.dataset.channel);
    const muted = (s.muted & (2 ** c)) !== 0;
    button.classList.toggle("muted", muted);
    button.setAttribute("aria-pressed", String(muted));
    button.firstChild.textContent = `${c + 1}${muted ? " muted" : ""}`.padEnd(CELL_CHARS);
    button.lastChild.textContent = meterText(muted ? 0 : s.levels[c] || 0);
  }
}

// ---- Time, status and the seek bar ----

function drawTime(s) {
  const duration = s.duration;
  const time = dragging !== null && duration ? dragging * duration : s.time;
  $("clock").textContent = `${clock(time)} / ${duration ? clock(duration) : "-:--"}`;
  const fraction = duration ? Math.min(time / duration, 1) : 0;
  $("seekfill").style.width = `${(fraction * 100).toFixed(2)}%`;
  const bar = $("seek");
  bar.setAttribute("aria-valuemax", duration ? Math.round(duration) : 0);
  bar.setAttribute("aria-valuenow", Math.round(time));
  bar.setAttribute("aria-valuetext", `${clock(time)} of ${duration ? clock(duration) : "unknown"}`);
  const song = songs[loaded];
  const length = player.module.orders.length;
  const what = state.playing ? "" : s.ended ? "  Ended" : s.frame > 0 ? "  Paused" : "  Stopped";
  $("status").textContent =
    `${song.name}${player.module.title && player.module.title !== song.name ? ` (${player.module.title})` : ""}\n` +
    `Order ${two(s.order)}/${two(length)}  Pattern ${two(s.pattern)}  Row ${two(s.row)}  ` +
    `Speed ${s.speed} Tempo ${s.tempo}${what}`;
}

function draw() {
  if (player !== null && player.module !== null && loaded >= 0) {
    const s = player.status();
    drawTime(s);
    drawRows(s);
    drawChannels(s);
  }
  requestAnimationFrame(draw);
}

function seekTo(seconds) {
  digestRun++;
  const duration = player.status().duration;
  const target = Math.max(0, duration ? Math.min(seconds, duration - 0.001) : seconds);
  return player.seek(target);
}

function barFraction(event) {
  const box = $("seek").getBoundingClientRect();
  return Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1);
}

function wireSeekBar() {
  const bar = $("seek");
  bar.addEventListener("pointerdown", (event) => {
    if (!player || !player.status().duration) return;
    bar.setPointerCapture(event.pointerId);
    dragging = barFraction(event);
  });
  bar.addEventListener("pointermove", (event) => {
    if (dragging !== null) dragging = barFraction(event);
  });
  bar.addEventListener("pointerup", (event) => {
    if (dragging === null) return;
    const fraction = barFraction(event);
    dragging = null;
    seekTo(fraction * player.status().duration);
  });
  bar.addEventListener("pointercancel", () => { dragging = null; });
}

// ---- Songs and subsongs ----

function showSongs() {
  const list = $("songs");
  list.textContent = "";
  songs.forEach((song, index) => {
    const label = document.createElement("label");
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "song";
    radio.checked = index === selected;
    radio.addEventListener("change", () => choose(index));
    const length = song.length ? ` (${clock(song.length)})` : "";
    label.append(radio, ` ${song.name}${length}`);
    list.append(label);
  });
}

function showSubsongs() {
  const list = $("subsongs");
  list.textContent = "";
  const subsongs = player.module.subsongs;
  list.hidden = subsongs.length < 2;
  if (subsongs.length < 2) return;
  list.append("Subsongs: ");
  subsongs.forEach((sub, index) => {
    const label = document.createElement("label");
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "subsong";
    radio.checked = index === player.subsong;
    radio.addEventListener("change", async () => {
      digestRun++;
      await player.selectSubsong(index);
    });
    const length = sub.duration ? ` ${clock(sub.duration)}` : "";
    label.append(radio, ` ${index + 1} (order ${sub.firstOrder}${length})`);
    list.append(label);
  });
}

function setButtons() {
  $("play").disabled = !state.ready;
  $("play").textContent = state.playing ? "Pause" : "Play";
  $("stop").disabled = !state.ready || loaded < 0;
}

// Puts song `index` into the player; false (with the reason said) when it does not load.
async function loadSong(index) {
  const song = songs[index];
  try {
    await player.load(song.bytes === null ? null : song.bytes);
  } catch (error) {
    say(`${song.name}: ${error.message}`);
    return false;
  }
  loaded = index;
  song.length = player.module.duration;
  state.playing = false;
  state.song = song.name;
  drawn = "";
  makeChannels();
  showSubsongs();
  showSongs();
  setButtons();
  return true;
}

async function choose(index) {
  const wasPlaying = state.playing;
  selected = index;
  if (!(await loadSong(index))) return;
  if (wasPlaying) await play();
}

async function play() {
  if (!state.ready) return;
  say("");
  if (loaded !== selected && !(await loadSong(selected))) return;
  const s = player.status();
  if (s.frame === 0 || s.ended) {
    // From the start: the digest of the first blocks heard, to compare with the native render.
    const run = ++digestRun;
    state.digest = null;
    $("proof").textContent = "";
    player.checksum(DIGEST_FRAMES).then((sum) => {
      if (run !== digestRun || sum.start !== 0 || sum.frames !== DIGEST_FRAMES) return;
      state.digest = sum.crc;
      const song = songs[loaded];
      const input = song.bytes === null ? "--builtin" : song.name;
      $("proof").textContent = `CRC-32 of the first ${DIGEST_BLOCKS} blocks played: ${sum.crc}` +
        ` (xmrender --blocks ${DIGEST_BLOCKS} --raw ${input} gives the same bytes)`;
    });
  }
  state.playing = true;
  state.plays++;
  setButtons();
  await player.play();
  if (player.context.state !== "running") say("The browser holds the sound back: press Play.");
}

function pause() {
  if (!state.playing) return;
  state.playing = false;
  player.pause();
  setButtons();
}

function stop() {
  if (!state.ready || loaded < 0) return;
  digestRun++;
  state.playing = false;
  player.stop();
  setButtons();
}

// A file is checked by the player before anything changes: one that does not load leaves the
// song that plays playing.
async function addFile(file) {
  if (!state.ready) return;
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    say(`${file.name}: cannot be read (${error.message}).`);
    return;
  }
  try {
    await player.load(bytes);
  } catch {
    say(`${file.name}: not an XM module, or a damaged one. The song before plays on.`);
    return;
  }
  songs.push({ name: file.name, bytes, length: null });
  selected = songs.length - 1;
  loaded = -1;   // loaded already; loadSong reads its facts
  await loadSong(selected);
  await play();
}

// ---- Keys and files ----

function onKey(event) {
  const target = event.target;
  const control = target instanceof HTMLButtonElement || target instanceof HTMLInputElement;
  const radio = target instanceof HTMLInputElement && target.type === "radio";
  if (event.key === "Escape") {
    stop();
  } else if (event.key === " " && !control) {
    event.preventDefault();
    if (state.playing) pause();
    else play();
  } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && !radio && player.module) {
    event.preventDefault();
    seekTo(player.status().time + (event.key === "ArrowLeft" ? -SEEK_STEP_SECONDS : SEEK_STEP_SECONDS));
  } else if ((event.key === "ArrowUp" || event.key === "ArrowDown") && !radio && player.module) {
    event.preventDefault();
    const s = player.status();
    const order = Math.min(Math.max(s.order + (event.key === "ArrowUp" ? -1 : 1), 0), player.module.orders.length - 1);
    digestRun++;
    player.seekOrder(order, 0);
  }
}

function wireEvents() {
  $("play").addEventListener("click", () => (state.playing ? pause() : play()));
  $("stop").addEventListener("click", stop);
  document.addEventListener("keydown", onKey);
  wireSeekBar();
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
    // Sound starts at the first Play; until then the context waits, suspended.
    player = await createPlayer(new AudioContext({ sampleRate: MIX_RATE, latencyHint: "playback" }));
  } catch (error) {
    $("status").textContent = "";
    say(`The engine did not load: ${error.message}`);
    return;
  }
  state.player = player;
  const about = player.about();
  document.title = about.title;
  $("box").textContent = about.creditsBox;
  player.addEventListener("end", () => {
    state.playing = false;
    setButtons();
  });
  player.addEventListener("error", (event) => say(event.detail.message));
  songs.push({ name: "Quillmere", bytes: null, length: null });
  state.ready = true;
  if (!(await loadSong(0))) return;
  requestAnimationFrame(draw);
}

start();
