#!/usr/bin/env bash
# End-to-end runs of the module player (quillmere FILE.xm ...) with modules written by
# tests/e2e/player_modules.py, in a pseudo-terminal of our own (tests/e2e/ptyrun.cpp):
#  1. two modules play in turn and the program exits 0 by itself: the WAV holds exactly what
#     xmrender renders for each, back to back, each for its computed duration (xmrender --info)
#     and at most two seconds more (the time the player takes to notice the end, at 20 times speed);
#  2. a damaged file between them: its line on stderr, the others play, exit code 2;
#  3. keys at real time on a module where only channel 1 sounds: Right goes to the next order at
#     once (the status line shows it), space pauses (the status says so and the WAV stops growing)
#     and resumes, 1 mutes channel 1 (the WAV goes silent), q quits at once, with the window title
#     set and the terminal restored;
#  4. without a terminal: the header once per file, no escape sequences, no status lines.
# Usage: tools/ci/player_e2e.sh [BUILD_DIR]   (default: build, with the tests configured). Needs python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cmake --build "$build" --target quillmere xmrender ptyrun xm_corpus >/dev/null
program="$build/quillmere"
render="$build/xmrender"
ptyrun="$build/tests/ptyrun"
scale="${QUILLMERE_E2E_SCALE:-20}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/e2e/player_modules.py" "$work"
export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QUILLMERE_AUDIO QUILLMERE_TIME_SCALE

fail() { echo "player_e2e: $*" >&2; exit 1; }
frames_of() { "$render" --info "$1" | sed -n 's/^duration_frames: //p'; }

# check_sequence WAV MODULE...: the WAV is each module's render, one after another, each from its
# start for at least its duration and at most SLACK frames more.
check_sequence() {
    local wav=$1; shift
    local args=()
    for module in "$@"; do
        local frames
        frames=$(frames_of "$module")
        "$render" --raw --seconds $(( frames / 44100 + 5 )) -o "$module.raw" "$module" || fail "xmrender $module"
        args+=("$module.raw" "$frames")
    done
    python3 - "$wav" "${args[@]}" <<'PY'
import sys
SLACK = 88200   # two seconds of song time: the polls of the player and the output thread, run 20 times faster
wav = open(sys.argv[1], "rb").read()
data = wav[44:]
pairs = [(open(sys.argv[i], "rb").read(), int(sys.argv[i + 1])) for i in range(2, len(sys.argv), 2)]
at = 0
for n, (render, duration) in enumerate(pairs):
    last = n == len(pairs) - 1
    # The longest stretch from `at` that equals the render.
    same = 0
    step = 1 << 20
    while step >= 4:
        if data[at:at + same + step] == render[:same + step][:len(data) - at] and same + step <= len(data) - at:
            same += step
        else:
            step //= 2
    same //= 4
    if last:
        if at + same * 4 != len(data):
            sys.exit("module %d: the WAV differs from its render after %d frames" % (n + 1, same))
        ends = [same]
    else:
        # The next module begins where this one stops; both may be silent around there.
        nxt = pairs[n + 1][0]
        ends = [b for b in range(duration, same + 1) if data[at + b * 4:at + b * 4 + 8192] == nxt[:8192][:len(data) - at - b * 4]]
        if not ends:
            sys.exit("module %d: equal to its render for %d frames, then not followed by module %d" % (n + 1, same, n + 2))
    played = ends[0]
    print("module %d: %d frames exactly as rendered, duration %d" % (n + 1, played, duration))
    if played < duration or played > duration + SLACK:
        sys.exit("module %d played %d frames, not %d to %d" % (n + 1, played, duration, duration + SLACK))
    at += played * 4
print("the WAV is the renders back to back")
PY
}

echo "== run 1: two modules in turn, to their ends"
QUILLMERE_AUDIO="wav:$work/two.wav" QUILLMERE_TIME_SCALE="$scale" "$ptyrun" --timeout 60000 \
    --expect-terminal-restored --wait-for "Module: E2E one" --wait-for "Module: E2E two" \
    -- "$program" "$work/one.xm" "$work/two.xm" || fail "run 1 failed"
check_sequence "$work/two.wav" "$work/one.xm" "$work/two.xm" || fail "run 1: the WAV is not the two renders"

echo "== run 2: a damaged file between them"
QUILLMERE_AUDIO="wav:$work/damaged.wav" QUILLMERE_TIME_SCALE="$scale" "$ptyrun" --timeout 60000 \
    --log "$work/damaged.log" --expect-exit 2 --wait-for "Module: E2E one" \
    --wait-for "damaged.xm: a damaged XM module" --wait-for "Module: E2E two" \
    -- "$program" "$work/one.xm" "$work/damaged.xm" "$work/two.xm" || fail "run 2 failed"
check_sequence "$work/damaged.wav" "$work/one.xm" "$work/two.xm" || fail "run 2: the WAV is not the two renders"

echo "== run 3: keys at real time"
title=$'\e]2;"E2E solo" [press ESC to exit]\a'
QUILLMERE_AUDIO="wav:$work/keys.wav" "$ptyrun" --timeout 60000 --log "$work/keys.log" \
    --expect-terminal-restored --wait-for "$title" --wait-for "Ord 00/04" --sleep 300 \
    --send '\e[C' --within 700 --wait-for "Ord 01/04" \
    --send ' ' --within 700 --wait-for "PAUSED" --sleep 200 --expect-file-stable "$work/keys.wav" 1000 \
    --send ' ' --expect-file-growing "$work/keys.wav" 1000 \
    --send 'x\e[A\eOP\e[15~' --sleep 300 --expect-running \
    --send '1' --sleep 600 --print-size "$work/keys.wav" --sleep 1500 \
    --send 'q' --expect-exit-within 1000 \
    -- "$program" "$work/solo.xm" > "$work/keys.out" || fail "run 3 failed: $(cat "$work/keys.out")"
cat "$work/keys.out"
muted_at=$(sed -n "s|^size $work/keys.wav ||p" "$work/keys.out")
python3 - "$work/keys.wav" "$muted_at" <<'PY' || fail "run 3: channel 1 was not silent after 1"
import sys
data = open(sys.argv[1], "rb").read()
at = int(sys.argv[2])
before, after = data[44:at], data[at:]
if before.count(0) == len(before):
    sys.exit("nothing was heard before the mute")
if len(after) < 4 * 44100:
    sys.exit("too little was recorded after the mute: %d bytes" % len(after))
if after.count(0) != len(after):
    sys.exit("sound after the mute")
print("sound before the mute, %d frames of silence after it" % (len(after) // 4))
PY

echo "== run 4: without a terminal"
QUILLMERE_AUDIO=null QUILLMERE_TIME_SCALE="$scale" "$program" "$work/one.xm" "$work/two.xm" \
    > "$work/plain.out" 2> "$work/plain.err" < /dev/null || fail "run 4 ended with an error: $(cat "$work/plain.err")"
[[ $(grep -c '^Module: E2E' "$work/plain.out") -eq 2 ]] || fail "run 4: not one header per file"
grep -q $'\e' "$work/plain.out" && fail "run 4: escape sequences without a terminal"
grep -q 'Ord ' "$work/plain.out" && fail "run 4: a status line without a terminal"
[[ -s "$work/plain.err" ]] && fail "run 4: unexpected errors: $(cat "$work/plain.err")"
echo "player_e2e: all runs passed"
