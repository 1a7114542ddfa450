#!/usr/bin/env bash
# The GStreamer plug-in and the Python module, against the engine's own renders:
#  1. gst-inspect-1.0 finds quillmeredec and the XM type finder (from the build tree);
#  2. filesrc ! decodebin ! filesink writes xmrender's samples, to the song's end, for the carried
#     song and a builder module, and gst-play-1.0 (playbin) plays one to its end;
#  3. the subsong property plays each song of a hand-made module with two; the compat property
#     plays the carried song by the exact set as xmrender --compat exact does;
#     gst_seek_check: flushing accurate seeks give xmrender's frames from the frame sought, the float
#     output is the engine's float frames / 32768, repeats end where the duration says;
#  4. gst-discoverer-1.0 reports the engine's duration (within a block);
#  5. a text file, a module with a broken header, an empty and a cut-off one: an error on the bus
#     (or a warning and the part that is there), never a crash (gst_bus_check);
#  6. `cmake --install` puts the plug-in into GStreamer's plug-in folder of the prefix;
#  7. the Python module: pip install --no-build-isolation into a temporary target, then pytest
#     (bindings/python/tests) against xmrender.
# Usage: tools/ci/gstreamer_python.sh [BUILD_DIR]   (default: build; a build with the tests configured)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "gstreamer_python: $*" >&2; exit 1; }
step() { echo "== $*"; }

cmake --build "$build" --target xmrender quillmere_shared xm_corpus gstquillmere gst_seek_check gst_bus_check >/dev/null ||
  fail "building the plug-in (are libgstreamer1.0-dev and libgstreamer-plugins-base1.0-dev installed?)"

# Only the build's plug-in and GStreamer's own; a fresh registry, so that no stale one hides a change.
export GST_PLUGIN_PATH="$build/bindings/gstreamer/plugins"
export GST_REGISTRY="$work/registry.bin"
xmrender="$build/xmrender"
# Debian's Python, whatever else is first on PATH: its pytest and NumPy are the ones installed.
python=${PYTHON:-/usr/bin/python3}
mkdir "$work/corpus"
"$build/tests/support/xm_corpus" render "$work/corpus" >/dev/null
song="$work/quillmere.xm"
cp "$root/assets/quillmere.xm" "$song"

step "gst-inspect-1.0"
inspect=$(gst-inspect-1.0 quillmeredec) || fail "gst-inspect-1.0 does not find quillmeredec"
grep -q 'Codec/Decoder/Audio' <<<"$inspect" || fail "quillmeredec is not a decoder: $inspect"
grep -q 'audio/x-xm' <<<"$inspect" || fail "quillmeredec does not take audio/x-xm"
[ "$(gst-typefind-1.0 "$song" | sed 's/.* - //')" = audio/x-xm ] || fail "the type finder does not name the song audio/x-xm"
echo "quillmeredec: $(grep -E '^\s+Rank' <<<"$inspect" | xargs); $(gst-typefind-1.0 "$song")"

# frames MODULE: the engine's duration in frames.
frames() { "$xmrender" --info "$1" | sed -n 's/^duration_frames: //p'; }

step "decodebin writes xmrender's samples"
for module in "$song" "$work/corpus/linear.xm"; do
  name=$(basename "$module" .xm)
  total=$(frames "$module")
  seconds=$(( total / 44100 + 2 ))
  "$xmrender" --raw --seconds "$seconds" -o "$work/$name-ref.raw" "$module" 2>/dev/null
  gst-launch-1.0 -q filesrc location="$module" ! decodebin ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! \
    filesink location="$work/$name-gst.raw" || fail "$name: the pipeline failed"
  [ "$(stat -c %s "$work/$name-gst.raw")" = $(( total * 4 )) ] ||
    fail "$name: $(stat -c %s "$work/$name-gst.raw") bytes, not the song's $total frames"
  cmp -n $(( total * 4 )) "$work/$name-gst.raw" "$work/$name-ref.raw" || fail "$name: samples differ from xmrender's"
  [ "$(tr -d '\0' <"$work/$name-gst.raw" | head -c 1 | wc -c)" = 1 ] || fail "$name: silence proves nothing"
  echo "$name.xm: $total frames, xmrender's to the byte"
done
# playbin, as a desktop player uses it; the fake sink so that no sound device is needed.
timeout 60 gst-play-1.0 -q --no-interactive --audiosink="fakesink sync=false" "$work/corpus/linear.xm" >"$work/play.log" 2>&1 ||
  fail "gst-play-1.0 did not play the module: $(cat "$work/play.log")"
if grep -qi 'error' "$work/play.log"; then fail "gst-play-1.0: $(cat "$work/play.log")"; fi
echo "gst-play-1.0 played linear.xm to its end"

# Subsongs: a hand-made module whose order 0 jumps to itself, so that order 1 is a second song.
PYTHONPATH="$root/bindings/python/tests" "$python" -c "
from conftest import xm_file
open('$work/two.xm', 'wb').write(xm_file([0, 1], [[None] * 3 + [[(0x0B, 0), None]], [None] * 8]))"
for subsong in 0 1; do
  gst-launch-1.0 -q filesrc location="$work/two.xm" ! quillmeredec subsong=$subsong ! audio/x-raw,format=S16LE ! \
    filesink location="$work/two-$subsong.raw" || fail "subsong $subsong: the pipeline failed"
done
# At speed 3 and tempo 125 a row is 3 ticks of 882 frames: and tempo 125 are 3 ticks of 882 frames each, per row.
[ "$(stat -c %s "$work/two-0.raw")" = $(( 4 * 3 * 882 * 4 )) ] && [ "$(stat -c %s "$work/two-1.raw")" = $(( 12 * 3 * 882 * 4 )) ] ||
  fail "subsongs: $(stat -c %s "$work/two-0.raw") and $(stat -c %s "$work/two-1.raw") bytes, not 4 and 12 rows"
