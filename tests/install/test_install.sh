#!/usr/bin/env bash
# The installed program: `cmake --install` into a scratch root and the Debian package made by
# CPack, each started headless from its own bin/ to the main loop and ended by SIGTERM.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d /tmp/tevinstXXXXXX)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts <root>/usr/bin/tev headless and checks that it runs from its installed directories.
start_installed() {
  local root=$1 name=$2 log=$tmp/$2.log
  mkdir -p "$tmp/$name-home" "$tmp/$name-run" && chmod 700 "$tmp/$name-run"
  (cd "$tmp/$name-home" && exec env -i PATH=/usr/bin:/bin SHELL=/bin/sh QT_QPA_PLATFORM=offscreen \
     HOME="$tmp/$name-home" XDG_CONFIG_HOME="$tmp/$name-home/.config" XDG_RUNTIME_DIR="$tmp/$name-run" \
     "$root/usr/bin/tev" /U /Q /LOGIT 2>"$log" </dev/null >/dev/null) &
  pid=$!
  for _ in $(seq 300); do grep -q "Before Main Loop" "$log" 2>/dev/null && break; sleep 0.1; done
  grep -q "Before Main Loop" "$log" || fail "$name: no main loop; log: $(tail -n 20 "$log")"
  grep -q "HomePath= $root/usr/lib/tev\$" "$log" || fail "$name: home directory is not lib/tev: $(grep HomePath "$log")"
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc after SIGTERM"
  grep -q "TevReturnCode=0" "$log" || fail "$name: no orderly shutdown"
  local lib
  lib=$(readlink -f "$(ldd "$root/usr/bin/tev" | awk '/libtev\.so/ {print $3}')")
  [ "$lib" = "$(readlink -f "$root/usr/lib/tev/libtev.so")" ] || fail "$name: launcher loads $lib, not its own libtev.so"
  [ "$("$root/usr/bin/tev" --version)" = "tev 4.15" ] || fail "$name: --version"
  echo "ok: $name starts from its installed directories"
}

check_layout() {
  local root=$1
  for f in usr/bin/tev usr/lib/tev/libtev.so usr/lib/tev/devpty.so usr/lib/tev/emuecma.so \
           usr/share/applications/tev.desktop usr/share/icons/hicolor/48x48/apps/tev.png \
           usr/share/icons/hicolor/scalable/apps/tev.svg usr/share/man/man1/tev.1 \
           usr/share/tev/help/index.html usr/share/tev/help/commands.html usr/share/tev/help/topics.map; do
    [ -e "$root/$f" ] || fail "missing $f"
  done
  ls "$root"/usr/share/tev/Script/*.trx >/dev/null 2>&1 || fail "no sample scripts in share/tev/Script"
  ls "$root"/usr/bin/tev* "$root"/usr/lib/tev/* | grep -q 'test_' && fail "a test program was installed"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$root/usr/share/applications/tev.desktop"; fi
  man -l "$root/usr/share/man/man1/tev.1" 2>/dev/null | grep -q -- "--unattended" || fail "man page has no option list"
  echo "ok: layout"
}

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log"
check_layout "$tmp/root"
start_installed "$tmp/root" install

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || fail "cpack: $(tail -n 20 "$tmp/cpack.log")"
deb=$(ls "$tmp"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"); Depends: $depends"
for lib in libqt6widgets6 libssh libtelnet libsodium; do
  echo "$depends" | grep -q "$lib" || fail "Depends does not name $lib"
done
dpkg-deb -x "$deb" "$tmp/debroot"
check_layout "$tmp/debroot"
start_installed "$tmp/debroot" package
