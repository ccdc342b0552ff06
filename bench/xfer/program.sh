#!/usr/bin/env bash
# Transfer bench through the real program: tev on its Local Shell runs the peer (lrzsz,
# C-Kermit) through linkrelay and moves the file with TevDownload/TevUpload, so our side
# reads the line through the program's receive pipe and transfer manager. The line between
# the peer and tev's pty is the same simulated line as the peer pair's (lrzsz to lrzsz,
# C-Kermit to C-Kermit, measured in the same run, interleaved). Times are linkrelay's
# (from the line's start to the peer's exit) for both; ratios as in run.sh.
# usage: bench/xfer/program.sh [BUILD_DIR]   (REPS, SMALL_KIB, BIG_MIB, PROTOS, LINKS; TEVWRAP: a
# command put before tev, e.g. "perf record -g -o FILE")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
reps=${REPS:-3}
source "$here/peers.sh" "$@"
mkdir -p "$work/tev/Download" "$work/cfg" "$work/run" "$work/home"

# The peer pair over the line: prints the elapsed seconds or "fail". Direct: each peer on its
# end of the relay (as run.sh). Chain: the receiving peer behind the same bridge and pty as
# tev (relay, socat, pty), so that the pair sees the line our runs see.
peer() {
  local p=$1 opts=$2 f=$3 chain=$4 line=-S xname=""
  [ "$p" = K ] && line=""   # C-Kermit wants a terminal as its line
  [ "$p" = X ] && xname=" $f"
  rm -f "$work/dst/"*
  local out
  if [ "$chain" = 1 ]; then
    # rb flushes its output queue right after its last ACK, which a pty then drops: keepout
    # leaves that queue alone (rb would wait for nothing otherwise, and sb for that ACK).
    local pre=""
    [ "$p" = Y ] && pre="LD_PRELOAD=$bin/libkeepout.so "
    out=$("$bin/linkrelay" $line $opts "socat - SYSTEM:'cd $work/dst && ${pre}exec ${RECV[$p]}$xname',pty,raw,echo=0,setsid,ctty" \
      "${SEND[$p]} $work/src/$f" 2>/dev/null) || true
  else
    out=$("$bin/linkrelay" $line $opts "${SEND[$p]} $work/src/$f" "cd $work/dst && ${RECV[$p]}$xname" 2>/dev/null) || true
  fi
  same "$work/src/$f" "$work/dst/$f" && echo "$out" | cut -f3 || echo fail
}

# One tev process: a download of f from the peer's sender, then an upload of f to the peer's
# receiver, each over the line. Prints "down up" (seconds or "fail").
ours() {
  local p=$1 opts=$2 f=$3 line=-S xname="" target=""
  [ "$p" = K ] && line=""
  [ "$p" = X ] && xname=" $f" target="$f"
  rm -f "$work/dst/"* "$work/tev/Download/"* "$work/"*.out
  # The relay's first program is the bridge to tev's pty (started with -d 0 at once), the
  # second the peer: the time runs until the peer ends.
  local relay="$bin/linkrelay $line $opts \"socat - \$T,raw,echo=0\""
  cat > "$work/tev/b.trx" <<REXX
/* one download and one upload through the manager */
call TevSend 'T=\$(tty); cd "$work/dst"^M'
call TevDelay 0.3
call TevSend '$relay "${SEND[$p]} $work/src/$f" >$work/o.tmp 2>/dev/null; mv $work/o.tmp $work/down.out^M'
say 'DL[' || TevDownload('${NAME[$p]}:${OOPT[$p]}', '$target') || ']'
do i = 1 to 300 while stream('$work/down.out', 'c', 'query exists') = ''
  call TevDelay 0.1
end
call TevSend '$relay "${RECV[$p]}$xname" >$work/o.tmp 2>/dev/null; mv $work/o.tmp $work/up.out^M'
say 'UL[' || TevUpload('${NAME[$p]}:${OOPT[$p]}', '$work/src/$f') || ']'
do i = 1 to 300 while stream('$work/up.out', 'c', 'query exists') = ''
  call TevDelay 0.1
end
'endtev 0'
REXX
  (cd "$work/tev" && HOME=$work/home XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/run SHELL=/bin/sh \
    QT_QPA_PLATFORM=offscreen timeout 900 ${TEVWRAP:-} "$bin/tev" /U /Q "/DEV:Local Shell" /RUN:b.trx \
    </dev/null >"$work/tev.log" 2>&1) || true
  local d=fail u=fail
  [ -f "$work/down.out" ] && same "$work/src/$f" "$work/tev/Download/$f" && d=$(cut -f3 "$work/down.out")
  [ -f "$work/up.out" ] && same "$work/src/$f" "$work/dst/$f" && u=$(cut -f3 "$work/up.out")
  echo "$d $u"
}


printf "%-6s %-10s %12s %12s %12s %12s %8s\n" proto link peer_direct peer_chain ours_up ours_down ratio
for p in $protos; do
  for link in $links; do
    case $link in
      11520) opts="-r 11520 -d 0"; f=small.bin; rate=11520 ;;
      11520/50) opts="-r 11520 -l 50 -d 0"; f=small.bin; rate=11520 ;;
      unlimited) opts="-d 0"; f=big.bin; rate=0 ;;
    esac
    size=$(stat -c %s "$work/src/$f")
    pd=() pe=() up=() dn=()
    for i in $(seq "$reps"); do
      pd+=("$(peer "$p" "$opts" "$f" 0)")
      pe+=("$(peer "$p" "$opts" "$f" 1)")
      read -r d u < <(ours "$p" "$opts" "$f")
      dn+=("$d"); up+=("$u")
    done
    m() { printf "%s\n" "$@" | median; }
    z=$(m "${pd[@]}"); a=$(m "${pe[@]}"); b=$(m "${up[@]}"); c=$(m "${dn[@]}")
    fmt() {
      if [ "$1" = nan ]; then echo fail; return; fi
      if [ "$rate" -gt 0 ]; then awk -v s="$size" -v e="$1" -v r="$rate" 'BEGIN{printf "%.1f%%", 100*s/e/r}';
      else awk -v s="$size" -v e="$1" 'BEGIN{printf "%.1fMB/s", s/e/1e6}'; fi
    }
    ratio=$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN{ if (a=="nan"||b=="nan"||c=="nan") print "-"; else { w=(b>c)?b:c; printf "%.3f", a/w } }')
    chain=$(fmt "$a")
    printf "%-6s %-10s %12s %12s %12s %12s %8s   (fails: peer %s, up %s, down %s of %s)\n" "$p" "$link" "$(fmt "$z")" "$chain" "$(fmt "$b")" "$(fmt "$c")" "$ratio" \
      "$(printf "%s\n" "${pd[@]}" "${pe[@]:-}" | grep -c fail || true)" "$(printf "%s\n" "${up[@]}" | grep -c fail || true)" "$(printf "%s\n" "${dn[@]}" | grep -c fail || true)" "$reps"
  done
done
echo "ours: through tev's Local Shell and transfer manager; ratio: the chained peer pair's time over our slower direction's time; medians of $reps"
