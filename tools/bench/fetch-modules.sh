#!/usr/bin/env bash
# Fetches the real-world XM modules of the benchmark and the digest corpus from Debian packages
# (apt-get download; nothing is installed) into DIR (default build/real-modules). They are not
# committed. Offline, it says so and exits 0: the digest test then skips only these modules.
# Usage: tools/bench/fetch-modules.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(realpath -m "${1:-build/real-modules}")
mkdir -p "$dir"

# name  package  path inside the package: 4 to 32 channels, both pitch scales, ping-pong loops, envelopes.
MODULES="
satisfy   njam-data            usr/share/games/njam/data/satisfy.xm
2force    gemdropx             usr/share/games/gemdropx/sounds/2force.xm
hr_suds   gemdropx             usr/share/games/gemdropx/sounds/hr_suds.xm
heroes02  heroes-sound-tracks  usr/share/games/heroes/mod/heroes02.xm
heroes06  heroes-sound-tracks  usr/share/games/heroes/mod/heroes06.xm
song4     rafkill-data         usr/share/games/rafkill/music/song4.xm
song2     rafkill-data         usr/share/games/rafkill/music/song2.xm
lg-criti  criticalmass-data    usr/share/games/criticalmass/lg-criti.xm
"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=0
while read -r name package path; do
  [ -n "$name" ] || continue
  [ -s "$dir/$name.xm" ] && continue
  if [ ! -d "$work/$package" ]; then
    if ! (cd "$work" && apt-get download "$package" >/dev/null 2>&1); then
      echo "fetch-modules.sh: cannot download $package (offline?): $name skipped" >&2
      missing=$((missing + 1)); continue
    fi
    dpkg-deb -x "$work/${package}"_*.deb "$work/$package"
  fi
  if [ -f "$work/$package/$path" ]; then cp "$work/$package/$path" "$dir/$name.xm"
  else echo "fetch-modules.sh: $package has no $path: $name skipped" >&2; missing=$((missing + 1)); fi
done <<<"$MODULES"
echo "fetch-modules.sh: $(ls "$dir"/*.xm 2>/dev/null | wc -l) modules in $dir, $missing missing"
