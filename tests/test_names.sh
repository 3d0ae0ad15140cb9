#!/usr/bin/env bash
# The tests' names say what each case is and fit on a line: none longer
# than 80 characters, no parameterised case known only by its number (/0).
set -euo pipefail
build=${VANTREL_BUILD_DIR:?VANTREL_BUILD_DIR names the build folder}

check() {
  awk 'length($0) > 80 { print "longer than 80 characters (" length($0) "): " $0; bad = 1 }
       /\/[0-9]+$/ { print "a case known only by its number: " $0; bad = 1 }
       END { exit bad }'
}
# The check refuses what it is there to refuse.
if printf '%s\n' Suite.Fine "$(printf 'x%.0s' {1..81})" Cases/Suite.Test/3 | check >/dev/null; then
  echo "FAIL: the check lets a long name or a numbered case pass"
  exit 1
fi
printf '%s\n' "Suite.Fine" "$(printf 'x%.0s' {1..80})" Cases/Suite.Test/tarvo11_115200 | check ||
  { echo "FAIL: the check refuses names that are fine"; exit 1; }

names=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAIL: ctest -N in $build lists no test"; exit 1; }
check <<<"$names" || { echo "FAIL: rename the tests above (INSTANTIATE_TEST_SUITE_P takes a name generator)"; exit 1; }
echo "test_names: every name fits on a line and says what its case is"
