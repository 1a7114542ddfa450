#!/usr/bin/env bash
# Web stage: builds the web package, the page and xmrender for Node (tools/web-build.sh), then
# proves them:
#   1. node build-web/xmrender.js renders the carried song (the first minute as WAV, the whole song
#      as raw), the builder's render corpus and its fuzz seed modules byte for byte like the native
#      xmrender, and fails like it;
#   2. the package's engine under Node: pulls of uneven sizes, seeks, subsongs, mute masks and
#      repeats give the native frames (xmrender, and player_frames for the player object), and
#      the duration scan ends where the native render goes back (tests/web/engine_test.mjs);
#   3. the package: `npm pack`, installed from the tarball into a folder of its own without the
#      network, imported by a plain module script in headless chromium: the frames of a play, a
#      seek, an order seek, a mute, a pause, a subsong and a repeat against the native ones, the
#      end event, a damaged file refused while the song plays on (tests/web/package_test.mjs);
#   4. the page in Debian's chromium, headless and driven by puppeteer-core: title and credits box,
#      the digest of its first 250 blocks against the native render's, the pattern view on the
#      heard row, the seek bar, keys, muting by a click, a damaged file refused while the song
#      plays on, dropped and opened modules, subsongs, no console error (tests/web/page_test.mjs).
# Installs nothing (tools/ci/install-deps.sh test does). The screenshots (the page playing, the
# pattern view) go to $QM_WEB_SCREENSHOTS (default build-web-check/; docs/ holds the ones made so).
# Usage: tools/ci/web.sh [NATIVE_BUILD_DIR]   (default build-webhost; configured and built here)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
host=$(realpath -m "${1:-$root/build-webhost}")
work=$root/build-web-check
screenshots=$(realpath -m "${QM_WEB_SCREENSHOTS:-$work}")

