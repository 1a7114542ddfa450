// The audio worklet: its own copy of the engine, pulled for every render quantum on the audio
// thread, so nothing the page does can make it stutter. The 16-bit frames go out divided by 32768.
import { Engine, MAX_PULL_FRAMES, SampleCrc } from "./engine.js";

const STATUS_EVERY_FRAMES = 4410;   // about ten reports a second

class QuillmereProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.engine = null;
    this.playing = false;
    this.finished = false;                 // stopped or ended: the node may go
    this.endFrames = o.endFrames;          // -1: play on until stopped
    this.digestFrames = o.digestFrames;    // frames that the digest covers
    this.crc = new SampleCrc();
    this.frames = 0;
    this.sinceStatus = 0;
    this.port.onmessage = (event) => {
      if (event.data === "stop") this.finish("stopped");
      // The song's end, once the page's scan has found it.
      else if (event.data.endFrames !== undefined) this.endFrames = event.data.endFrames;
    };
    Engine.create(o.wasm)
      .then((engine) => {
        if (this.finished) return;   // stopped while the engine was being made
        // The page scanned the song already: the audio thread only loads it.
        if (!engine.load(o.song, false) || !engine.start()) throw new Error("the song does not load");
        this.engine = engine;
        this.playing = true;
        this.port.postMessage({ type: "started" });
      })
      .catch((error) => {
        this.finished = true;
        this.port.postMessage({ type: "error", message: String(error && error.message || error) });
      });
  }

  finish(why) {
    this.finished = true;
    if (!this.playing) return;
    this.playing = false;
    this.engine.stop();
    this.report();
    this.port.postMessage({ type: "ended", why });
  }

  report() {
    const s = this.engine.status();
    s.type = "status";
    s.frames = this.frames;
    if (this.frames >= this.digestFrames) s.digest = this.crc.hex();
    this.port.postMessage(s);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    let count = left.length;
    if (!this.playing) {
      left.fill(0);
      right.fill(0);
      return !this.finished;   // false lets the browser release a stopped node and its engine
    }
    if (this.endFrames >= 0 && this.frames + count > this.endFrames) count = Math.max(this.endFrames - this.frames, 0);
    // A render quantum is 128 frames today; larger ones are pulled in pieces the engine allows.
    for (let done = 0; done < count; ) {
      const n = Math.min(count - done, MAX_PULL_FRAMES);
      const pcm = this.engine.render(n);
      if (pcm === null) {
        count = done;
        this.finish("end");
        break;
      }
      for (let i = 0; i < n; i++) {
        left[done + i] = pcm[2 * i] / 32768;
        right[done + i] = pcm[2 * i + 1] / 32768;
      }
      done += n;
    }
    left.fill(0, count);
    right.fill(0, count);
    // The digest is taken from what went to WebAudio: each value times 32768 is the 16-bit sample.
    for (let i = 0; i < count && this.frames + i < this.digestFrames; i++) {
      this.crc.add(left[i] * 32768);
      this.crc.add(right[i] * 32768);
    }
    this.frames += count;
    this.sinceStatus += count;
    if (this.sinceStatus >= STATUS_EVERY_FRAMES) {
      this.sinceStatus = 0;
      this.report();
    }
    if (this.endFrames >= 0 && this.frames >= this.endFrames) this.finish("end");
    return true;
  }
}

registerProcessor("quillmere", QuillmereProcessor);
