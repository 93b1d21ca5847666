#!/bin/sh
# Builds Velmora the way a packager does (Release, Debian's hardening flags,
# warnings not turned into errors, no tests or benchmarks), installs it into a
# scratch prefix, runs the installed programs on the installed demo, builds
# the Debian package and checks its contents and metadata (with lintian and
# appstreamcli when they are there).
#
# VELMORA_PACKAGE_BUILD names the build folder (default build/package).
# VELMORA_CHECK_APT_INSTALL=1 also installs the package with apt, runs it and
# removes it again (root only; it changes the machine).
# shellcheck disable=SC2012,SC2016  # plain file names; sh -c scripts read their $1
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
build=${VELMORA_PACKAGE_BUILD:-build/package}
work=$(mktemp -d)
simrx_pid=""
velmora_pid=""
cleanup() {
  if [ -n "$simrx_pid" ]; then kill "$simrx_pid" 2>/dev/null || true; fi
  if [ -n "$velmora_pid" ]; then kill "$velmora_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1" >&2
  if [ -s "$work/out" ]; then sed 's/^/    /' "$work/out" >&2; fi
  : >"$work/out"
}
# check NAME COMMAND...: runs the command, its output kept for a failure.
check() {
  name=$1
  shift
  if "$@" >"$work/out" 2>&1; then pass "$name"; else fail "$name"; fi
}
# has FILE TEXT: FILE holds a line containing TEXT (else FILE is shown).
has() { grep -qF -- "$2" "$1" || { cat "$1"; return 1; }; }

# --- The packager's build -------------------------------------------------
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CXXFLAGS LDFLAGS
fi
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_WERROR=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF $launcher >/dev/null
cmake --build "$build" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "package-check: the Release build failed" >&2
  exit 1
}
grep -F "warning:" "$work/build.log" >"$work/out" || true
if [ -s "$work/out" ]; then fail "Release build without warnings"; else pass "Release build without warnings"; fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# --- Install into a scratch prefix ---------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/velmora-cli bin/velmora-simrx share/velmora/script.ini share/velmora/demo.bin \
  share/man/man1/velmora-cli.1.gz share/man/man1/velmora-simrx.1.gz \
  share/bash-completion/completions/velmora-cli share/doc/velmora/copyright \
  share/doc/velmora/changelog.gz; do
  check "installed $file" test -s "$prefix/$file"
done

# The installed programs run as a user would: a fresh home, another folder.
home=$work/home
mkdir -p "$home" "$work/run"
cd "$work/run"
export HOME="$home"
unset XDG_CONFIG_HOME || true
cli=$prefix/bin/velmora-cli
demo=$prefix/share/velmora/demo.bin

check "velmora-cli --version" test "$("$cli" --version)" = "velmora-cli $version"
check "velmora-simrx --version" test "$("$prefix/bin/velmora-simrx" --version)" = "velmora-simrx $version"
"$cli" tree "$demo" --kind QEL_DVBS_V4 >"$work/tree.txt" 2>&1 || true
check "installed velmora-cli reads the shipped script.ini: tree of the demo" \
  has "$work/tree.txt" "Astra 19.2E  (8 services)"
"$cli" list "$demo" --kind QEL_DVBS_V4 >"$work/list.txt" 2>&1 || true
check "list of the demo: a header and 21 services" sh -c '[ "$(wc -l <"$1")" -eq 22 ] || { cat "$1"; exit 1; }' sh "$work/list.txt"
# The kind from config.ini in the user's configuration folder.
mkdir -p "$home/.config/Velmora"
printf 'QEL_DVBS_V4\000' >"$home/.config/Velmora/config.ini"
check "config.ini from ~/.config/Velmora" "$cli" tree "$demo"
programs="velmora-cli velmora-simrx"
if [ -x "$prefix/bin/velmora" ]; then programs="velmora $programs"; fi
check "nothing written beside the installed programs" \
  test "$(ls "$prefix/bin" | tr '\n' ' ')" = "$programs "
check "the shipped folder keeps only what was installed" \
  test "$(ls "$prefix/share/velmora" | tr '\n' ' ')" = "demo.bin script.ini "

