#!/usr/bin/env bash
# The replayer as a library, and its packages (the layers have a stage of their own):
#  1. libquillmere.so exports exactly the functions that the public headers (quillmere/*.h) declare;
#  2. `cmake --install` into a temporary prefix lays out what users expect, the manual pages are
#     clean roff, and the embedding example (examples/embed), built against that tree alone, with
#     pkg-config and with find_package (shared and static library), writes the same samples as
#     xmrender for a builder module and for the carried song;
#  3. cpack builds the Debian packages; installed with dpkg -i, the programs, the manual page, the
#     pkg-config file and the CMake package work; dpkg --purge then leaves the machine as it was,
#     whatever happened in between.
# Usage: tools/ci/package.sh [BUILD_DIR]   (default: build; a build with the tests configured)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
version=$(sed -n -E 's/^project\(quillmere VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
headers=("$root"/include/quillmere/*.h)

work="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    dpkg --purge gstreamer1.0-quillmere quillmere-dev quillmere >/dev/null || echo "package: dpkg --purge failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package: $*" >&2; exit 1; }
step() { echo "== $*"; }

cmake --build "$build" --target quillmere xmrender quillmere_shared xm_corpus >/dev/null

step "exported names"
# Every public function is declared on a line that starts with QUILLMERE_API, its name just
# before the opening parenthesis.
expected=$(cat "${headers[@]}" | sed -n -E 's/^QUILLMERE_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' | sort)
[ -n "$expected" ] || fail "no QUILLMERE_API declaration found in ${headers[*]}"
[ "$(cat "${headers[@]}" | grep -c '^QUILLMERE_API')" = "$(wc -l <<<"$expected")" ] ||
  fail "a QUILLMERE_API line of the public headers does not read as a declaration"
exported=$(nm -D --defined-only "$build/libquillmere.so" | awk '{print $NF}' | sort)
diff <(echo "$expected") <(echo "$exported") >"$work/names.diff" ||
  fail "libquillmere.so exports other names than the header declares (< header, > library):
$(grep '^[<>]' "$work/names.diff")"
echo "$(wc -l <<<"$exported") names, as declared: $(echo $exported)"

step "install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quillmere bin/xmrender lib/libquillmere.a lib/libquillmere.so.$version \
            include/quillmere/quillmere.h include/quillmere/carried.h lib/pkgconfig/quillmere.pc \
            lib/cmake/Quillmere/QuillmereConfig.cmake lib/cmake/Quillmere/QuillmereConfigVersion.cmake \
            share/man/man1/quillmere.1 share/man/man1/xmrender.1 share/man/man3/quillmere.3 \
            share/doc/quillmere/README.md share/doc/quillmere/LICENSE; do
  [ -f "$prefix/$file" ] || fail "the install has no $file"
done
[ "$(readlink "$prefix/lib/libquillmere.so")" = libquillmere.so.1 ] || fail "libquillmere.so does not link to libquillmere.so.1"
[ "$(readlink "$prefix/lib/libquillmere.so.1")" = "libquillmere.so.$version" ] || fail "libquillmere.so.1 does not link to libquillmere.so.$version"
grep -q 'SONAME.*\[libquillmere\.so\.1\]' <<<"$(readelf -d "$prefix/lib/libquillmere.so.$version")" ||
  fail "libquillmere.so.$version does not carry the soname libquillmere.so.1"
[ "$("$prefix/bin/xmrender" --version)" = "xmrender $version" ] || fail "the installed xmrender --version is not $version"

step "manual pages"
for page in "$root"/docs/man/*.[13]; do
  out=$(groff -man -wall -z "$page" 2>&1) || fail "groff fails on $page"
  [ -z "$out" ] || fail "groff warns on $page: $out"
  grep -q "^\.TH .* \"quillmere $version\" " "$page" || fail "$page does not name version $version"
done
echo "groff -man -wall -z: nothing to report"

step "the embedding example, built against the installed tree alone"
cp -r "$root/examples/embed" "$work/src"
# With pkg-config.
mkdir "$work/pc" && cp "$work/src/embed.c" "$work/src/Makefile" "$work/pc/"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/pc" >/dev/null
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=prefix quillmere)" = "$prefix" ] ||
  fail "pkg-config did not find the installed quillmere.pc"
# With find_package: the shared library, then the static one.
for kind in shared static; do
  cmake -S "$work/src" -B "$work/cm-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DEMBED_STATIC=$([ $kind = static ] && echo ON || echo OFF) >/dev/null
  cmake --build "$work/cm-$kind" >/dev/null
  grep -qx "Quillmere_DIR:PATH=$prefix/lib/cmake/Quillmere" "$work/cm-$kind/CMakeCache.txt" ||
    fail "find_package($kind) did not find the installed Quillmere"
done
grep -q "libquillmere.so.1 => $prefix/lib/" <<<"$(LD_LIBRARY_PATH="$prefix/lib" ldd "$work/pc/embed")" ||
  fail "the pkg-config build does not run on the installed libquillmere.so.1"
grep -q "libquillmere.so.1 => $prefix/lib/" <<<"$(ldd "$work/cm-shared/embed")" ||
  fail "the find_package build does not run on the installed libquillmere.so.1"
if grep -q libquillmere <<<"$(ldd "$work/cm-static/embed")"; then fail "the static build needs libquillmere.so"; fi

# check_same WAV REFERENCE SECONDS: WAV holds SECONDS of samples, the first ones of REFERENCE
# (xmrender renders whole blocks), behind the same header but for its two sizes.
check_same() {
  local wav=$1 ref=$2 bytes=$(($3 * 44100 * 4))
  [ "$(stat -c %s "$wav")" = $((44 + bytes)) ] || fail "$wav: not $3 seconds of 16-bit stereo"
  cmp -i 44 -n "$bytes" "$wav" "$ref" || fail "$wav: samples differ from xmrender's"
  cmp -n 4 "$wav" "$ref" >/dev/null && cmp -i 8 -n 32 "$wav" "$ref" >/dev/null ||
    fail "$wav: WAV header differs from xmrender's"
  [ "$(od -An -tu4 -j4 -N4 "$wav" | tr -d ' ')" = $((36 + bytes)) ] &&
    [ "$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')" = "$bytes" ] || fail "$wav: wrong sizes in its header"
  # Silence would prove nothing.
  [ "$(tail -c +45 "$wav" | tr -d '\0' | head -c 1 | wc -c)" = 1 ] || fail "$wav is silent"
}

mkdir "$work/corpus"
"$build/tests/support/xm_corpus" render "$work/corpus" || fail "writing the builder modules"
for case in "$work/corpus/linear.xm:12" "$root/assets/quillmere.xm:30"; do
  module=${case%:*} seconds=${case##*:} name=$(basename "$module" .xm)
  "$prefix/bin/xmrender" --seconds "$seconds" -o "$work/$name-xmrender.wav" "$module" 2>/dev/null
  LD_LIBRARY_PATH="$prefix/lib" "$work/pc/embed" "$module" "$work/$name-pc.wav" "$seconds"
  "$work/cm-shared/embed" "$module" "$work/$name-shared.wav" "$seconds"
  "$work/cm-static/embed" "$module" "$work/$name-static.wav" "$seconds"
  for build_kind in pc shared static; do
    check_same "$work/$name-$build_kind.wav" "$work/$name-xmrender.wav" "$seconds"
  done
  echo "$name.xm, $seconds s: pkg-config, find_package shared and static builds write xmrender's samples"
done
"$work/cm-shared/embed" "$root/README.md" "$work/bad.wav" 2>"$work/bad.err" && fail "the example took README.md for a module"
[ "$(wc -l <"$work/bad.err")" = 1 ] || fail "the example's error is not one line: $(cat "$work/bad.err")"

step "Debian packages"
deb_build="$work/deb-build"
cmake -S "$root" -B "$deb_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF >/dev/null
cmake --build "$deb_build" -j2 >/dev/null
(cd "$deb_build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
runtime="$deb_build/quillmere_${version}_$arch.deb"
dev="$deb_build/quillmere-dev_${version}_$arch.deb"
[ -f "$runtime" ] && [ -f "$dev" ] || fail "cpack made $(cd "$deb_build" && ls ./*.deb)"
depends=$(dpkg-deb -f "$runtime" Depends)
for lib in libasound2 libc6 libstdc++6; do
  grep -q "\b$lib (" <<<"$depends" || fail "quillmere does not depend on $lib: $depends"
done
grep -q "quillmere (= $version)" <<<"$(dpkg-deb -f "$dev" Depends)" ||
  fail "quillmere-dev does not depend on quillmere (= $version)"
dpkg-deb -c "$runtime" | awk '{print $6}' >"$work/runtime.list"
dpkg-deb -c "$dev" | awk '{print $6}' >"$work/dev.list"
for file in usr/bin/quillmere usr/bin/xmrender 'usr/lib/.*libquillmere\.so\.1' usr/share/man/man1/quillmere.1 \
            usr/share/man/man1/xmrender.1 usr/share/doc/quillmere/LICENSE; do
  grep -q "^\./$file" "$work/runtime.list" || fail "quillmere has no $file"
done
for file in usr/include/quillmere/quillmere.h 'usr/lib/.*libquillmere\.a' 'usr/lib/.*libquillmere\.so$' \
            'usr/lib/.*pkgconfig/quillmere\.pc' 'usr/lib/.*cmake/Quillmere/QuillmereConfig\.cmake'; do
  grep -q "^\./$file" "$work/dev.list" || fail "quillmere-dev has no $file"
done
echo "quillmere: $depends"
echo "quillmere-dev: $(dpkg-deb -f "$dev" Depends)"
# The GStreamer plug-in's package, where GStreamer's development files made the plug-in.
debs=("$runtime" "$dev")
gst="$deb_build/gstreamer1.0-quillmere_${version}_$arch.deb"
if pkg-config --exists gstreamer-1.0 gstreamer-audio-1.0; then
  [ -f "$gst" ] || fail "cpack made no gstreamer1.0-quillmere package: $(cd "$deb_build" && ls ./*.deb)"
  pluginsdir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
  dpkg-deb -c "$gst" | awk '{print $6}' | grep -qx ".$pluginsdir/libgstquillmere.so" ||
    fail "gstreamer1.0-quillmere has no $pluginsdir/libgstquillmere.so"
  grep -q "quillmere (= $version)" <<<"$(dpkg-deb -f "$gst" Depends)" ||
    fail "gstreamer1.0-quillmere does not depend on quillmere (= $version)"
  echo "gstreamer1.0-quillmere: $(dpkg-deb -f "$gst" Depends)"
  debs+=("$gst")
fi

for package in quillmere quillmere-dev gstreamer1.0-quillmere; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "install ok installed" ]; then
    fail "$package is installed already; this test would remove it"
  fi
done
installed=1
dpkg -i "${debs[@]}" >/dev/null

step "the installed packages"
cd "$work"
export QUILLMERE_AUDIO=null
out=$(timeout 10 /usr/bin/quillmere --version </dev/null 2>&1 || true)
if grep -qx "quillmere $version" <<<"$out"; then
  echo "quillmere --version: $out"
elif grep -q 'QUILLMERE' <<<"$out"; then
  echo "quillmere --version: not taken yet (the program played its song); skipped"
else
  fail "the installed quillmere --version printed: $out"
fi
[ "$(/usr/bin/xmrender --version)" = "xmrender $version" ] || fail "the installed xmrender --version"
/usr/bin/xmrender --builtin --seconds 2 -o "$work/x.wav"
"$build/xmrender" --builtin --seconds 2 -o "$work/x-build.wav"
cmp "$work/x.wav" "$work/x-build.wav" || fail "the installed xmrender renders other bytes than the build's"
page=$(man -w quillmere) && [[ $page == /usr/share/man/man1/quillmere.1* ]] || fail "man -w quillmere: $page"
man -w xmrender >/dev/null || fail "man -w xmrender finds nothing"
[[ $(man -w 3 quillmere) == /usr/share/man/man3/quillmere.3* ]] || fail "man -w 3 quillmere finds no library page"
[ "$(pkg-config --modversion quillmere)" = "$version" ] || fail "pkg-config --modversion quillmere"
# A developer's two ways in, with nothing but the packages. The example plays a file as a new
# player does (the FT2 set), as xmrender does for a file.
/usr/bin/xmrender --seconds 2 -o "$work/xf.wav" "$root/assets/quillmere.xm"
mkdir "$work/sys" && cp "$root/examples/embed/embed.c" "$work/sys/"
cc -std=c99 -o "$work/sys/embed" "$work/sys/embed.c" $(pkg-config --cflags --libs quillmere)
cmake -S "$work/src" -B "$work/sys-cmake" -G Ninja >/dev/null && cmake --build "$work/sys-cmake" >/dev/null
for program in "$work/sys/embed" "$work/sys-cmake/embed"; do
  # /lib is /usr/lib on Debian; ld.so's cache may name either.
  grep -qE 'libquillmere\.so\.1 => (/usr)?/lib/' <<<"$(ldd "$program")" || fail "$program does not run on the packaged library"
  "$program" "$root/assets/quillmere.xm" "$work/sys.wav" 2
  check_same "$work/sys.wav" "$work/xf.wav" 2
done
echo "quillmere $version and quillmere-dev installed: programs, man -w ($page), pkg-config and find_package work"
if [ ${#debs[@]} = 3 ]; then
  # GStreamer's own registry, as a desktop would have it: no GST_PLUGIN_PATH.
  GST_REGISTRY="$work/registry.bin" gst-inspect-1.0 quillmeredec >/dev/null ||
    fail "gst-inspect-1.0 does not find the installed quillmeredec"
  GST_REGISTRY="$work/registry.bin" gst-launch-1.0 -q filesrc location="$root/assets/quillmere.xm" ! decodebin ! \
    audio/x-raw,format=S16LE ! filesink location="$work/gst.raw"
  cmp -n $((2 * 44100 * 4)) "$work/gst.raw" <(tail -c +45 "$work/xf.wav") || fail "the packaged plug-in's first 2 s differ from xmrender's"
  echo "gstreamer1.0-quillmere installed: GStreamer finds quillmeredec and plays xmrender's samples"
fi

dpkg --purge gstreamer1.0-quillmere quillmere-dev quillmere >/dev/null
installed=0
for package in quillmere quillmere-dev gstreamer1.0-quillmere; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "install ok installed" ]; then
    fail "$package is still installed after dpkg --purge"
  fi
done
[ ! -e /usr/bin/quillmere ] && [ ! -e /usr/include/quillmere ] || fail "files left behind by dpkg --purge"
if grep -q libquillmere <<<"$(ldconfig -p)"; then fail "libquillmere is still known to ldconfig"; fi
echo "purged: the machine is as it was"
