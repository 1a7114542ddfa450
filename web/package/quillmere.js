// Quillmere for web pages: plays XM modules exactly to the bit in an AudioWorklet.
//   import { createPlayer } from "quillmere";
//   const player = await createPlayer(new AudioContext({ sampleRate: 44100 }));
//   await player.load("song.xm");
//   player.play();
// The worklet and the engine come with this file (worklet.js, quillmere.wasm beside it) and are
// found from its own address, as bundlers and plain module scripts both understand.
import { Engine, MIX_RATE, MAX_CHANNELS, COMPAT } from "./worklet.js";

export { MIX_RATE, MAX_CHANNELS };
export const VERSION = "1.1.0";

const WORKLET_URL = new URL("./worklet.js", import.meta.url);
const WASM_URL = new URL("./quillmere.wasm", import.meta.url);
const STATUS_POLL_MS = 20;   // how often a playing player looks for a new heard row or the end

const workletAdded = new WeakMap();   // AudioContext -> the promise of its addModule
const wasmFetched = new Map();        // address -> the promise of the engine's bytes

function fetchBytes(url) {
  return fetch(url).then((response) => {
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  });
}

async function bytesOf(source) {
  if (source instanceof ArrayBuffer) return source.slice(0);
  if (ArrayBuffer.isView(source)) return source.buffer.slice(source.byteOffset, source.byteOffset + source.byteLength);
  if (typeof Blob !== "undefined" && source instanceof Blob) return source.arrayBuffer();
  if (typeof source === "string" || source instanceof URL) return fetchBytes(source);
  throw new TypeError("load takes an ArrayBuffer, a typed array, a Blob, a URL or null");
}

// Makes a player on `context` (an AudioContext at 44,100 Hz; one is made when none is given).
// Options: wasm (address or bytes of quillmere.wasm), worklet (address of worklet.js), destination
// (an AudioNode to play into; default context.destination; null: connect it yourself), repeat,
// compat (the behaviour set every module plays by: "ft2" or "exact"; by default the carried song
// plays by its own replayer's set and files by Fasttracker 2's).
export async function createPlayer(context, options = {}) {
  if (options.compat !== undefined && options.compat !== null && !Object.prototype.hasOwnProperty.call(COMPAT, options.compat))
    throw new Error(`quillmere: compat is "ft2" or "exact", not ${JSON.stringify(options.compat)}`);
  if (!context) context = new AudioContext({ sampleRate: MIX_RATE, latencyHint: "playback" });
  if (context.sampleRate !== MIX_RATE)
    throw new Error(`quillmere: the AudioContext runs at ${context.sampleRate} Hz; make it with { sampleRate: ${MIX_RATE} }`);
  let wasm = options.wasm || WASM_URL;
  if (typeof wasm === "string" || wasm instanceof URL) {
    const key = String(wasm);
    if (!wasmFetched.has(key)) wasmFetched.set(key, fetchBytes(wasm));
    wasm = await wasmFetched.get(key);
  }
  if (!workletAdded.has(context)) workletAdded.set(context, context.audioWorklet.addModule(options.worklet || WORKLET_URL));
  const [engine] = await Promise.all([Engine.create(wasm), workletAdded.get(context)]);
  const node = new AudioWorkletNode(context, "quillmere", {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { wasm },
  });
  return new QuillmerePlayer(context, node, engine, options);
}

export class QuillmerePlayer extends EventTarget {
  constructor(context, node, engine, options) {
    super();
    this.context = context;
    this.node = node;
    this.engine = engine;        // the page's own copy: checks files, reads facts and patterns
    this.output = context.createGain();
    node.connect(this.output);
    const destination = options.destination === undefined ? context.destination : options.destination;
    if (destination) this.output.connect(destination);
    this.module = null;
    this.repeatCount = options.repeat === undefined ? 0 : options.repeat;
    this.compatAsked = options.compat === undefined || options.compat === null ? null : COMPAT[options.compat];
    this.mask = 0;
    this.subsongIndex = 0;
    this.playing = false;
    this.reports = [];           // the worklet's reports not yet heard, oldest first
    this.heard = null;           // the last report heard
    this.lastRow = "";
    this.endAt = -1;             // the context frame where the song's end is heard; -1: none
    this.waiting = new Map();    // command id -> its promise's resolve
    this.nextId = 1;
    this.timer = null;
    this.patterns = new Map();
    node.port.onmessage = (event) => this.onMessage(event.data);
  }

  // ---- The module ----

