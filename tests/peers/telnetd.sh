#!/bin/bash
# Telnet server on 127.0.0.1: a loopback listener hands each connection to telnetd, which
# logs users in through login(1). Writes: telnetd.port (and the test user's files).
set -e
. "$(dirname "$0")/common.inc"
PORT=${TEV_TELNETD_PORT:-2323}
peer_ensure_user
PIDF=$PEERS/telnetd.pid
if [ -s "$PIDF" ] && kill -0 "$(cat "$PIDF")" 2>/dev/null && peer_listening "$PORT"; then
  :
else
  # nofork: telnetd gets the TCP socket itself as standard input and output.
  setsid socat TCP-LISTEN:"$PORT",bind=127.0.0.1,reuseaddr,fork EXEC:"/usr/sbin/telnetd -h",nofork \
    </dev/null >"$PEERS/telnetd.log" 2>&1 &
  echo $! > "$PIDF"
  peer_wait_port "$PORT"
fi
echo "$PORT" > "$PEERS/telnetd.port"
echo "telnetd on 127.0.0.1:$PORT"
