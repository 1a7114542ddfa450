// Quillmere's engine in WebAssembly, and the audio worklet that plays it. One file with no imports,
// so that it loads as it is with audioWorklet.addModule whatever bundled the page; the page's side
// (quillmere.js) imports the Engine from here too, for its own copy of the engine.
//
// The worklet hands WebAudio the engine's exact 16-bit frames divided by 32,768: each value it
// writes, times 32,768, is the sample `xmrender --raw` writes.

export const MIX_RATE = 44100;
export const MAX_CHANNELS = 32;
export const MAX_PULL_FRAMES = 4096;   // the most frames one render call gives
// The behaviour sets: the carried song's own replayer, and XM files as Fasttracker 2 plays them.
export const COMPAT = { exact: 0, ft2: 1 };
// A cell in the engine's words: note, instrument, volume command and value, effect and value (the
// engine checks this layout, and those of the records read below, when it is built).
export const CELL_BYTES = 6;

// The engine's UTF-8 (well formed, from the library's code page 437 table) as a string. Audio
// worklets have no TextDecoder, so it is read here.
function decodeUtf8(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    const more = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    let code = more === 0 ? b : b & (0x3f >> more);
    for (let k = 1; k <= more; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
    text += String.fromCodePoint(code);
    i += more + 1;
  }
  return text;
}

// The engine wrapped for JavaScript. Views into its memory are made afresh on each use, since the
// memory's buffer changes when it grows; only the frames' view is kept while it stays valid.
export class Engine {
  // From the engine's bytes (an ArrayBuffer or a view) or a compiled WebAssembly.Module.
  static async create(wasm) {
    const imports = { env: { emscripten_notify_memory_growth() {} } };
    const made = await WebAssembly.instantiate(wasm, imports);
    const instance = made.instance || made;
    instance.exports._initialize();
    return new Engine(instance.exports);
  }

  constructor(exports) {
    this.x = exports;
    this.pcmView = null;
  }

  bytes(pointer, count) {
    return new Uint8Array(this.x.memory.buffer, pointer, count);
  }

  // The engine's text up to its first 0 byte (or `limit` bytes), in code page 437 as names and the
  // credits are: the engine makes it UTF-8 with the library's table.
  text(pointer, limit = 4096) {
    return this.utf8(this.x.qwUtf8(pointer, limit));
  }

  utf8(pointer) {
    const all = new Uint8Array(this.x.memory.buffer, pointer);
    const end = all.indexOf(0);
    return decodeUtf8(all.subarray(0, end < 0 ? 0 : end));
  }

  title() { return this.text(this.x.qwTitle()); }
  creditsBox() { return this.text(this.x.qwCreditsBox(), this.x.qwCreditsBoxSize()); }
  version() { return this.text(this.x.qwVersion()); }
  errorText(code) { return this.text(this.x.qwErrorText(code)); }

  // Loads a file's bytes (ArrayBuffer or view), or the carried song for null, with a player at its
  // start that repeats `repeat` times (-1: for ever). 0 on success, else the load's error code.
  load(fileBytes, repeat = 0) {
    if (fileBytes === null) return this.x.qwLoad(0, 0, repeat);
    const data = ArrayBuffer.isView(fileBytes)
      ? new Uint8Array(fileBytes.buffer, fileBytes.byteOffset, fileBytes.byteLength)
      : new Uint8Array(fileBytes);
    if (data.length === 0) return this.x.qwLoad(1, 0, repeat);   // refused as no bytes (never read)
    const room = this.x.qwAlloc(data.length);
    if (room === 0) return 8;   // out of memory
    this.bytes(room, data.length).set(data);
    const error = this.x.qwLoad(room, data.length, repeat);
    this.x.qwFree(room);
    return error;
  }

  // The loaded module's facts; frame counts are -1 when unknown (a song that never ends).
  facts() {
    const p = this.x.qwFacts();
    const v = new DataView(this.x.memory.buffer, p, 108);
    const i = (k) => v.getInt32(k * 4, true);
    return {
      channels: i(0), songLength: i(1), patterns: i(2), subsongs: i(3), linear: i(4) === 1, restart: i(5),
      durationFrames: v.getFloat64(24, true), endOrderFrames: v.getFloat64(32, true),
      programEndFrames: v.getFloat64(40, true), title: this.text(p + 48, 23), tracker: this.text(p + 71, 23),
      format: this.text(p + 94, 8), compat: v.getInt32(104, true),
    };
  }

  // Chooses the behaviour set (COMPAT) and starts the song again from its subsong's start: true
  // when that set is in force.
  setCompat(set) { return this.x.qwSetCompat(set) === set; }

