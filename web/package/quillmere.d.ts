// Types for the quillmere package: XM modules played exactly to the bit in an AudioWorklet.

/** Frames per second of the engine; the AudioContext must run at this rate. */
export const MIX_RATE: 44100;
/** The most channels a module may have. */
export const MAX_CHANNELS: 32;
/** The package's version, the same as the library's. */
export const VERSION: string;

export interface PlayerOptions {
  /** Where quillmere.wasm is, or its bytes; default: beside quillmere.js. */
  wasm?: string | URL | ArrayBuffer | ArrayBufferView;
  /** Where worklet.js is; default: beside quillmere.js. */
  worklet?: string | URL;
  /** The node to play into; default context.destination; null leaves `output` unconnected. */
  destination?: AudioNode | null;
  /** How often the song plays through after the first time: 0 (default), N, or -1 for ever. */
  repeat?: number;
  /**
   * The behaviour set every module plays by: "ft2" (XM files as Fasttracker 2 plays them) or
   * "exact" (the replayer the carried song was written for). Default: the carried song by
   * "exact", files by "ft2". Any other value makes createPlayer reject.
   */
  compat?: Compat;
}

/** A behaviour set: how a song plays where replayers differ. */
export type Compat = "ft2" | "exact";

export interface Subsong {
  /** The order it starts at. */
  firstOrder: number;
  /** How many orders it reaches. */
  orders: number;
  /** Seconds of one pass; null when it never ends by itself. */
  duration: number | null;
}

export interface ModuleInfo {
  title: string;
  tracker: string;
  channels: number;
  /** How many patterns the module has. */
  patterns: number;
  /** The order list: a pattern number per order. */
  orders: number[];
  /** The order the list restarts at. */
  restart: number;
  /** True for the linear pitch scale, false for Amiga periods. */
  linear: boolean;
  /** At least one; the first starts at order 0. */
  subsongs: Subsong[];
  /** Seconds of the first subsong's pass; null when it never ends by itself. */
  duration: number | null;
  /** For the carried song only: where the program ends it (seconds); null otherwise. */
  programEnd: number | null;
  /** The file's format, "XM". */
  format: string;
  /** The behaviour set it plays by; its duration and subsongs are that set's. */
  compat: Compat;
}

export interface Pattern {
  rows: number;
  channels: number;
  /**
   * rows x channels cells, row by row, six bytes each, in the library's words: note (0 none,
   * 1..120 from C-0, 254 cut, 255 key-off), instrument (0 none, else 1-based), volume command
   * and its value, effect and its value (the numbers of quillmere.h's QUILLMERE_VOLUME_ and
   * QUILLMERE_EFFECT_ lists).
   */
  cells: Uint8Array;
  /** text[row][channel]: each cell as the module's tracker shows it, "C-4 01 40 4F3" for XM. */
  text: string[][];
}

export interface Status {
  /** Between play() and pause(), stop() or the end. */
  playing: boolean;
  /** The song has ended (after its repeats). */
  ended: boolean;
  order: number;
  pattern: number;
  row: number;
  speed: number;
  tempo: number;
  /** The frame being heard, from the subsong's start. */
  frame: number;
  /** The same in seconds. */
  time: number;
  /** Seconds of the subsong's pass; null when it never ends by itself. */
  duration: number | null;
  subsong: number;
  /** Bit n set: channel n (0-based) is muted. */
  muted: number;
  channels: number;
  /** Per channel, its loudest voice as heard now: 0..255. */
  levels: Uint8Array;
}

export interface Checksum {
  /** CRC-32 (zlib's) of the frames as 16-bit little-endian samples, left then right: 8 hex digits. */
  crc: string;
  /** The song frame the first of them has. */
  start: number;
  /** How many frames it covers. */
  frames: number;
}

export interface About {
  /** The engine's version, "1.1.0". */
  version: string;
  /** The program's title. */
  title: string;
  /** The program's credits box, 396 characters in box-drawing characters. */
  creditsBox: string;
}

export interface PlayerEventMap {
  load: Event & { detail: ModuleInfo };
  play: Event;
  pause: Event;
  stop: Event;
  /** A new row is being heard (while playing, and once after a seek or a stop). */
  row: Event & { detail: Status };
  /** The song's last frame has been heard. */
  end: Event & { detail: Status };
  error: Event & { detail: Error };
}

/** Makes a player on `context` (44,100 Hz; one is made when it is null or undefined). */
export function createPlayer(context?: AudioContext | null, options?: PlayerOptions): Promise<QuillmerePlayer>;

export class QuillmerePlayer extends EventTarget {
  readonly context: AudioContext;
  /** The worklet's node: the exact frames, 16-bit values / 32768. */
  readonly node: AudioWorkletNode;
  /** The gain after it (volume); connect it elsewhere with destination: null. */
  readonly output: GainNode;
  /** The loaded module; null before the first load. */
  readonly module: ModuleInfo | null;
  /** The behaviour set the loaded module plays by; null before the first load. */
  readonly compat: Compat | null;

  /**
   * Loads an XM module (bytes, Blob, or an address to fetch), or the engine's carried song for
   * null, stopped at its start. Rejects when it is not a module; the one before then plays on.
   */
  load(source: ArrayBuffer | ArrayBufferView | Blob | string | URL | null): Promise<ModuleInfo>;
  /** A pattern's cells and their text; null for no such pattern. */
  pattern(index: number): Pattern | null;
  about(): About;

  /** Plays from where it is (from the start after the end); resumes a suspended context. */
  play(): Promise<boolean>;
  pause(): Promise<boolean>;
  /** Pauses and goes back to the subsong's start. */
  stop(): Promise<boolean>;
  /** Goes to `seconds` from the subsong's start, exact to the frame; false past the end. */
  seek(seconds: number): Promise<boolean>;
  /** Goes to where the song first starts `row` of `order`; false when it never does. */
  seekOrder(order: number, row?: number): Promise<boolean>;
  /** Passes after the first: 0 (default), N, or -1 for ever. */
  repeat: number;
  readonly subsong: number;
  /** Plays subsong `index` from its start; false for no such subsong. */
  selectSubsong(index: number): Promise<boolean>;
  /** Bit n set: channel n (0-based) is muted. */
  readonly muted: number;
  setMuted(mask: number): Promise<boolean>;
  /** Mutes (or with false unmutes) channel `channel` (0-based). */
  mute(channel: number, silent?: boolean): Promise<boolean>;
  /** The gain after the worklet; 1 (default) keeps the frames exact. */
  volume: number;
  /** Where the music being heard now is. */
  status(): Status;
  /** CRC-32 of the next `frames` frames handed to WebAudio (see Checksum). */
  checksum(frames: number): Promise<Checksum>;
  /** Stops for good and releases the worklet. */
  close(): void;

  addEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
    options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | EventListenerOptions): void;
}
