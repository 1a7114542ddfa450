#!/usr/bin/env bash
# Windows stage: cross-builds quillmere.exe and xmrender.exe with mingw-w64, checks what they import
# and how big they are, and proves them under Wine:
#   1. xmrender.exe renders the carried song and three builder modules byte for byte like the Linux
#      build's xmrender, and xmdigest.exe renders the whole digest corpus to the recorded digests on
#      every mixing path the processor has (real-world modules only when they could be fetched);
#   2. quillmere.exe in a pseudo-terminal shows the console title and the credits box, then stays
#      silent (Wine has no wave-out device here) until it is stopped;
#   3. quillmere.exe in a console window under Xvfb plays the song's exact frames into a PulseAudio
#      null sink, ignores Escape in another window and ends promptly with exit code 0 on Escape
#      in its own;
#   4. quillmere.exe one.xm (the module player) plays the module to its end and exits 0 by itself;
#      a second run pauses on space (it outlives the module) and ends with code 0 on q.
# Installs nothing. Needs: g++-mingw-w64-x86-64-posix wine wine64 xvfb xdotool python3 pulseaudio
# pulseaudio-utils, and what the Linux build needs (the test build, for the builder modules).
# Usage: tools/ci/windows.sh [LINUX_BUILD_DIR]   (default build-winhost; configured and built here)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
win=$root/build-win
host=$(realpath -m "${1:-$root/build-winhost}")
work=$win/check
EXE_LIMIT=180224  # bytes (176 KiB): the program, song and module player included, stays a small download

fail() { echo "windows.sh: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cross build ($win)"
cmake --preset windows >/dev/null
cmake --build "$win" --target quillmere xmrender xmdigest

step "Linux build for comparison ($host)"
[ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" -G Ninja >/dev/null
cmake --build "$host" --target xmrender xm_corpus

step "imports and sizes"
for exe in "$win/quillmere.exe" "$win/xmrender.exe"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes, imports: $dlls"
  for dll in $dlls; do
    case "$dll" in KERNEL32.DLL|USER32.DLL|WINMM.DLL|MSVCRT.DLL) ;; *) fail "$exe imports $dll" ;; esac
  done
done
size=$(stat -c %s "$win/quillmere.exe")
[ "$size" -le "$EXE_LIMIT" ] || fail "quillmere.exe is $size bytes, over $EXE_LIMIT"

step "Wine prefix"
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8  # Wine writes the console's code page 437 to a terminal in the locale's charset
unset DISPLAY
timeout 180 wineboot -i >/dev/null 2>&1 || fail "wineboot did not finish"