  subsongs() {
    const list = [];
    for (let k = 0; ; k++) {
      const p = this.x.qwSubsong(k);
      if (p === 0) return list;
      const v = new DataView(this.x.memory.buffer, p, 16);
      list.push({ firstOrder: v.getInt32(0, true), orders: v.getInt32(4, true), durationFrames: v.getFloat64(8, true) });
    }
  }

  orders() {
    const list = [];
    for (let order = 0, pattern; (pattern = this.x.qwOrder(order)) >= 0; order++) list.push(pattern);
    return list;
  }

  // A copy of a pattern's cells, rows x channels of them row by row, CELL_BYTES each, and their
  // text as the module's tracker shows them (text[row][channel]); null for no such pattern.
  pattern(index) {
    const rows = this.x.qwPatternRows(index);
    const p = rows > 0 ? this.x.qwPatternCells(index) : 0;
    if (p === 0) return null;
    const channels = this.facts().channels;
    const cells = this.bytes(p, rows * channels * CELL_BYTES).slice();
    const text = [];
    for (let r = 0; r < rows; r++) {
      const line = [];
      for (let c = 0; c < channels; c++) line.push(this.utf8(this.x.qwCellText(r * channels + c)));
      text.push(line);
    }
    return { rows, channels, cells, text };
  }

  seek(frame) { return this.x.qwSeek(frame) === 1; }
  seekOrder(order, row) { return this.x.qwSeekOrder(order, row) === 1; }
  restart() { return this.x.qwRestart() === 1; }
  setRepeat(count) { return this.x.qwSetRepeat(count) === 1; }
  selectSubsong(index) { return this.x.qwSelectSubsong(index) === 1; }
  setMuted(mask) { return this.x.qwSetMuted(mask >>> 0) === 1; }

  // Renders up to `frames` frames (1 to MAX_PULL_FRAMES): how many there were (fewer at the song's
  // end), or -1. The frames are in pcm(), interleaved 16-bit, until the next call.
  render(frames) {
    return this.x.qwRender(frames);
  }

  pcm() {
    const pointer = this.x.qwPcm();
    if (this.pcmView === null || this.pcmView.buffer !== this.x.memory.buffer || this.pcmView.byteOffset !== pointer)
      this.pcmView = new Int16Array(this.x.memory.buffer, pointer, MAX_PULL_FRAMES * 2);
    return this.pcmView;
  }

  // Where the song is after the last render, and a level (0..255) per channel; null without a module.
  status(channels = MAX_CHANNELS) {
    const p = this.x.qwStatus();
    if (p === 0) return null;
    const v = new DataView(this.x.memory.buffer, p, 80);
    const i = (k) => v.getInt32(k * 4, true);
    return {
      order: i(0), pattern: i(1), row: i(2), speed: i(3), tempo: i(4), subsong: i(5), muted: v.getUint32(24, true),
      ended: i(7) === 1, frame: v.getFloat64(32, true), endFrame: v.getFloat64(40, true),
      levels: this.bytes(p + 48, Math.min(Math.max(channels, 0), MAX_CHANNELS)).slice(),
    };
  }
}

// CRC-32 (the zlib one), fed 16-bit samples as little-endian bytes.
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export class SampleCrc {
  constructor() {
    this.crc = 0xffffffff;
  }

  add(sample) {
    const u = sample & 0xffff;
    let c = this.crc;
    c = CRC_TABLE[(c ^ u) & 0xff] ^ (c >>> 8);
    c = CRC_TABLE[(c ^ (u >>> 8)) & 0xff] ^ (c >>> 8);
    this.crc = c;
  }

  hex() {
    return ((this.crc ^ 0xffffffff) >>> 0).toString(16).padStart(8, "0");
  }
}