# An upload from the installed simulated receiver into the installed tool.
"$prefix/bin/velmora-simrx" "$demo" --burn-to "$work/burnt.bin" >"$work/simrx.txt" 2>&1 &
simrx_pid=$!
tries=0
while [ ! -s "$work/simrx.txt" ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
port=$(head -n 1 "$work/simrx.txt")
check "upload from velmora-simrx with velmora-cli" "$cli" upload --port "$port" "$work/uploaded.bin"
check "the upload is the demo byte for byte" cmp "$demo" "$work/uploaded.bin"
kill "$simrx_pid" 2>/dev/null || true
wait "$simrx_pid" 2>/dev/null || true
simrx_pid=""

check "bash completion parses" bash -n "$prefix/share/bash-completion/completions/velmora-cli"
if command -v man >/dev/null 2>&1; then
  for page in "$prefix"/share/man/man1/*.1.gz; do
    # Any groff warning fails the page.
    check "man page $(basename "$page")" sh -c \
      'out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null); [ -z "$out" ] || { echo "$out"; exit 1; }' \
      sh "$page"
  done
fi

# --- The desktop editor, once it is built ----------------------------------
# Runs only when the build made the editor: it starts offscreen on the
# installed demo and must still be running a few seconds later.
if [ -x "$prefix/bin/velmora" ]; then
  check "velmora --version" sh -c "QT_QPA_PLATFORM=offscreen '$prefix/bin/velmora' --version | grep -q '$version'"
  QT_QPA_PLATFORM=offscreen "$prefix/bin/velmora" "$demo" >"$work/velmora.txt" 2>&1 &
  velmora_pid=$!
  sleep 5
  check "velmora starts offscreen on the installed demo" \
    sh -c 'kill -0 "$1" || { cat "$2"; exit 1; }' sh "$velmora_pid" "$work/velmora.txt"
  kill "$velmora_pid" 2>/dev/null || true
  wait "$velmora_pid" 2>/dev/null || true
  velmora_pid=""
  for file in share/applications/org.velmora.Velmora.desktop \
    share/metainfo/org.velmora.Velmora.metainfo.xml share/mime/packages/org.velmora.Velmora.xml \
    share/icons/hicolor/scalable/apps/org.velmora.Velmora.svg \
    share/icons/hicolor/256x256/apps/org.velmora.Velmora.png share/man/man1/velmora.1.gz; do
    check "installed $file" test -s "$prefix/$file"
  done
fi
cd - >/dev/null

# --- Desktop metadata ------------------------------------------------------
if command -v desktop-file-validate >/dev/null 2>&1; then
  check "desktop entry" sh -c \
    'out=$(desktop-file-validate "$1" 2>&1); [ -z "$out" ] || { echo "$out"; exit 1; }' \
    sh packaging/org.velmora.Velmora.desktop
fi
if command -v appstreamcli >/dev/null 2>&1; then
  check "AppStream metainfo" appstreamcli validate --no-net \
    "$build/packaging/org.velmora.Velmora.metainfo.xml"
fi

# --- The Debian package ----------------------------------------------------
arch=$(dpkg --print-architecture)
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/velmora_${version}_${arch}.deb
check "package file name velmora_${version}_${arch}.deb" test -s "$deb"
dpkg-deb -I "$deb" >"$work/control.txt"
check "control: package" has "$work/control.txt" " Package: velmora"
check "control: version" has "$work/control.txt" " Version: $version"
check "control: section" has "$work/control.txt" " Section: video"
check "control: maintainer" grep -qE '^ Maintainer: .+ <.+@.+>$' "$work/control.txt"
check "control: description" has "$work/control.txt" " Description: editor for the channel lists"
check "control: shared libraries from shlibdeps" grep -qE '^ Depends: .*libc6 \(>= .*libstdc\+\+6' \
  "$work/control.txt"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
for file in ./usr/bin/velmora-cli ./usr/bin/velmora-simrx ./usr/share/velmora/script.ini \
  ./usr/share/velmora/demo.bin ./usr/share/man/man1/velmora-cli.1.gz \
  ./usr/share/bash-completion/completions/velmora-cli ./usr/share/doc/velmora/copyright; do
  check "package holds $file" grep -qxF "$file" "$work/contents.txt"
done
if [ -x "$prefix/bin/velmora" ]; then
  for file in ./usr/bin/velmora ./usr/share/applications/org.velmora.Velmora.desktop \
    ./usr/share/metainfo/org.velmora.Velmora.metainfo.xml; do
    check "package holds $file" grep -qxF "$file" "$work/contents.txt"
  done
fi
check "package installs under /usr only" sh -c '! grep -v "^\./usr/\|^\./$" "$1"' sh "$work/contents.txt"

if command -v lintian >/dev/null 2>&1; then
  # Every tag is shown; errors and warnings fail.
  lintian --info --pedantic --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 &&
    lintian_rc=0 || lintian_rc=$?
  grep -v '^running with root privileges' "$work/lintian.txt" || true
  check "lintian: no errors or warnings" test "$lintian_rc" -eq 0
fi

if [ "${VELMORA_CHECK_APT_INSTALL:-0}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  check "apt install ./$(basename "$deb")" apt-get install -y -qq "$(realpath "$deb")"
  check "installed /usr/bin/velmora-cli runs" /usr/bin/velmora-cli tree /usr/share/velmora/demo.bin --kind QEL_DVBS_V4
  check "apt remove --purge velmora" apt-get remove --purge -y -qq velmora
  check "nothing of the package left" sh -c '! dpkg -s velmora 2>/dev/null && [ ! -e /usr/share/velmora ] && [ ! -e /usr/bin/velmora-cli ]'
fi

echo "package-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
