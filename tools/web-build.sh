#!/usr/bin/env bash
# Builds the web page and xmrender for Node with Debian's emscripten, into build-web/:
#   index.html, style.css, app.js   the page (static files)
#   worklet.js, scan.js, engine.js  the audio worklet, the duration scan, the engine's wrapper
#   quillmere.wasm                  the engine, the carried song inside
#   xmrender.js                     xmrender for Node: node build-web/xmrender.js
# Serve the page with: python3 -m http.server -d build-web
# Installs what it needs. The CMake tree is build-em/.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE_LIMIT=256000   # bytes after gzip: page, engine and song together stay a small download

bash tools/ci/install-deps.sh web
# Debian's emscripten optimizer needs Debian's acorn module; a node from elsewhere does not look there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cmake --preset web >/dev/null
cmake --build --preset web -j2

out=build-web
rm -rf "$out"
mkdir -p "$out"
cp web/index.html web/app.js web/engine.js web/worklet.js web/scan.js web/style.css "$out"/
cp build-em/quillweb.wasm "$out"/quillmere.wasm
cp build-em/xmrender.js "$out"/xmrender.js

page=(index.html app.js engine.js worklet.js scan.js style.css quillmere.wasm)
total=0
for f in "${page[@]}"; do
  total=$((total + $(gzip -9c "$out/$f" | wc -c)))
done
echo "web-build: page, engine and song: $total bytes after gzip (limit $SIZE_LIMIT)"
[ "$total" -le "$SIZE_LIMIT" ] || { echo "web-build: the page is over $SIZE_LIMIT bytes after gzip" >&2; exit 1; }
echo "web-build: done; serve it with: python3 -m http.server -d $out"
