#!/usr/bin/env bash
# The full fault soak of the transfer protocols (ctest runs a small seeded share of it):
# 1000 seeded runs each for ZModem and Kermit, 200 each for XModem and YModem, through the
# simulated line with bit errors, lost and doubled bytes and a stall, a third each of our
# upload to the real peer, the peer's upload to us, and our two sides. Every run must end with
# the same file or a reported failure. Hours, not minutes.
# usage: bench/xfer/soak.sh [BUILD_DIR]   (ZK_RUNS, XY_RUNS override the counts)
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
zk=${ZK_RUNS:-1000}
xy=${XY_RUNS:-200}
status=0
for t in ZModem:$zk Kermit:$zk XModem:$xy YModem:$xy; do
  name=${t%%:*} runs=${t#*:}
  echo "== $name: $runs runs"
  TEV_XFR_FAULT_RUNS=$runs "$build/bin/test_xfr" --gtest_filter="Dir.${name}FaultRuns" || status=1
done
exit $status
