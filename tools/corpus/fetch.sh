#!/usr/bin/env bash
# Brings the real-world modules listed in ../shared/corpus/FORMAT.tsv (beside the clone) from their
# Debian packages into DIR (default build/corpus/FORMAT): apt-get download, unpacked in a scratch
# folder, nothing installed. Each file is checked against the listed size. Other people's music: it
# stays in the build folder and is never committed. Offline or without the list it says so and
# exits 0, so callers skip rather than fail.
# Usage: tools/corpus/fetch.sh FORMAT [DIR]     (FORMAT: xm, mod or s3m)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
format="${1:?usage: fetch.sh FORMAT [DIR]}"
list="$root/../shared/corpus/$format.tsv"
dir=$(realpath -m "${2:-$root/build/corpus/$format}")
if [ ! -f "$list" ]; then
    echo "fetch.sh: no list at $list; nothing fetched"
    exit 0
fi
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have=0 missing=0
while IFS=$'\t' read -r name package path size; do
    [ -n "$name" ] || continue
    target="$dir/$name"
    if [ -f "$target" ] && [ "$(stat -c %s "$target")" = "$size" ]; then
        have=$((have + 1)); continue
    fi
    if [ ! -d "$work/$package" ]; then
        if ! (cd "$work" && apt-get download "$package" >/dev/null 2>&1); then
            echo "fetch.sh: cannot download $package (offline, or run apt-get update): $name skipped" >&2
            missing=$((missing + 1)); continue
        fi
        mkdir -p "$work/$package"
        dpkg-deb -x "$work/${package}"_*.deb "$work/$package"
    fi
    source_file="$work/$package/${path#/}"
    if [ ! -f "$source_file" ]; then
        echo "fetch.sh: $package has no $path: $name skipped" >&2
        missing=$((missing + 1)); continue
    fi
    got=$(stat -c %s "$source_file")
    if [ "$got" != "$size" ]; then
        echo "fetch.sh: $name is $got bytes, the list says $size: skipped" >&2
        missing=$((missing + 1)); continue
    fi
    cp "$source_file" "$target"
    have=$((have + 1))
done <"$list"
echo "fetch.sh: $have $format modules in $dir, $missing missing"
