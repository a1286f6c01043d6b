#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix, moves the installed tree elsewhere, and runs it with
# nothing of the build folder on any path: the installed `ibsim serve`, the installed `enc_test`
# in a virtual X display, Start pressed with its access key (Alt+S) as an operator would, and the
# installed `ibsim status --json` must report RUN.
#   installed.sh BUILD_DIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
self=$(realpath "$0")

if [ "${1:-}" = --in-display ]; then
  shift
  prefix=$1 work=$2
  export PATH="$prefix/bin:/usr/bin:/bin"
  status() { ibsim status --json 2>/dev/null || true; }

  ibsim serve >"$work/board.log" 2>&1 &
  board=$!
  tool=""
  cleanup() {
    set +e
    [ -n "$tool" ] && kill "$tool" 2>/dev/null && wait "$tool" 2>/dev/null
    kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
  }
  trap cleanup EXIT
  for _ in $(seq 100); do
    status | grep -q '"state"' && break
    sleep 0.1
  done
  status | grep -q '"state": *"READY"' || { echo "installed ibsim serve did not answer" >&2; cat "$work/board.log" >&2; exit 1; }

  enc_test >"$work/tool.log" 2>&1 &
  tool=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Interbus-Encoder Testprogramm' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$tool" 2>/dev/null || { echo "installed enc_test exited:" >&2; cat "$work/tool.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the main window did not appear" >&2; exit 1; }

  # The installed programs and only they are what runs: the tool mapped the installed library.
  maps=$(cat "/proc/$tool/maps")
  grep -q "$prefix/lib/enc-test/libibddi.so" <<<"$maps" || { echo "enc_test did not load the installed libibddi" >&2; exit 1; }
  if grep -q "$BUILD_DIR" <<<"$maps"; then
    echo "enc_test mapped files of the build folder:" >&2
    grep "$BUILD_DIR" <<<"$maps" >&2
    exit 1
  fi

  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers alt+s
  for _ in $(seq 200); do
    if status | grep -q '"state": *"RUN"'; then
      echo "installed: enc_test reached RUN on the installed ibsim"
      exit 0
    fi
    sleep 0.1
  done
  echo "the board did not reach RUN after Start; state: $(status | grep -o '"state": *"[A-Z]*"')" >&2
  cat "$work/tool.log" >&2
  exit 1
fi

build=$(cd "$1" && pwd)
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "Xvfb or xdotool missing: skipped" >&2
  exit 77
}

work=$(mktemp -d)
xvfb=""
finish() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
cmake --install "$build" --prefix "$work/staged" >"$work/install.log"
# A copied tree must run as well as the one installed in place: the library is found relative to
# the programs.
mv "$work/staged" "$work/moved"
prefix=$work/moved

for program in "$prefix"/bin/*; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    "" | '$ORIGIN/'*) ;;
    *) echo "$program: RUNPATH '$runpath' is not relative to the program" >&2; exit 1 ;;
  esac
done

mkdir -m 700 "$work/run" "$work/home"
cd "$work"
# A virtual display of this run's own: Xvfb takes the first display number no other server
# holds and writes it to its file descriptor 3 once it accepts clients, so runs side by side
# never meet on one number (guessing a free number from the lock files before starting races
# with the other runs). -noreset: a server resets when its last client leaves and turns the
# next one away meanwhile; the programs here are clients one after another.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
display=""
for _ in $(seq 300); do
  display=$(cat "$work/display" 2>/dev/null) || true
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb named no display within 30 s" >&2; cat "$work/xvfb.log" >&2; exit 1; }
# Only the sanitizers' settings pass through (a sanitizer build runs this test as well).
env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" BUILD_DIR="$build" LANG=C.UTF-8 DISPLAY=":$display" \
  ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
  bash "$self" --in-display "$prefix" "$work"