step "render identity"
"$host/tests/support/xm_corpus" render "$work" || fail "writing the builder modules"
cp "$win/xmrender.exe" "$work"/
render_both() {  # name, xmrender arguments (relative to $work)
  local name=$1; shift
  (cd "$work" && timeout 120 "$host/xmrender" "$@" -o "linux-$name.out") || fail "Linux render of $name"
  (cd "$work" && timeout 300 wine xmrender.exe "$@" -o "win-$name.out" </dev/null) || fail "Wine render of $name"
  cmp "$work/linux-$name.out" "$work/win-$name.out" || fail "$name: Windows render differs from Linux"
  # A silent render would prove nothing.
  [ "$(tail -c +45 "$work/linux-$name.out" | tr -d '\0' | head -c 1 | wc -c)" = 1 ] || fail "$name renders silence"
  echo "$name: identical, $(stat -c %s "$work/linux-$name.out") bytes"
}
render_both builtin-60s --builtin --seconds 60
# The whole carried song as the program plays it: past its last order and the ten seconds after.
render_both builtin-whole --builtin --raw --seconds 360
for module in "$work"/*.xm; do
  name=$(basename "$module" .xm)
  render_both "$name" "$name.xm" --seconds 20
done

step "render digests on every mixing path"
# Real-world modules are fetched from Debian's packages; offline, only they are skipped (and named).
tools/bench/fetch-modules.sh "$host/real-modules" || true
mkdir -p "$work/real"
cp "$host"/real-modules/*.xm "$work/real/" 2>/dev/null || true
cp tests/render_digests.txt tests/render_digests_ft2.txt "$win/xmdigest.exe" "$work"/
for set in exact ft2; do
  file=render_digests.txt
  [ "$set" = ft2 ] && file=render_digests_ft2.txt
  for path in scalar sse2 avx2 avx512; do
    (cd "$work" && QUILLMERE_MIX_PATH=$path timeout 900 wine xmdigest.exe --real real --compat $set --check $file \
      </dev/null >"digests-$set-$path.txt" 2>&1) || { cat "$work/digests-$set-$path.txt"; fail "$set digests differ on the $path path"; }
    summary=$(tr -d '\r' <"$work/digests-$set-$path.txt" | tail -n 1)
    case "$summary" in
      *" 0 differ"*"(mixing path $path)") echo "$set, $path: $summary" ;;
      *" 0 differ"*) echo "$set, $path: not on this processor: $summary" ;;
      *) fail "$set digests on the $path path: $summary" ;;
    esac
  done
done
tr -d '\r' <"$work/digests-exact-scalar.txt" | grep '^skipped' || true

step "title and credits box in a pseudo-terminal"
set +e
PULSE_SERVER=unix:$work/no-sound-server timeout 20 script -qec "timeout 8 wine '$win/quillmere.exe'" /dev/null </dev/null >"$work/pty.txt" 2>&1
rc=$?
set -e
# Without a wave-out device the program waits silently for Escape, which a terminal cannot send
# to GetAsyncKeyState: it must still be running when the inner timeout ends it.
[ "$rc" = 124 ] || { cat -v "$work/pty.txt" | head -40; fail "program in the terminal ended by itself (code $rc)"; }
python3 - "$win/quillmere.exe" "$work/pty.txt" <<'EOF' || fail "title or credits box missing from the terminal"
import re, sys
exe = open(sys.argv[1], "rb").read()
shown = open(sys.argv[2], "rb").read().decode("utf-8", "replace")
# The expected text comes from the program itself: the 396-byte box and the NUL-ended title.
top = b"\xc9" + b"\xcd" * 33 + b"\xbb\n"
start = exe.find(top)
assert start >= 0, "no credits box in the program"
box = exe[start:start + 396].decode("cp437")
end = exe.find(b"[press ESC to exit]\0")
assert end >= 0, "no title in the program"
title = exe[exe.rfind(b"\0", 0, end) + 1:end + len(b"[press ESC to exit]")].decode("cp437")
titles = re.findall(r"\x1b\]0;([^\x07]*)\x07", shown)
text = re.sub(r"\x1b\][^\x07]*\x07|\x1b\[[0-9;?]*[A-Za-z]", "", shown).replace("\r", "")
if title not in titles:
    sys.exit("title %r not set; titles seen: %r" % (title, titles))
if box not in text:
    sys.exit("credits box not shown; terminal text:\n" + text[:2000])
print("title %r and the %d-line box shown" % (title, box.count("\n")))
EOF

step "playing under Xvfb into a PulseAudio null sink; Escape in another window, then in its own"
timeout 30 wineserver -k || true  # the terminal run's Wine session has no display; start a new one
pulse=$work/pulse
mkdir -p "$pulse"
export PULSE_SERVER=unix:$pulse/native
pulse_env=(env HOME="$pulse" XDG_RUNTIME_DIR="$pulse")
cleanup() {
  WINEPREFIX=$win/wineprefix timeout 30 wineserver -k 2>/dev/null || true
  [ -n "${recorder:-}" ] && kill "$recorder" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  "${pulse_env[@]}" timeout 10 pulseaudio --kill 2>/dev/null || true
}
trap cleanup EXIT
# A private sound server whose sink takes our format as it is, so what Wine plays can be recorded.
"${pulse_env[@]}" timeout 20 pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
  -L "module-null-sink sink_name=quillnull rate=44100 format=s16le channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
  --log-target="file:$pulse/log.txt" || fail "PulseAudio did not start"
parec -d quillnull.monitor --format=s16le --rate=44100 --channels=2 --raw >"$work/heard.raw" &
recorder=$!
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
running() { kill -0 "$1" 2>/dev/null; }
timeout 90 wineconsole "$win/quillmere.exe" </dev/null >"$work/console.log" 2>&1 &
program=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'Quillmere.*press ESC to exit' | head -n 1) ||
  fail "no console window with the program's title"
sleep 8  # past the first pass over the looping buffer, so refilled blocks are heard too
# A second window in front: Escape there must not end the program.
timeout 60 wine notepad </dev/null >/dev/null 2>&1 &
other=$!
notepad=$(timeout 30 xdotool search --sync --onlyvisible --name 'Notepad' | head -n 1) || fail "no second window"
xdotool windowfocus --sync "$notepad"
sleep 0.5
xdotool key --window "$notepad" Escape
sleep 1
running "$program" || fail "Escape in another window ended the program"
# Closing it brings the console window back to the front; Escape there ends the program.
xdotool key --window "$notepad" alt+F4
for _ in $(seq 50); do running "$other" || break; sleep 0.1; done
running "$other" && fail "the second window did not close"
sleep 0.5
running "$program" || fail "program ended before Escape in its own window"
sent=$(date +%s%N)
xdotool key --window "$window" Escape
for _ in $(seq 50); do running "$program" || break; sleep 0.1; done
running "$program" && fail "program still running 5 s after Escape in its own window"
set +e
wait "$program"
rc=$?
set -e
elapsed=$(( ($(date +%s%N) - sent) / 1000000 ))
[ "$rc" = 0 ] || fail "exit code $rc after Escape"
echo "ended with code 0, ${elapsed} ms after Escape"
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
recorder=
(cd "$work" && "$host/xmrender" --builtin --seconds 30 --raw -o expected.raw)
python3 - "$work/expected.raw" "$work/heard.raw" <<'EOF' || fail "the sound heard is not the song's frames"
import sys
expected = open(sys.argv[1], "rb").read()
heard = open(sys.argv[2], "rb").read()
BLOCK = 884 * 4
# The device may drop or insert a few frames while it starts, so look for each block's middle
# in order rather than for one unbroken run. Blocks from 100 on were refilled by the output thread.
found, audible, at = [], [], 0
for k in range(len(expected) // BLOCK):
    piece = expected[k * BLOCK + 1024:k * BLOCK + 1024 + 512]
    if piece.count(0) == len(piece):
        continue
    audible.append(k)
    p = heard.find(piece, at)
    if p >= 0:
        found.append(k)
        at = p + len(piece)
last = found[-1] if found else -1
due = sum(1 for k in audible if k <= last)
refilled = sum(1 for k in found if k >= 100)
print("heard %d of the %d blocks up to block %d, %d of them refilled" % (len(found), due, last, refilled))
# A loaded machine makes the sound server skip now and then; most blocks must still come through.
if len(found) < 0.8 * due or refilled < 200:
    sys.exit("too few of the song's blocks were heard")
EOF
step "the module player: a module plays to its end by itself; then space pauses and q quits"
python3 "$root/tests/e2e/player_modules.py" "$work/player"
cp "$work/player/one.xm" "$work/"
started=$(date +%s%N)
set +e
(cd "$work" && timeout 60 wineconsole "$win/quillmere.exe" one.xm </dev/null >"$work/player.log" 2>&1)
rc=$?
set -e
took=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$rc" = 0 ] || { cat "$work/player.log"; fail "the player ended with code $rc"; }
# one.xm lasts 3.84 s; Wine's start and the device's two seconds of buffer come on top.
[ "$took" -ge 3800 ] && [ "$took" -le 30000 ] || fail "the player took $took ms for a module of 3.84 s"
echo "one.xm played to its end: exit 0 after $took ms"
(cd "$work" && timeout 90 wineconsole "$win/quillmere.exe" one.xm </dev/null >"$work/player-keys.log" 2>&1) &
program=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '"E2E one" \[press ESC to exit\]' | head -n 1) ||
  fail "no console window with the module's title"
sleep 1
xdotool key --window "$window" space
sleep 8  # twice the module's length: paused, it must still be there
running "$program" || fail "space did not pause the player: it ended"
xdotool key --window "$window" q
for _ in $(seq 50); do running "$program" || break; sleep 0.1; done
running "$program" && fail "the player still runs 5 s after q"
set +e
wait "$program"
rc=$?
set -e
[ "$rc" = 0 ] || fail "exit code $rc after space and q"
echo "space paused the player and q ended it with code 0"

echo "windows.sh: all Windows checks passed"
