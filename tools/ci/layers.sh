#!/usr/bin/env bash
# Fails when an #include points up the stack of layers, or when a front end reaches past the
# public header:
#   app, tools, web, bindings -> include/quillmere (public) -> playback -> player -> mixer -> song -> platform
# The engine's layers may include their own layer, the layers below and the public header
# (quillmere/quillmere.h only declares). A front end (app, tools, web, bindings) includes only the
# public headers (quillmere/...), files of its own directory and, for the console programs (app and
# tools/xmrender), platform/; nothing of song, mixer, player or playback.
# Usage: tools/ci/layers.sh [DIR ...]   (from anywhere; reads the tree, builds nothing; with
#        directories, only the files below them are checked)
set -euo pipefail
cd "$(dirname "$0")/../.."

rank() {
  case "$1" in
    platform) echo 0 ;; song) echo 1 ;; mixer) echo 2 ;; player) echo 3 ;; playback) echo 4 ;;
    app | tools | web | bindings) echo 5 ;; *) echo "" ;;
  esac
}

# Whether front-end file $1 may include $2 (a path as the #include names it).
front_end_may_include() {
  local file=$1 target=$2 own=${1%%/*}
  case "$target" in
    quillmere/*) return 0 ;;
    */*) ;;
    *) return 0 ;;   # beside the file itself
  esac
  [ "${target%%/*}" = "$own" ] && return 0
  if [ "${target%%/*}" = platform ]; then
    case "$file" in app/* | tools/xmrender/*) return 0 ;; esac
  fi
  return 1
}

# The project's includes of a file, one "line:path" each: every quoted one, and the bracketed ones
# that name a directory of the tree or the public header.
includes_of() {
  {
    grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" | sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/'
    grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(quillmere|platform|song|mixer|player|playback|app|tools|web|bindings)/' "$1" |
      sed -E 's/^([0-9]+):[^<]*<([^>]*)>.*/\1:\2/'
  } || true
}

bad=0
scope=("$@")
[ ${#scope[@]} -gt 0 ] || scope=(platform song mixer player playback app tools web bindings)
while IFS= read -r file; do
  layer=${file%%/*}
  own=$(rank "$layer")
  [ -n "$own" ] || continue
  while IFS=: read -r line target; do
    [ -n "$target" ] || continue
    if [ "$own" = 5 ]; then
      if ! front_end_may_include "$file" "$target"; then
        echo "layers.sh: $file:$line includes $target: a front end includes only quillmere/, its own files$(
          case "$file" in app/* | tools/xmrender/*) echo " and platform/" ;; esac)" >&2
        bad=1
      fi
      continue
    fi
    to=${target%%/*}
    theirs=$(rank "$to")
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "layers.sh: $file:$line includes $target, a layer above $layer" >&2
      bad=1
    fi
  done < <(includes_of "$file")
done < <(git ls-files --cached --others --exclude-standard -- "${scope[@]/%//*}" | grep -E '\.(cpp|h|c)$')
[ "$bad" = 0 ] && echo "layers.sh: every include points down the stack; front ends use the public header"
exit "$bad"