fail() { echo "web.sh: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "web build"
bash tools/web-build.sh

step "native build for comparison ($host)"
[ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" -G Ninja >/dev/null
cmake --build "$host" --target quillmere xmrender xm_corpus player_frames
player_frames=$host/tests/support/player_frames
rm -rf "$work" && mkdir -p "$work"
"$host/tests/support/xm_corpus" render "$work" || fail "writing the builder modules"
"$host/tests/support/xm_corpus" web "$work" || fail "writing the web modules"
mkdir -p "$work/seeds"
"$host/tests/support/xm_corpus" seeds "$work/seeds" || fail "writing the fuzz seed modules"

step "xmrender.js against xmrender"
xmrender_js=$root/build-web/xmrender.js
render_both() {  # name, xmrender arguments (relative to $work)
  local name=$1; shift
  (cd "$work" && timeout 120 "$host/xmrender" "$@" -o "native-$name.out") || fail "native render of $name"
  (cd "$work" && timeout 300 node "$xmrender_js" "$@" -o "node-$name.out" </dev/null) || fail "Node render of $name"
  cmp "$work/native-$name.out" "$work/node-$name.out" || fail "$name: the Node render differs from the native one"
  # A silent render would prove nothing.
  [ "$(tail -c +45 "$work/native-$name.out" | tr -d '\0' | head -c 1 | wc -c)" = 1 ] || fail "$name renders silence"
  echo "$name: identical, $(stat -c %s "$work/native-$name.out") bytes"
}
render_both builtin-60s --builtin --seconds 60
# The whole carried song as the program plays it: past its last order and the ten seconds after.
render_both builtin-whole --builtin --raw --seconds 360
for module in "$work"/*.xm; do
  name=$(basename "$module" .xm)
  render_both "$name" "$name.xm" --seconds 20
done
# The fuzz seed modules reach the edges (tempo and speed extremes, loop edges, every channel
# busy); some are silent or refused on purpose, and the Node build must do just the same.
for module in "$work"/seeds/*.xm; do
  name=$(basename "$module" .xm)
  native_rc=0 node_rc=0
  (cd "$work/seeds" && timeout 120 "$host/xmrender" "$name.xm" --raw --seconds 20 -o "native-$name.raw" 2>"native-$name.err") || native_rc=$?
  (cd "$work/seeds" && timeout 300 node "$xmrender_js" "$name.xm" --raw --seconds 20 -o "node-$name.raw" 2>"node-$name.err" </dev/null) || node_rc=$?
  [ "$native_rc" = "$node_rc" ] && cmp -s "$work/seeds/native-$name.err" "$work/seeds/node-$name.err" ||
    fail "seed $name: exit $node_rc under Node, $native_rc native"
  [ "$native_rc" != 0 ] || cmp "$work/seeds/native-$name.raw" "$work/seeds/node-$name.raw" ||
    fail "seed $name: the Node render differs from the native one"
  echo "seed $name: $([ "$native_rc" = 0 ] && echo "identical" || echo "refused by both, exit $native_rc")"
done
# The same orders file, and the same refusal of a file that is not a module.
(cd "$work" && "$host/xmrender" linear.xm --seconds 5 --orders native-orders.txt -o /dev/null)
(cd "$work" && node "$xmrender_js" linear.xm --seconds 5 --orders node-orders.txt -o /dev/null)
cmp "$work/native-orders.txt" "$work/node-orders.txt" || fail "the orders files differ"
head -c 4000 /dev/urandom >"$work/damaged.xm"
set +e
(cd "$work" && node "$xmrender_js" damaged.xm -o damaged.wav 2>"$work/damaged.err")
rc=$?
set -e
[ "$rc" = 2 ] && grep -q '^xmrender: damaged.xm: not a module this library reads' "$work/damaged.err" ||
  fail "a damaged module: exit $rc, $(cat "$work/damaged.err")"
# The same words and exit status for help, version and a wrong option.
for args in --help --version "--blocks x --builtin"; do
  # shellcheck disable=SC2086 # the arguments are meant to split
  native_says=$("$host/xmrender" $args 2>&1; echo "exit $?")
  # shellcheck disable=SC2086
  node_says=$(node "$xmrender_js" $args 2>&1; echo "exit $?")
  [ "$native_says" = "$node_says" ] || fail "xmrender $args: Node says '$node_says', native '$native_says'"
done
echo "orders file identical; a damaged module fails with exit 2 and one line; same help, version and option error"

step "the package's engine under Node: uneven pulls, seeks, subsongs, mutes, repeats and the duration scan"
timeout 300 node tests/web/engine_test.mjs "$root/build-web/quillmere/quillmere.wasm" "$host/xmrender" "$player_frames" \
  "$work/damaged.xm" "$work/subsongs.xm" "$work"/amiga.xm "$work"/linear.xm "$work"/loud.xm --seeds "$work"/seeds/*.xm ||
  fail "the package's engine"

# A static server for a folder, on a free port; its address in $served.
servers=()
trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
serve() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory "$1" "$port" >"$work/server-$port.log" 2>&1 &
  servers+=($!)
  served=http://127.0.0.1:$port/
  for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('$served')" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "the server for $1 does not answer"
}

step "the package: npm pack, installed offline from the tarball, played by a plain module script"
(cd "$work" && npm pack "$root/build-web/quillmere" --silent >pack.txt) || fail "npm pack"
tarball=$work/$(tail -n 1 "$work/pack.txt")
[ -f "$tarball" ] || fail "npm pack wrote no tarball"
echo "tarball: $(basename "$tarball"): $(tar -tzf "$tarball" | sed 's|^package/||' | sort | tr '\n' ' ')"
site=$work/site
mkdir -p "$site"
echo '{ "name": "quillmere-site", "private": true }' >"$site/package.json"
(cd "$site" && npm install --offline --no-audit --no-fund --loglevel=error "$tarball") || fail "installing the tarball offline"
cp tests/web/package_page.html "$site/index.html"
cp "$work/linear.xm" "$work/subsongs.xm" "$work/damaged.xm" "$site/"
serve "$site"
timeout 300 node tests/web/package_test.mjs "$served" "$site" "$player_frames" "$host/xmrender" ||
  fail "the package in the browser"

step "the page in headless chromium"
crc() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))'; }
builtin_digest=$("$host/xmrender" --builtin --blocks 250 --raw -o - | crc)
module_digest=$("$host/xmrender" "$work/linear.xm" --blocks 250 --raw -o - | crc)
# The expected text comes from the native program itself: the 396-byte box and the NUL-ended title.
"$host/xmrender" "$work/linear.xm" --seconds 60 --orders "$work/linear-orders.txt" -o /dev/null
python3 - "$host/quillmere" "$work" "$builtin_digest" "$module_digest" >"$work/expected.json" <<'EOF'
import json, sys
exe, work, builtin_digest, module_digest = sys.argv[1:]
# The module's length as the page should show it: it ends in the first block whose order is lower
# than the one before (m:ss of that block's start or end).
orders = [int(x) for x in open(work + "/linear-orders.txt").read().split()]
back = next(k for k in range(1, len(orders)) if orders[k] < orders[k - 1])
lengths = sorted({"%d:%02d" % divmod(k * 884 // 44100, 60) for k in (back, back + 1)})
data = open(exe, "rb").read()
top = b"\xc9" + b"\xcd" * 33 + b"\xbb\n"
start = data.find(top)
assert start >= 0, "no credits box in the program"
end = data.find(b"[press ESC to exit]\0")
assert end >= 0, "no title in the program"
title = data[data.rfind(b"\0", 0, end) + 1:end + len(b"[press ESC to exit]")].decode("cp437")
json.dump({
    "title": title,
    "box": data[start:start + 396].decode("cp437"),
    "digest": builtin_digest,
    "damagedPath": work + "/damaged.xm",
    "chosenPath": work + "/amiga.xm",
    "subsongsPath": work + "/subsongs.xm",
    "module": {"name": "linear.xm", "path": work + "/linear.xm", "digest": module_digest, "lengths": lengths},
}, sys.stdout)
EOF
serve "$root/build-web"
mkdir -p "$screenshots"
timeout 300 node tests/web/page_test.mjs "$served" "$work/expected.json" "$screenshots" ||
  fail "the page in the browser"
echo "web.sh: all web checks passed"
