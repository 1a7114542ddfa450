#!/usr/bin/env bash
# Builds the web package, the page and xmrender for Node with Debian's emscripten, into build-web/:
#   index.html, style.css, app.js   the page (static files), the package's first user
#   quillmere/                      the npm package: quillmere.js (the player), worklet.js (the
#                                   audio worklet and the engine's wrapper), quillmere.wasm (the
#                                   engine, the carried song inside), quillmere.d.ts, README.md,
#                                   LICENSE, package.json; `npm pack build-web/quillmere` packs it
#   xmrender.js                     xmrender for Node: node build-web/xmrender.js
# Serve the page with: python3 -m http.server -d build-web
# Installs what it needs. The CMake tree is build-em/.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGE_LIMIT=80000   # bytes after gzip: what a page loads of the package (player, worklet, engine)
PAGE_LIMIT=96000      # bytes after gzip: the whole page, the package included

bash tools/ci/install-deps.sh web
# Debian's emscripten optimizer needs Debian's acorn module; a node from elsewhere does not look there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cmake --preset web >/dev/null
cmake --build --preset web -j2

out=build-web
rm -rf "$out"
mkdir -p "$out/quillmere"
cp web/index.html web/app.js web/style.css "$out"/
cp web/package/package.json web/package/quillmere.js web/package/quillmere.d.ts web/package/worklet.js \
  web/package/README.md LICENSE "$out/quillmere/"
cp build-em/quillweb.wasm "$out/quillmere/quillmere.wasm"
cp build-em/xmrender.js "$out"/xmrender.js

# The package's version is the library's.
version=$(sed -n 's/^project(quillmere VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "\"version\": \"$version\"" "$out/quillmere/package.json" ||
  { echo "web-build: web/package/package.json is not at the library's version $version" >&2; exit 1; }
grep -q "VERSION = \"$version\"" "$out/quillmere/quillmere.js" ||
  { echo "web-build: quillmere.js's VERSION is not the library's $version" >&2; exit 1; }

gz() { gzip -9c "$1" | wc -c; }
package=0
for f in quillmere.js worklet.js quillmere.wasm; do package=$((package + $(gz "$out/quillmere/$f"))); done
page=$package
for f in index.html app.js style.css; do page=$((page + $(gz "$out/$f"))); done
echo "web-build: the package as a page loads it: $package bytes after gzip (limit $PACKAGE_LIMIT)"
echo "web-build: the page with it: $page bytes after gzip (limit $PAGE_LIMIT)"
[ "$package" -le "$PACKAGE_LIMIT" ] || { echo "web-build: the package is over $PACKAGE_LIMIT bytes after gzip" >&2; exit 1; }
[ "$page" -le "$PAGE_LIMIT" ] || { echo "web-build: the page is over $PAGE_LIMIT bytes after gzip" >&2; exit 1; }
echo "web-build: done; serve it with: python3 -m http.server -d $out"
