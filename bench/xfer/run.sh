#!/usr/bin/env bash
# Transfer bench: our protocol plug-ins (through xfrrun) against the same peer pair without
# us (lrzsz to lrzsz, C-Kermit to C-Kermit), over the same simulated line in the same run.
# Line use = file bytes per second / line byte rate; unlimited runs report MB/s (10^6) and CPU
# seconds per MB of our side. Medians of REPS runs (default 5), interleaved with the peer's.
# usage: bench/xfer/run.sh [BUILD_DIR]   (REPS, SMALL_KIB, BIG_MIB, PROTOS, LINKS from the environment)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
reps=${REPS:-5}
source "$here/peers.sh" "$@"

# run RELAYOPTS SENDER RECEIVER FILE -> prints "elapsed cpu" (cpu of the whole run's children
# of the side named by CPUSIDE: s or r) or "fail"
run() {
  local opts=$1 snd=$2 rcv=$3 f=$4
  rm -f "$work/dst/"*
  local cpu_s="$work/cpu_s" cpu_r="$work/cpu_r"
  local out
  local line=-S
  [ "${PTY:-0}" = 1 ] && line=""   # C-Kermit wants a terminal as its line
  out=$("$bin/linkrelay" $line $opts "bash -c '$snd; times >$cpu_s'" "bash -c 'cd $work/dst && $rcv; times >$cpu_r'" 2>/dev/null) || true
  local el; el=$(echo "$out" | cut -f3)
  same "$work/src/$f" "$work/dst/$f" || { echo fail; return; }
  # children's user+sys of each side (second line of `times`)
  local cs cr
  cs=$(sed -n 2p "$cpu_s" | awk '{gsub("m"," ");gsub("s","");print $1*60+$2+$3*60+$4}')
  cr=$(sed -n 2p "$cpu_r" | awk '{gsub("m"," ");gsub("s","");print $1*60+$2+$3*60+$4}')
  echo "$el $cs $cr"
}

ours="$bin/xfrrun"

printf "%-6s %-22s %10s %10s %10s %8s\n" proto link peer ours_up ours_down ratio
for p in $protos; do
  for link in $links; do
    case $link in
      11520) opts="-r 11520 -d 0"; f=small.bin; rate=11520 ;;
      11520/50) opts="-r 11520 -l 50 -d 0"; f=small.bin; rate=11520 ;;
      unlimited) opts="-d 0"; f=big.bin; rate=0 ;;
    esac
    size=$(stat -c %s "$work/src/$f")
    xname=""; [ "$p" = X ] && xname=" $f"
    peer=() up=() down=() cpu=()
    for i in $(seq "$reps"); do
      psnd="${SEND[$p]} $work/src/$f"
      if [ "$p" = K ]; then export PTY=1; else export PTY=0; fi
      r=$(run "$opts" "$psnd" "${RECV[$p]}$xname" "$f"); [ "$r" != fail ] && peer+=("$(echo "$r" | cut -d' ' -f1)")
      r=$(run "$opts" "$ours -o \"${OOPT[$p]}\" send ${ID[$p]} $work/src/$f" "${RECV[$p]}$xname" "$f"); [ "$r" != fail ] && up+=("$(echo "$r" | cut -d' ' -f1)") && cpu+=("$(echo "$r" | cut -d' ' -f2)")
      if [ "$p" = X ]; then tgt="$f"; else tgt="./"; fi
      r=$(run "$opts" "$psnd" "$ours -o \"${OOPT[$p]}\" recv ${ID[$p]} $tgt" "$f"); [ "$r" != fail ] && down+=("$(echo "$r" | cut -d' ' -f1)")
    done
    m() { printf "%s\n" "$@" | median; }
    pe=$(m "${peer[@]:-}"); ue=$(m "${up[@]:-}"); de=$(m "${down[@]:-}"); ce=$(m "${cpu[@]:-}")
    fmt() { # elapsed -> line use % or MB/s
      if [ "$1" = nan ] || [ -z "$1" ]; then echo fail; return; fi
      if [ "$rate" -gt 0 ]; then awk -v s="$size" -v e="$1" -v r="$rate" 'BEGIN{printf "%.1f%%", 100*s/e/r}';
      else awk -v s="$size" -v e="$1" 'BEGIN{printf "%.1fMB/s", s/e/1e6}'; fi
    }
    ratio=$(awk -v a="$pe" -v b="$ue" -v c="$de" 'BEGIN{ if (b=="nan"||a=="nan"||c=="nan") print "-"; else { w=(b>c)?b:c; printf "%.3f", a/w } }')
    printf "%-6s %-22s %10s %10s %10s %8s" "$p" "$link" "$(fmt "$pe")" "$(fmt "$ue")" "$(fmt "$de")" "$ratio"
    [ "$rate" = 0 ] && awk -v c="$ce" -v s="$size" 'BEGIN{ if (c!="nan") printf "  cpu(our sender) %.3f s/MB", c/(s/1e6) }'
    echo
  done
done
echo "ratio: peer pair's time over our slower direction's time (1.0 = same; above 1: we are faster); medians of $reps"