// The processor exists only where audio worklets do; elsewhere this file is the engine's wrapper.
if (typeof registerProcessor === "function") {
  const REPORT_EVERY_FRAMES = 256;   // about 170 reports a second: a row is never missed

  class QuillmereProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.engine = null;
      this.waiting = [];       // commands that came before the engine was made
      this.loaded = false;
      this.playing = false;
      this.alive = true;       // false lets the browser release the node and its engine
      this.channels = 0;
      this.checks = [];        // open checksums: { id, frames, done, crc, start }
      this.sinceReport = 0;
      this.port.onmessage = (event) => {
        if (this.engine === null) this.waiting.push(event.data);
        else this.command(event.data);
      };
      Engine.create(options.processorOptions.wasm)
        .then((engine) => {
          this.engine = engine;
          for (const m of this.waiting.splice(0)) this.command(m);
        })
        .catch((error) => this.port.postMessage({ type: "error", message: String((error && error.message) || error) }));
    }

    // A command from the page's side; each is answered with its id and whether it worked.
    command(m) {
      const e = this.engine;
      let ok = this.loaded;
      switch (m.type) {
        case "load":
          this.finishChecks();
          ok = e.load(m.bytes, m.repeat) === 0 && (m.compat === undefined || m.compat === null || e.setCompat(m.compat));
          this.loaded = ok;
          this.playing = false;
          this.channels = ok ? e.facts().channels : 0;
          break;
        case "play":
          if (ok && e.status().ended) e.restart();
          this.playing = ok;
          break;
        case "pause":
          this.playing = false;
          break;
        case "stop":
          this.playing = false;
          ok = ok && e.restart();
          break;
        case "seek": ok = ok && e.seek(m.frame); break;
        case "seekOrder": ok = ok && e.seekOrder(m.order, m.row); break;
        case "repeat": ok = ok && e.setRepeat(m.count); break;
        case "subsong": ok = ok && e.selectSubsong(m.index); break;
        case "mute": ok = ok && e.setMuted(m.mask); break;
        case "checksum":
          this.checks.push({ id: m.id, frames: m.frames, done: 0, crc: new SampleCrc(), start: -1 });
          return;
        case "close":
          this.finishChecks();
          this.alive = false;
          this.playing = false;
          break;
        default:
          ok = false;
      }
      this.port.postMessage({ type: "reply", id: m.id, ok });
      if (this.loaded) this.report(0);
    }

    // Tells the page where the song is: `count` frames were handed out in this render quantum,
    // which is heard at context frame `currentFrame` (the page adds the output's latency).
    report(count) {
      const s = this.engine.status(this.channels);
      s.type = "report";
      s.at = currentFrame;
      s.frame -= count;   // the song's frame heard at `at`
      s.playing = this.playing;
      this.port.postMessage(s);
    }

    finishChecks() {
      for (const c of this.checks)
        this.port.postMessage({ type: "checksum", id: c.id, crc: c.crc.hex(), start: c.start, frames: c.done });
      this.checks.length = 0;
    }

    process(inputs, outputs) {
      const out = outputs[0];
      const left = out[0];
      const right = out.length > 1 ? out[1] : out[0];
      let count = 0;
      let ended = false;
      if (this.playing) {
        if (this.checks.length > 0 && this.checks.some((c) => c.start < 0)) {
          const frame = this.engine.status(0).frame;
          for (const c of this.checks) if (c.start < 0) c.start = frame;
        }
        // A render quantum is 128 frames today; larger ones are pulled in pieces the engine allows.
        while (count < left.length) {
          const want = Math.min(left.length - count, MAX_PULL_FRAMES);
          const n = this.engine.render(want);
          const pcm = this.engine.pcm();
          for (let i = 0; i < n; i++) {
            left[count + i] = pcm[2 * i] / 32768;
            right[count + i] = pcm[2 * i + 1] / 32768;
          }
          count += Math.max(n, 0);
          if (n < want) {
            ended = true;   // the song's end, after its repeats
            break;
          }
        }
      }
      left.fill(0, count);
      if (right !== left) right.fill(0, count);
      this.count(left, right, count);
      if (ended) {
        this.playing = false;
        this.finishChecks();
        this.report(count);
        this.port.postMessage({ type: "ended", at: currentFrame + count });
      } else if (this.playing && (this.sinceReport += count) >= REPORT_EVERY_FRAMES) {
        this.sinceReport = 0;
        this.report(count);
      }
      return this.alive;
    }

    // The checksums are taken from what went to WebAudio: each value times 32768 is the sample.
    count(left, right, frames) {
      if (this.checks.length === 0) return;
      for (const c of this.checks) {
        const n = Math.min(frames, c.frames - c.done);
        for (let i = 0; i < n; i++) {
          c.crc.add(left[i] * 32768);
          c.crc.add(right[i] * 32768);
        }
        c.done += n;
      }
      const open = this.checks.filter((c) => c.done < c.frames);
      if (open.length === this.checks.length) return;
      const done = this.checks.filter((c) => c.done >= c.frames);
      this.checks = open;
      for (const c of done)
        this.port.postMessage({ type: "checksum", id: c.id, crc: c.crc.hex(), start: c.start, frames: c.done });
    }
  }

  registerProcessor("quillmere", QuillmereProcessor);
}
