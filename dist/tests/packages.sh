#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages in a folder as a sponsor would: the four packages by role, each with
# its copyright file and changelog; the command-line program and its driver without any Qt or GL
# dependency; the driver private under /usr/lib/enc-test/ with no ldconfig call; every binary
# hardened (PIE, full RELRO with bind-now, stack protector, fortify); lintian --pedantic silent.
#   packages.sh FOLDER
set -uo pipefail
dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "packages: $*" >&2; failed=1; }

declare -A deb=()
for f in "$dir"/*.deb; do
  deb[$(dpkg-deb -f "$f" Package)]=$f
done
for p in enc-test enc-commission ibsim enc-test-driver; do
  [ -n "${deb[$p]:-}" ] || { fail "no package $p in $dir"; continue; }
  mkdir -p "$work/$p/root" "$work/$p/control"
  dpkg-deb -x "${deb[$p]}" "$work/$p/root"
  dpkg-deb -e "${deb[$p]}" "$work/$p/control"
done
[ $failed = 0 ] || exit 1
version=$(dpkg-deb -f "${deb[enc-test]}" Version)

# Names of the dynamic symbols a binary takes from its libraries.
imports() { nm -D --undefined-only "$1" 2>/dev/null | awk '{ print $NF }' | sed 's/@.*//'; }

for p in enc-test enc-commission ibsim enc-test-driver; do
  root=$work/$p/root control=$work/$p/control
  # Copyright (machine-readable) and the changelog of this version.
  head -n 1 "$root/usr/share/doc/$p/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$p: no machine-readable /usr/share/doc/$p/copyright"
  top=$(zcat "$root/usr/share/doc/$p/changelog.gz" 2>/dev/null | head -n 1)
  [[ $top == "enc-test ($version) "* ]] || fail "$p: the changelog's first entry is '$top', not version $version"
  # No maintainer script or trigger calls ldconfig: the private folder is not on its path.
  if grep -qs ldconfig "$control"/{preinst,postinst,prerm,postrm,triggers}; then
    fail "$p: calls ldconfig"
  fi
  # Only the driver package holds the library, only in the private folder, without a namelink.
  while IFS= read -r lib; do
    case "$p:${lib#"$root"}" in
      enc-test-driver:/usr/lib/enc-test/libibddi.so.[0-9]*) ;;
      *) fail "$p: shared library ${lib#"$root"} outside the driver's private folder" ;;
    esac
  done < <(find "$root" -name '*.so*' \( -type f -o -type l \))
  # Every program has its man page.
  for program in "$root"/usr/bin/*; do
    [ -e "$program" ] || continue
    [ -f "$root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "$p: $(basename "$program") has no man page"
  done

  # Hardening of every ELF file.
  overrides=$root/usr/share/lintian/overrides/$p
  while IFS= read -r elf; do
    name=${elf#"$root"}
    header=$(readelf -hW "$elf") dynamic=$(readelf -dW "$elf") segments=$(readelf -lW "$elf")
    syms=$(imports "$elf")
    if [[ $name == /usr/bin/* ]]; then
      grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name: not PIE"
    fi
    grep -q GNU_RELRO <<<"$segments" || fail "$name: no RELRO"
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "$name: not bound now (partial RELRO)"
    grep -qx __stack_chk_fail <<<"$syms" || fail "$name: no stack protector"
    # Fortified: it calls checked variants, or its lintian override says why it has none.
    if ! grep -Eqx '__[a-z0-9_]+_chk' <<<"$syms"; then
      explained=false
      while read -r pattern; do
        [[ ${name#/} == $pattern ]] && explained=true
      done < <(sed -n 's/.*hardening-no-fortify-functions \[\(.*\)\]$/\1/p' "$overrides" 2>/dev/null)
      $explained || fail "$name: no fortified calls"
    fi
    echo "hardened: $p $name"
  done < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print)
done

# The command-line program and its driver pull in no Qt, GL or X library.
for p in enc-commission enc-test-driver; do
  depends=$(dpkg-deb -f "${deb[$p]}" Depends Pre-Depends Recommends)
  if grep -Eiq 'qt|libgl|opengl|libx11|libxcb' <<<"$depends"; then
    fail "$p depends on a graphical library: $depends"
  fi
done
if readelf -dW "$work/enc-commission/root/usr/bin/enc_commission" | grep -Eq 'NEEDED.*\[(libQt|libGL|libOpenGL|libX11|libxcb)'; then
  fail "enc_commission links a graphical library"
fi
grep -q "enc-test-driver (= $version)" <<<"$(dpkg-deb -f "${deb[enc-test]}" Depends)" ||
  fail "enc-test does not depend on enc-test-driver (= $version)"
grep -q "enc-test-driver (= $version)" <<<"$(dpkg-deb -f "${deb[enc-commission]}" Depends)" ||
  fail "enc-commission does not depend on enc-test-driver (= $version)"
# Every document enc_commission's --help points to (the program's and each command's) is in its
# package; the help is the same in either language.
commission=$work/enc-commission/root/usr/bin/enc_commission
for sub in "" scan apply snapshot diff restore check-report watch keygen; do
  LD_LIBRARY_PATH=$work/enc-test-driver/root/usr/lib/enc-test HOME=$work XDG_CONFIG_HOME=$work \
    "$commission" $sub --help 2>/dev/null
done | grep -o '/usr/share/doc/[A-Za-z0-9._/-]*[A-Za-z0-9]' | sort -u | while read -r path; do
  [ -e "$work/enc-commission/root$path" ] || echo "$path"
done >"$work/missing-docs"
[ ! -s "$work/missing-docs" ] || fail "enc_commission --help names documents its package lacks: $(tr '\n' ' ' <"$work/missing-docs")"

# Every installed path a man page names (documents, profiles, the dissector, the library) is in
# one of the packages; the pages of the help2man-made ones hold their programs' --help.
for page in "$work"/*/root/usr/share/man/man1/*.1.gz; do
  while IFS= read -r path; do
    path=${path%.}
    found=false
    for p in enc-test enc-commission ibsim enc-test-driver; do
      [ -e "$work/$p/root$path" ] && found=true
    done
    $found || fail "$(basename "$page") names $path, which no package installs"
  done < <(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -o '/usr/[A-Za-z0-9._/+@-]*' | sort -u)
done

# lintian, at its most demanding, finds nothing (where it is installed).
if command -v lintian >/dev/null; then
  out=$(lintian --pedantic --display-info --tag-display-limit 0 "$dir"/*.deb 2>&1 | grep -v '^running with root privileges')
  if [ -n "$out" ]; then
    fail "lintian --pedantic:"
    echo "$out" >&2
  else
    echo "lintian --pedantic: no tags for $(cd "$dir" && echo *.deb)"
  fi
else
  echo "lintian not installed: not run" >&2
fi
[ $failed = 0 ] && echo "packages: all checks passed"
exit $failed