  // Loads an XM module from an ArrayBuffer, typed array, Blob or URL, or the carried song (the
  // engine's own, "Quillmere") for null, in place of the one before; stopped at its start. Rejects
  // when the bytes are not a module, and the module before plays on untouched.
  async load(source) {
    const bytes = source === null ? null : await bytesOf(source);
    const error = this.engine.load(bytes, 0);
    if (error === 0 && this.compatAsked !== null) this.engine.setCompat(this.compatAsked);
    if (error !== 0) {
      this.loadCurrent();   // the page's copy goes back to the module that plays on
      throw new Error(`quillmere: ${this.engine.errorText(error)}`);
    }
    this.bytes = bytes;
    const facts = this.engine.facts();
    const subsongs = this.engine.subsongs().map((s) => ({
      firstOrder: s.firstOrder, orders: s.orders, duration: s.durationFrames < 0 ? null : s.durationFrames / MIX_RATE,
    }));
    this.module = {
      title: facts.title, tracker: facts.tracker, channels: facts.channels, patterns: facts.patterns,
      orders: this.engine.orders(), restart: facts.restart, linear: facts.linear, subsongs,
      duration: subsongs[0].duration, format: facts.format,
      compat: Object.keys(COMPAT).find((name) => COMPAT[name] === facts.compat),
      programEnd: facts.programEndFrames < 0 ? null : facts.programEndFrames / MIX_RATE,
    };
    this.patterns.clear();
    this.mask = 0;
    this.subsongIndex = 0;
    this.playing = false;
    this.reports.length = 0;
    this.heard = null;
    this.endAt = -1;
    this.stopTimer();
    await this.send({ type: "load", bytes: bytes === null ? null : bytes.slice(0), repeat: this.repeatCount,
      compat: this.compatAsked });
    this.emit("load", this.module);
    return this.module;
  }

  loadCurrent() {
    if (this.module !== null && this.engine.load(this.bytes, 0) === 0 && this.compatAsked !== null)
      this.engine.setCompat(this.compatAsked);
  }

  // The behaviour set the loaded module plays by: "ft2" or "exact"; null before the first load.
  get compat() { return this.module ? this.module.compat : null; }

  // A pattern's cells for a view: { rows, channels, cells, text }. cells: six bytes a cell, row by
  // row, in the library's words (note: 0 none, 1..120 from C-0, 254 cut, 255 key-off; instrument;
  // volume command and value; effect and value); text[row][channel]: the cell as the module's
  // tracker shows it ("C-4 01 40 4F3" for XM). Null for no such pattern.
  pattern(index) {
    if (!this.patterns.has(index)) this.patterns.set(index, this.engine.pattern(index));
    return this.patterns.get(index);
  }

  // The engine's version and the program's own title and credits box.
  about() {
    return { version: this.engine.version(), title: this.engine.title(), creditsBox: this.engine.creditsBox() };
  }

  // ---- Playing ----

  play() {
    if (this.module === null) return Promise.resolve(false);
    this.playing = true;
    this.endAt = -1;
    this.startTimer();
    if (this.context.state !== "running") this.context.resume().catch(() => {});
    this.emit("play");
    return this.send({ type: "play" });
  }

  pause() {
    this.playing = false;
    this.emit("pause");
    return this.send({ type: "pause" });
  }

  // Pauses and goes back to the start of the subsong.
  stop() {
    this.playing = false;
    this.reports.length = 0;
    this.heard = null;
    this.emit("stop");
    return this.send({ type: "stop" });
  }

  // Goes to `seconds` from the subsong's start, exact to the frame; false past the song's end.
  seek(seconds) {
    return this.send({ type: "seek", frame: Math.max(0, Math.round(seconds * MIX_RATE)) });
  }

  // Goes to where the song first starts row `row` of order `order`; false when it never does.
  seekOrder(order, row = 0) {
    return this.send({ type: "seekOrder", order, row });
  }

  // How often the song plays through after the first time: 0 (the default), N, or -1 for ever.
  get repeat() { return this.repeatCount; }
  set repeat(count) {
    this.repeatCount = count;
    this.send({ type: "repeat", count });
  }

  get subsong() { return this.subsongIndex; }
  // Plays subsong `index` (see module.subsongs) from its start; false for no such subsong.
  async selectSubsong(index) {
    const ok = await this.send({ type: "subsong", index });
    if (ok) this.subsongIndex = index;
    return ok;
  }

