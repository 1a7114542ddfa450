#!/usr/bin/env bash
# End-to-end runs of the whole program in a pseudo-terminal of our own (tests/e2e/ptyrun.cpp):
#  1. it shows the title and the credits box, ignores other keys and an Escape while its terminal
#     has lost focus, and ends with code 0 at once on Escape, leaving the terminal as it found it;
#  2. Ctrl+C ends it cleanly too, with code 0 and the terminal restored;
#  3. without a terminal it writes the 396 bytes of the box unchanged and no escape sequence, and
#     SIGTERM ends it with code 0;
#  4. untouched, it plays through the last order, goes on for ten seconds and ends with code 0,
#     and what it played is exactly what xmrender renders for the same frames.
# Usage: tools/ci/program_e2e.sh [BUILD_DIR]   (default: build; a build with the tests configured).
# QUILLMERE_E2E_SCALE sets how many times faster than real time the runs go (default 20).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/quillmere"
render="$build/xmrender"
cmake --build "$build" --target quillmere xmrender ptyrun wavcompare >/dev/null
[[ -x "$program" ]] || { echo "program_e2e: no program at $program" >&2; exit 1; }
[[ -x "$render" ]] || { echo "program_e2e: no xmrender in $build" >&2; exit 1; }
scale="${QUILLMERE_E2E_SCALE:-20}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ptyrun="$build/tests/ptyrun"
wavcompare="$build/tests/wavcompare"

# A UTF-8 terminal that understands escape sequences, as a person's would be.
export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QUILLMERE_AUDIO QUILLMERE_TIME_SCALE

title=$'\e]2;" Quillmere " by Moravel [press ESC to exit]\a'
rule() { local line="$1" i; for ((i = 0; i < 33; i++)); do line+="$2"; done; printf '%s%s\r\n' "$line" "$3"; }
box="$(rule '╔' '═' '╗'
       printf '║           "QUILLMERE"           ║\r\n'
       rule '║' '─' '║'
       printf '║ Music : Moravel                 ║\r\n'
       printf '║ Code  : Kestrin/Vantrel         ║\r\n'
       rule '╠' '═' '╣'
       printf '║ Visit : quillmere.example.org   ║\r\n'
       printf '║       : moravel.example.net     ║\r\n'
       rule '║' '─' '║'
       printf '║  Greetings to all our Friends!  ║\r\n'
       rule '╚' '═' '╝'; printf x)"
box="${box%x}"

fail() { echo "program_e2e: $*" >&2; exit 1; }

echo "== run 1: title, box, keys that are not Escape, Escape out of focus, then Escape"
QUILLMERE_AUDIO=null QUILLMERE_TIME_SCALE="$scale" "$ptyrun" --log "$work/escape.log" --timeout 60000 \
    --expect-terminal-restored \
    --wait-for "$title" --wait-for "$box" --sleep 200 \
    --send '\e[A' --sleep 100 --send '\eOP' --sleep 100 --send '\e[15~' --sleep 100 --send '\ex' \
    --sleep 400 --expect-running \
    --send '\e[O' --sleep 100 --send '\e' --sleep 400 --expect-running \
    --send '\e[I' --sleep 100 --send '\e' --expect-exit-within 1500 \
    -- "$program" || fail "run 1 failed; what the terminal showed: $(od -c "$work/escape.log" | tail -20)"
grep -q $'\e\\[?1004h' "$work/escape.log" || fail "run 1: focus reports were never asked for"
grep -q $'\e\\[?1004l' "$work/escape.log" || fail "run 1: focus reports were left on at the end"

echo "== run 2: Ctrl+C"
QUILLMERE_AUDIO=null QUILLMERE_TIME_SCALE="$scale" "$ptyrun" --timeout 60000 --expect-terminal-restored \
    --wait-for "$box" --sleep 200 --send '\x03' --expect-exit-within 1500 -- "$program" || fail "run 2 failed"

echo "== run 3: no terminal; the box goes out as code page 437 bytes; SIGTERM"
printf '%s' "$box" | sed 's/\r$//' | iconv -f UTF-8 -t CP437 > "$work/box.cp437"
[[ $(stat -c %s "$work/box.cp437") -eq 396 ]] || fail "run 3: the expected box is not 396 bytes"
QUILLMERE_AUDIO=null QUILLMERE_TIME_SCALE="$scale" "$program" > "$work/plain.out" < /dev/null &
pid=$!
for ((i = 0; i < 500; i++)); do
    [[ $(stat -c %s "$work/plain.out") -ge 396 ]] && break
    sleep 0.02
done
sleep 0.2
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
(( status == 0 )) || fail "run 3: the program ended with code $status after SIGTERM"
cmp "$work/plain.out" "$work/box.cp437" || fail "run 3: the output is not the 396 bytes of the box"

echo "== run 4: no Escape; the song plays through its last order and ten seconds more"
QUILLMERE_AUDIO="wav:$work/played.wav" QUILLMERE_TIME_SCALE="$scale" "$ptyrun" --timeout 600000 \
    --expect-terminal-restored --wait-for "$box" -- "$program" || fail "run 4 failed"
[[ -s "$work/played.wav" ]] || fail "run 4 recorded no WAV"
bytes=$(stat -c %s "$work/played.wav")
blocks=$(( (bytes / 4 + 883) / 884 + 2 ))
"$render" --builtin --blocks "$blocks" --raw --orders "$work/orders.txt" -o "$work/render.raw" \
    || fail "xmrender failed"
frames=$("$wavcompare" "$work/played.wav" "$work/render.raw" | sed -n 's/^frames //p') \
    || fail "run 4: the WAV differs from the render"
[[ -n "$frames" ]] || fail "run 4: the WAV could not be compared"

# The first block whose timing entry is the last order; the program hears it while playing it.
last=$(awk '{ if ($NF == 38) { print NR - 1; exit } }' "$work/orders.txt")
[[ -n "$last" ]] || fail "run 4: the render never reaches order 38 in $blocks blocks"
# The main loop reads the timing entry of the block being played, and while the output thread
# refills the block just left that entry briefly holds the order of the new content, up to 99
# blocks ahead; so the end can be seen that much early (more often the faster the time scale).
least=$(( (last - 99) * 884 + 441000 ))
most=$(( (last + 1) * 884 + 441000 + 3 * 44100 ))  # plus reaction time, with room for a busy machine
echo "played $frames frames; order 38 first in block $last; expected $least..$most"
(( frames >= least )) || fail "run 4 stopped too early: $frames frames, at least $least expected"
(( frames <= most )) || fail "run 4 went on too long: $frames frames, at most $most expected"
echo "program_e2e: all runs passed"
