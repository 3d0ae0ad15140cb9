# Shared by the install tests: the checks of an installed tree, whether
# cmake --install put it below a DESTDIR or dpkg -x unpacked the Debian
# package. Sourced after tests/e2e/lib/common.bash, never run.

VERSION=${VANTREL_VERSION:?VANTREL_VERSION names the project version}
SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The files of the tree below ROOT, one a line, sorted, as ./path.
tree_files() { (cd "$1" && find . \( -type f -o -type l \) | LC_ALL=C sort); }

# expect_tree ROOT PREFIX: exactly the programs, their man pages, the
# completions, the copyright file and the changelog below ROOT/PREFIX, and
# nothing outside PREFIX/share/vantrel/ besides (what the tool brings for
# other programs goes there).
expect_tree() {
  local root=$1 prefix=$2 want got
  want=$(printf ".$prefix/%s\n" bin/vantrel bin/vantrel-board \
    share/bash-completion/completions/vantrel share/bash-completion/completions/vantrel-board \
    share/man/man1/vantrel-board.1.gz share/man/man1/vantrel.1.gz \
    share/doc/vantrel/copyright share/doc/vantrel/changelog.gz | LC_ALL=C sort)
  got=$(tree_files "$root" | grep -v "^\.$prefix/share/vantrel/" || true)
  [ "$got" = "$want" ] || fail "the tree below $root holds:
$got
expected:
$want"
}

# expect_installed_works BIN: the installed programs answer from there and
# burn a file into the simulated board (scripts/check-installed).
expect_installed_works() {
  run_tool check "$SOURCE_DIR/scripts/check-installed" "$1" "$VERSION"
  expect_run_status 0
  cat "$E2E_TMP/runs/check.out"
}
