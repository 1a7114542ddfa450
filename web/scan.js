// A worker that scans songs for their duration, which takes the sequencer through the whole song:
// long enough (a good part of a second for five minutes of music) to keep it off the page's thread.
import { Engine } from "./engine.js";

let engine = null;

onmessage = async (event) => {
  const { id, wasm, bytes } = event.data;
  try {
    if (engine === null) engine = await Engine.create(wasm);
    const ok = engine.load(bytes);
    postMessage({ id, facts: ok ? engine.facts() : null });
  } catch (error) {
    postMessage({ id, facts: null, message: String(error && error.message || error) });
  }
};