echo "subsong=0 plays order 0 (4 rows), subsong=1 orders 1 and 0 (12 rows)"

# The compat property: the carried song by the exact set is xmrender --compat exact's, to the end
# (its own length by that set), and not the FT2 set's frames that decodebin gave above.
grep -q 'compat' <<<"$inspect" || fail "quillmeredec has no compat property"
total=$("$xmrender" --info --compat exact "$song" | sed -n 's/^duration_frames: //p')
"$xmrender" --raw --compat exact --seconds $(( total / 44100 + 2 )) -o "$work/exact-ref.raw" "$song" 2>/dev/null
gst-launch-1.0 -q filesrc location="$song" ! quillmeredec compat=exact ! audio/x-raw,format=S16LE ! \
  filesink location="$work/exact-gst.raw" || fail "compat=exact: the pipeline failed"
[ "$(stat -c %s "$work/exact-gst.raw")" = $(( total * 4 )) ] ||
  fail "compat=exact: $(stat -c %s "$work/exact-gst.raw") bytes, not the exact set's $total frames"
cmp -n $(( total * 4 )) "$work/exact-gst.raw" "$work/exact-ref.raw" || fail "compat=exact: samples differ from xmrender --compat exact"
! cmp -s -n 4000000 "$work/exact-gst.raw" "$work/quillmere-gst.raw" || fail "compat=exact plays the FT2 set's frames"
echo "compat=exact: xmrender --compat exact's $total frames to the byte, not the FT2 set's"

step "seeks, float output and repeats"
"$build/bindings/gstreamer/gst_seek_check" "$song" "$work/quillmere-ref.raw"
"$build/bindings/gstreamer/gst_seek_check" "$work/corpus/linear.xm" "$work/linear-ref.raw"

step "gst-discoverer-1.0"
for module in "$song" "$work/corpus/amiga.xm"; do
  total=$(frames "$module")
  out=$(gst-discoverer-1.0 "$module") || fail "gst-discoverer-1.0 failed on $module: $out"
  # Duration: H:MM:SS.nnnnnnnnn
  shown=$(sed -n -E 's/^ *Duration: ([0-9]+):([0-9]+):([0-9.]+)$/\1 \2 \3/p' <<<"$out" | head -1)
  [ -n "$shown" ] || fail "gst-discoverer-1.0 shows no duration for $module: $out"
  read -r h m s <<<"$shown"
  "$python" -c "import sys; h, m, s, total = map(float, sys.argv[1:]); sys.exit(abs((h * 3600 + m * 60 + s) * 44100 - total) > 884)" \
    "$h" "$m" "$s" "$total" ||
    fail "$(basename "$module"): gst-discoverer-1.0 says $h:$m:$s, the engine $total frames"
  grep -q 'Seekable: yes' <<<"$out" || fail "$(basename "$module") is not seekable for gst-discoverer-1.0"
  echo "$(basename "$module"): $h:$m:$s ($total frames in the engine), seekable"
done

step "damaged input"
# run_bad NAME FILE [ELEMENT]: the bus's report, in $work/NAME.log; a crash or a hang fails at once.
run_bad() {
  local name=$1 rc=0
  shift
  timeout 90 "$build/bindings/gstreamer/gst_bus_check" "$@" >"$work/$name.log" 2>&1 || rc=$?
  [ "$rc" -le 1 ] || fail "$name: crashed or hung (status $rc): $(tail -3 "$work/$name.log")"
}
run_bad text "$root/README.md" quillmeredec
grep -q '^error: This is not a module the library reads' "$work/text.log" && grep -q 'not a module this library reads' "$work/text.log" ||
  fail "README.md: no error naming it not a module: $(cat "$work/text.log")"
run_bad text-decodebin "$root/README.md"
[ "$(tail -1 "$work/text-decodebin.log")" = error ] || fail "README.md through decodebin: no error"
# 99 channels in the header (offset 68).
cp "$song" "$work/channels.xm"
printf '\x63\x00' | dd of="$work/channels.xm" bs=1 seek=68 conv=notrunc status=none
run_bad channels "$work/channels.xm"
grep -q '^error: .*more than 32 channels' "$work/channels.log" || fail "99 channels: no error naming them: $(cat "$work/channels.log")"
# Cut off in the patterns: plays what is there, with a warning.
head -c 3000 "$song" >"$work/cut.xm"
run_bad cut "$work/cut.xm"
grep -q '^warning: The module ends early, at byte 3000' "$work/cut.log" && [ "$(tail -1 "$work/cut.log")" = eos ] ||
  fail "a cut-off module: $(cat "$work/cut.log")"
# The header's start and then noise; an empty file.
{ head -c 80 "$song"; head -c 20000 /dev/urandom; } >"$work/noise.xm"
run_bad noise "$work/noise.xm"
: >"$work/empty.xm"
run_bad empty "$work/empty.xm" quillmeredec
grep -q '^error: ' "$work/empty.log" || fail "an empty stream: no error: $(cat "$work/empty.log")"
echo "not a module, 99 channels, empty: errors on the bus; cut off: a warning and what is there; noise: $(tail -1 "$work/noise.log"), no crash"

step "cmake --install puts the plug-in into GStreamer's folder"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component gstreamer >/dev/null
pluginsdir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
installed="$prefix/${pluginsdir#/usr/}/libgstquillmere.so"
[ -f "$installed" ] || fail "no plug-in at $installed: $(cd "$prefix" && find . -type f)"
echo "installed: ${installed#$prefix/}"

step "the Python module"
bash "$root/bindings/python/test.sh" "$build"
