#!/bin/bash
# Rlogin server on 127.0.0.1: a loopback listener hands each connection to rlogind. The test
# user trusts local logins from its own name (.rhosts), so a client on a reserved port logs in
# without a password; other clients get the login prompt. Writes: rlogind.port.
set -e
. "$(dirname "$0")/common.inc"
PORT=${TEV_RLOGIND_PORT:-2513}
peer_ensure_user
home=$(getent passwd "$TEVUSER" | cut -d: -f6)
printf '127.0.0.1 %s\nlocalhost %s\n' "$TEVUSER" "$TEVUSER" > "$home/.rhosts"
chown "$TEVUSER:" "$home/.rhosts"
chmod 600 "$home/.rhosts"
PIDF=$PEERS/rlogind.pid
if [ -s "$PIDF" ] && kill -0 "$(cat "$PIDF")" 2>/dev/null && peer_listening "$PORT"; then
  :
else
  setsid socat TCP-LISTEN:"$PORT",bind=127.0.0.1,reuseaddr,fork EXEC:/usr/sbin/in.rlogind,nofork \
    </dev/null >"$PEERS/rlogind.log" 2>&1 &
  echo $! > "$PIDF"
  peer_wait_port "$PORT"
fi
echo "$PORT" > "$PEERS/rlogind.port"
echo "rlogind on 127.0.0.1:$PORT"
