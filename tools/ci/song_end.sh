# Shared by the stages that let the carried song play to its end (sourced, not run).
#
# check_song_end WAV XMRENDER WAVCOMPARE WORK: the WAV recorded by the wav: device must equal
# `xmrender --builtin` frame for frame, and must have stopped at the right time: ten seconds after
# the block where the last order (38) is first heard, give or take what the main loop may see early
# and a busy machine's reaction time. Prints what it found; returns non-zero with one line on stderr.
check_song_end() {
  local wav=$1 render=$2 wavcompare=$3 work=$4
  [[ -s "$wav" ]] || { echo "no WAV was recorded" >&2; return 1; }
  local bytes blocks frames last least most
  bytes=$(stat -c %s "$wav")
  blocks=$(( (bytes / 4 + 883) / 884 + 2 ))
  "$render" --builtin --blocks "$blocks" --raw --orders "$work/orders.txt" -o "$work/render.raw" \
    || { echo "xmrender failed" >&2; return 1; }
  frames=$("$wavcompare" "$wav" "$work/render.raw" | sed -n 's/^frames //p') \
    || { echo "the WAV differs from the render" >&2; return 1; }
  [[ -n "$frames" ]] || { echo "the WAV could not be compared" >&2; return 1; }
  last=$(awk '{ if ($NF == 38) { print NR - 1; exit } }' "$work/orders.txt")
  [[ -n "$last" ]] || { echo "the render never reaches order 38 in $blocks blocks" >&2; return 1; }
  # The main loop reads the timing entry of the block being played, and while the output thread
  # refills the block just left that entry briefly holds the order of the new content, up to 99
  # blocks ahead; so the end can be seen that much early.
  least=$(( (last - 99) * 884 + 441000 ))
  most=$(( (last + 1) * 884 + 441000 + 3 * 44100 ))
  echo "played $frames frames, equal to the render; order 38 first in block $last; expected $least..$most"
  (( frames >= least )) || { echo "stopped too early: $frames frames, at least $least expected" >&2; return 1; }
  (( frames <= most )) || { echo "went on too long: $frames frames, at most $most expected" >&2; return 1; }
}