  // Channel n (0-based) is silent while bit n is set.
  get muted() { return this.mask; }
  setMuted(mask) {
    this.mask = mask >>> 0;
    return this.send({ type: "mute", mask: this.mask });
  }
  mute(channel, silent = true) {
    const bit = 2 ** channel;
    return this.setMuted(silent ? this.mask | bit : this.mask & ~bit);
  }

  // The gain after the worklet: 1 (the default) leaves the frames as they are.
  get volume() { return this.output.gain.value; }
  set volume(value) { this.output.gain.value = value; }

  // Where the music being heard now is: the worklet's report of the frames reaching the speakers.
  status() {
    const r = this.heardReport();
    const subsong = this.module ? this.module.subsongs[this.subsongIndex] : null;
    const base = { playing: this.playing, subsong: this.subsongIndex, muted: this.mask,
      duration: subsong ? subsong.duration : null, channels: this.module ? this.module.channels : 0 };
    if (r === null)
      return { ...base, ended: false, order: 0, pattern: this.module ? this.module.orders[0] : 0, row: 0, speed: 0,
        tempo: 0, frame: 0, time: 0, levels: new Uint8Array(base.channels) };
    return { ...base, ended: r.ended, order: r.order, pattern: r.pattern, row: r.row, speed: r.speed, tempo: r.tempo,
      frame: r.frame, time: r.frame / MIX_RATE, levels: r.playing ? r.levels : new Uint8Array(r.levels.length) };
  }

  // CRC-32 of the next `frames` frames handed to WebAudio, as 16-bit little-endian samples (left,
  // right): what `xmrender --raw` writes from `start`. Resolves to { crc, start, frames } once they
  // have played (fewer frames when the song ends or another loads first).
  checksum(frames) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.node.port.postMessage({ type: "checksum", id, frames });
    });
  }

  // Stops for good and lets the browser release the worklet.
  close() {
    this.stopTimer();
    this.playing = false;
    this.send({ type: "close" });
    this.output.disconnect();
    this.node.disconnect();
  }

  // ---- Inside ----

  send(message) {
    message.id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(message.id, (reply) => resolve(reply.ok));
      const transfer = message.bytes ? [message.bytes] : [];
      this.node.port.postMessage(message, transfer);
    });
  }

  emit(type, detail) {
    const event = new Event(type);
    event.detail = detail;
    this.dispatchEvent(event);
  }

  onMessage(m) {
    if (m.type === "report") {
      this.reports.push(m);
    } else if (m.type === "reply" || m.type === "checksum") {
      const resolve = this.waiting.get(m.id);
      this.waiting.delete(m.id);
      if (resolve) resolve(m);
    } else if (m.type === "ended") {
      this.endAt = m.at;
      this.startTimer();
    } else if (m.type === "error") {
      this.emit("error", new Error(`quillmere: ${m.message}`));
    }
  }

  // The context frame being heard now: the output's own timestamp where the browser gives one.
  heardFrame() {
    const c = this.context;
    const stamp = typeof c.getOutputTimestamp === "function" ? c.getOutputTimestamp() : null;
    let time = c.currentTime - (c.outputLatency || 0) - (c.baseLatency || 0);
    if (stamp && stamp.contextTime > 0) {
      const since = c.state === "running" ? (performance.now() - stamp.performanceTime) / 1000 : 0;
      time = Math.min(stamp.contextTime + Math.max(since, 0), c.currentTime);
    }
    return time * c.sampleRate;
  }

  heardReport() {
    if (this.reports.length > 0) {
      const now = this.heardFrame();
      let k = 0;
      while (k < this.reports.length && this.reports[k].at <= now) k++;
      if (k > 0) this.heard = this.reports[k - 1];
      this.reports.splice(0, k);
      // Nothing heard yet of what was reported (just loaded or started): the first report stands.
      if (this.heard === null) return this.reports[0];
    }
    return this.heard;
  }

  startTimer() {
    if (this.timer === null) this.timer = setInterval(() => this.tick(), STATUS_POLL_MS);
  }

  stopTimer() {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  // A new heard row gives a "row" event; the song's end, once heard, an "end" event.
  tick() {
    const s = this.status();
    const place = `${s.order}:${s.row}:${s.frame > 0}`;
    if (place !== this.lastRow) {
      this.lastRow = place;
      this.emit("row", s);
    }
    if (this.endAt >= 0 && this.heardFrame() >= this.endAt) {
      this.endAt = -1;
      this.playing = false;
      this.stopTimer();
      this.emit("end", this.status());
    } else if (!this.playing && this.endAt < 0 && this.reports.length === 0) {
      this.stopTimer();
    }
  }
}
