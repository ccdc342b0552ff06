#!/usr/bin/env bash
# Installs what is missing, builds, starts the peers the tests talk to, runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TEV_BUILD_DIR:-$here/build}
jobs=$(nproc)
bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"
for s in "$here"/tests/peers/*.sh; do
  [ -f "$s" ] || continue
  echo "starting peer: $(basename "$s")"
  bash "$s"
done
status=0
# A short run of every fuzz target under the sanitizers, then every test (ctest's summary last).
bash "$here/tools/fuzz-smoke.sh" || status=1
# Whole-program tests start real peers and programs: half the cores keeps their timing sane.
tjobs=$(( jobs / 2 )); [ "$tjobs" -ge 2 ] || tjobs=2
# A test that fails once on a loaded machine gets one more try; ctest's log still shows the first failure.
(cd "$build" && ctest --output-on-failure -j"$tjobs" --timeout 300 --repeat until-pass:2) || status=1
exit $status
