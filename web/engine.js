// The engine in WebAssembly, wrapped for the page and for the audio worklet alike: each
// instantiates its own copy from the module's bytes.

// Code page 437 from 0x80 up; below it, plain ASCII.
const CP437_HIGH = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

export function decodeCp437(bytes) {
  let text = "";
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  return text;
}

export const MIX_RATE = 44100;
export const MAX_CHANNELS = 32;
export const MAX_PULL_FRAMES = 4096;   // the most frames one render call gives

export class Engine {
  static async create(wasmBytes) {
    // The module needs nothing from us but a note when its memory grows; views are made afresh
    // from memory.buffer on every use, so there is nothing to do then.
    const imports = { env: { emscripten_notify_memory_growth() {} } };
    const { instance } = await WebAssembly.instantiate(wasmBytes, imports);
    instance.exports._initialize();
    return new Engine(instance.exports);
  }

  constructor(exports) {
    this.x = exports;
  }

  bytes(pointer, count) {
    return new Uint8Array(this.x.memory.buffer, pointer, count);
  }

  int32s(pointer, count) {
    return new Int32Array(this.x.memory.buffer, pointer, count);
  }

  title() {
    const start = this.x.qwTitle();
    const all = new Uint8Array(this.x.memory.buffer);
    let end = start;
    while (all[end] !== 0) end++;
    return decodeCp437(all.subarray(start, end));
  }

  creditsBox() {
    return decodeCp437(this.bytes(this.x.qwCreditsBox(), this.x.qwCreditsBoxSize()));
  }

  // Loads a file's bytes (an ArrayBuffer), or the carried song for null; true on success.
  // Unless `scan` is false it also scans the song's duration (see facts).
  load(fileBytes, scan = true) {
    const scanFlag = scan ? 1 : 0;
    if (fileBytes === null) return this.x.qwLoad(0, 0, scanFlag) === 1;
    const data = new Uint8Array(fileBytes);
    if (data.length === 0) return false;
    const room = this.x.qwAlloc(data.length);
    if (room === 0) return false;
    this.bytes(room, data.length).set(data);
    const ok = this.x.qwLoad(room, data.length, scanFlag) === 1;
    this.x.qwFree(room);
    return ok;
  }

  // The loaded song's facts; frame counts are -1 when unknown.
  facts() {
    const f = this.int32s(this.x.qwFacts(), 5);
    return { channels: f[0], songLength: f[1], durationFrames: f[2], endOrderFrames: f[3], programEndFrames: f[4] };
  }

  start() {
    return this.x.qwStart() === 1;
  }

  stop() {
    this.x.qwStop();
  }

  // The next `frames` frames (1 to MAX_PULL_FRAMES), or null when nothing plays: a view whose
  // first `frames` x 2 values are the interleaved 16-bit samples, valid until the next call.
  render(frames) {
    const pointer = this.x.qwRender(frames);
    if (pointer === 0) return null;
    // One view for every pull of the audio thread, made again only when the memory has grown.
    if (this.pcm === undefined || this.pcm.buffer !== this.x.memory.buffer || this.pcm.byteOffset !== pointer)
      this.pcm = new Int16Array(this.x.memory.buffer, pointer, MAX_PULL_FRAMES * 2);
    return this.pcm;
  }

  // Where the song is after the last render, and a level (0..255) per channel.
  status() {
    const pointer = this.x.qwStatus();
    const s = this.int32s(pointer, 6);
    return {
      order: s[0], pattern: s[1], row: s[2], channels: s[3], songLength: s[4], frames: s[5] >>> 0,
      levels: Array.from(this.bytes(pointer + 24, Math.min(Math.max(s[3], 0), MAX_CHANNELS))),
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
