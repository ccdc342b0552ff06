#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one briefly on its seed
# corpus (tests/fuzz/corpus/<target>/ when present). A crash or sanitizer report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TEV_FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${TEV_FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DTEV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then echo "no fuzz targets"; exit 0; fi
ninja -C "$build" $targets
failed=0
for t in $targets; do
  exe=$(find "$build" -name "$t" -type f -perm -u+x | head -n 1)
  [ -n "$exe" ] || continue
  corpus=$(mktemp -d)
  [ -d "$here/tests/fuzz/corpus/$t" ] && cp -r "$here/tests/fuzz/corpus/$t/." "$corpus/"
  echo "fuzzing $t for ${seconds}s"
  # Some targets compile their parser's sources beside the (also instrumented) library: the two
  # copies of a global are the same definition, not a fault of the code under test.
  if ! (cd "$corpus" && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_odr_violation=0 "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -max_len=4096 "$corpus" >"$corpus.log" 2>&1); then
    echo "FUZZ FAILURE in $t:"; tail -n 60 "$corpus.log"; failed=1
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $failed
