#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from this checkout and packs them a second time from the same build
# (scripts/package --repack, into the build folder), and checks them: byte-identical packings,
# the roles, hardening and lintian (dist/tests/packages.sh). A whole second build
# (scripts/package --twice) is left to a release: it takes as long as the first.
#   package.sh SOURCE_DIR OUTPUT_DIR
# Exits 77 (skipped) without debhelper or outside a git checkout.
set -uo pipefail
src=$1 out=$2
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null || { echo "debhelper missing: skipped" >&2; exit 77; }
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped" >&2; exit 77; }
mkdir -p "$out"
if ENC_PACKAGE_DIR=$out JOBS=${JOBS:-$(nproc)} bash "$src/scripts/package" --repack >"$out/package.log" 2>&1; then
  grep -E '^(package|packages|lintian)' "$out/package.log"
  (cd "$out" && sha256sum *.deb)
else
  cat "$out/package.log" >&2
  exit 1
fi
