#!/usr/bin/env bash
# Fails when an #include points up the stack of layers:
#   app, tools, web -> playback -> player -> mixer -> song -> platform
# The public header (quillmere/quillmere.h) only declares; any layer may include it.
# Usage: tools/ci/layers.sh   (from anywhere; reads the tree, builds nothing)
set -euo pipefail
cd "$(dirname "$0")/../.."

rank() {
  case "$1" in
    platform) echo 0 ;; song) echo 1 ;; mixer) echo 2 ;; player) echo 3 ;; playback) echo 4 ;;
    app | tools | web) echo 5 ;; *) echo "" ;;
  esac
}

bad=0
while IFS= read -r file; do
  layer=${file%%/*}
  own=$(rank "$layer")
  [ -n "$own" ] || continue
  while IFS=: read -r line target; do
    to=${target%%/*}
    theirs=$(rank "$to")
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "layers.sh: $file:$line includes $target, a layer above $layer" >&2
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(git ls-files --cached --others --exclude-standard -- 'platform/*' 'song/*' 'mixer/*' 'player/*' 'playback/*' 'app/*' 'tools/*' 'web/*' |
         grep -E '\.(cpp|h|c)$')
[ "$bad" = 0 ] && echo "layers.sh: every include points down the stack"
exit "$bad"
