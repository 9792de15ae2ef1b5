#!/usr/bin/env bash
# Runs the whole test suite with every test's output kept, then searches that
# output and every log file the run left behind for the fake services'
# tokens, client secrets and authorisation codes. Any hit fails the scan and
# is shown with its value cut short.
#
#   bash tests/robust/secret_scan.sh [build-dir]      (default: build)
#
# The tests' own per-user folders (with their daily logs) are made under a
# private TMPDIR; their logs are copied while the tests run and searched too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "secret-scan: $build is not a configured build with tests" >&2
  exit 2
fi

scan_dir=$(mktemp -d "${TMPDIR:-/tmp}/rostella-secret-scan.XXXXXX")
output="$scan_dir/ctest-output.txt"
mkdir -p "$scan_dir/tmp"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}

echo "secret-scan: running the test suite (output in $output)"
set +e
(cd "$build" && TMPDIR="$scan_dir/tmp" ctest -V -j "$(nproc)" >"$output" 2>&1) &
ctest_pid=$!
# Each test removes its folder when it ends: copy the daily logs while they
# exist (a log that lives less than the pause between copies is missed).
mkdir -p "$scan_dir/logs"
while kill -0 "$ctest_pid" 2>/dev/null; do
  (cd "$scan_dir/tmp" && find . -type f -name '*.log' -print0 2>/dev/null |
     xargs -0 -r cp --parents -f -t "$scan_dir/logs" 2>/dev/null)
  sleep 0.2
done
wait "$ctest_pid"
tests_status=$?
set -e
echo "secret-scan: $(find "$scan_dir/logs" -type f -name '*.log' | wc -l) daily logs copied during the run"
tail -n 3 "$output"

# What the fakes hand out: access and refresh tokens, authorisation codes and
# the two client secrets. Values are a fixed prefix and random hex.
pattern='(ya29\.fake-|EwBfake-|1//fake-|M\.C5fake-|M\.C5_code\.|4/0fake-)[0-9a-f]{8,}|FAKE-google-client-secret|FAKE~microsoft-client-secret'

hits="$scan_dir/hits.txt"
: >"$hits"
grep -nEo "$pattern" "$output" | sed -E 's/[0-9a-f]{8,}/…/g' | sed "s|^|test output:|" >>"$hits" || true
while IFS= read -r -d '' f; do
  grep -nEo "$pattern" "$f" | sed -E 's/[0-9a-f]{8,}/…/g' | sed "s|^|$f:|" >>"$hits" || true
done < <(find "$scan_dir/tmp" "$scan_dir/logs" "$build/Testing" -type f \( -name '*.log' -o -name '*.txt' -o -name 'LastTest*' \) -print0 2>/dev/null)

if [ -s "$hits" ]; then
  echo "secret-scan: secrets found:" >&2
  sort -u "$hits" | head -n 50 >&2
  exit 1
fi
echo "secret-scan: no token, secret or code in the test output or the logs left behind"
if [ "$tests_status" -ne 0 ]; then
  echo "secret-scan: note: the test suite itself failed (status $tests_status)" >&2
fi
exit 0
