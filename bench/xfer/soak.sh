#!/usr/bin/env bash
# The full fault soak of the transfer protocols (ctest runs a small seeded share of it):
# 1000 seeded runs each for ZModem, Kermit and Kermit streaming, 200 each for XModem and
# YModem, through the simulated line with bit errors, lost and doubled bytes and a stall, a third each of our
# upload to the real peer, the peer's upload to us, and our two sides. Every run must end with
# the same file or a reported failure. Hours, not minutes.
# usage: bench/xfer/soak.sh [BUILD_DIR]   (ZK_RUNS, XY_RUNS override the counts; PROTOS the
# protocols, e.g. "Kermit"; FIRST the first run's number, to go on with a soak cut short;
# JOBS the processes a protocol's runs are split over, default 1; TEV_XFR_BIN a folder with
# copies of test_xfr, xfrrun, the plug-ins and linkrelay, so that the build can go on meanwhile)
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
bin=${TEV_XFR_BIN:-$build/bin}
zk=${ZK_RUNS:-1000}
xy=${XY_RUNS:-200}
first=${FIRST:-0}
jobs=${JOBS:-1}
protos=${PROTOS:-"ZModem Kermit KermitStreaming XModem YModem"}
status=0
for name in $protos; do
  case $name in ZModem|Kermit*) runs=$zk ;; *) runs=$xy ;; esac
  echo "== $name: runs $first to $((first + runs - 1)) in $jobs share(s)"
  share=$(((runs + jobs - 1) / jobs))
  pids=()
  for ((j = 0; j < jobs; j++)); do
    from=$((first + j * share)) n=$share
    [ $((from + n)) -gt $((first + runs)) ] && n=$((first + runs - from))
    [ "$n" -le 0 ] && continue
    TEV_XFR_FAULT_FIRST=$from TEV_XFR_FAULT_RUNS=$n "$bin/test_xfr" --gtest_filter="Dir.${name}FaultRuns" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
done
exit $status
