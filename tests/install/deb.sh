#!/usr/bin/env bash
# The Debian package CPack makes of this build: what it holds (dpkg-deb -c),
# its control fields, its dependencies as dpkg-shlibdeps finds them, its
# programs stripped; lintian finds no error or warning in it; unpacked with
# dpkg -x, its vantrel shows the usage text and burns a file into the
# simulated board from there.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib.bash"
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps installs it"
done

arch=$(dpkg --print-architecture)
deb=$E2E_TMP/vantrel_${VERSION}_$arch.deb
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$E2E_TMP" >"$E2E_TMP/cpack.out" 2>&1 ||
  fail "cpack failed: $(cat "$E2E_TMP/cpack.out")"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$E2E_TMP")"
dpkg-deb -c "$deb" >"$E2E_TMP/contents"
note "$(basename "$deb") holds:"
awk '{ print "  " $1, $6 }' "$E2E_TMP/contents"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), expected $VERSION"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# What the programs link against, each package by its own name.
depends=$(field Depends)
note "Depends: $depends"
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libgcc-s1; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done

# Debian's own checks of a package: the copyright file, the changelog, the
# man pages, the programs. Run as root it says so on stderr, which is no
# finding.
lintian --fail-on error,warning "$deb" >"$E2E_TMP/lintian.out" 2>"$E2E_TMP/lintian.err" ||
  fail "lintian finds in $(basename "$deb"):
$(cat "$E2E_TMP/lintian.out" "$E2E_TMP/lintian.err")"
[ ! -s "$E2E_TMP/lintian.out" ] || note "lintian: $(cat "$E2E_TMP/lintian.out")"

root=$E2E_TMP/root
dpkg -x "$deb" "$root"
expect_tree "$root" /usr
doc=$root/usr/share/doc/vantrel
head -1 "$doc/copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "usr/share/doc/vantrel/copyright is not in Debian's machine-readable format: $(head -1 "$doc/copyright")"
zcat "$doc/changelog.gz" | head -1 | grep -q "^vantrel ($VERSION) " ||
  fail "the changelog's first entry is not vantrel ($VERSION): $(zcat "$doc/changelog.gz" | head -1)"
bin=$root/usr/bin
for program in vantrel vantrel-board; do
  file "$bin/$program" | grep -q ", stripped" || fail "$program is not stripped: $(file "$bin/$program")"
done
expect_installed_works "$bin"
note "ok"
