#!/bin/bash
# OpenSSH server on 127.0.0.1 with its own host key, for the Secure Shell device tests.
# Writes: sshd.port, sshd_host_key.pub, tevtest.user, tevtest.password, tevtest_key(.pub).
set -e
. "$(dirname "$0")/common.inc"
PORT=${TEV_SSHD_PORT:-22022}
DIR=$PEERS/sshd
mkdir -p "$DIR" /run/sshd
chmod 755 "$DIR"
peer_ensure_user
[ -s "$DIR/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -f "$DIR/host_ed25519"
cp "$DIR/host_ed25519.pub" "$PEERS/sshd_host_key.pub"
cat > "$DIR/sshd_config" <<CFG
Port $PORT
ListenAddress 127.0.0.1
HostKey $DIR/host_ed25519
PidFile $DIR/sshd.pid
AllowUsers $TEVUSER
PermitRootLogin no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication yes
UsePAM yes
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
LogLevel VERBOSE
CFG
if [ -s "$DIR/sshd.pid" ] && kill -0 "$(cat "$DIR/sshd.pid")" 2>/dev/null && peer_listening "$PORT"; then
  :
else
  /usr/sbin/sshd -f "$DIR/sshd_config" -E "$DIR/sshd.log"
  peer_wait_port "$PORT"
fi
echo "$PORT" > "$PEERS/sshd.port"
echo "sshd on 127.0.0.1:$PORT"
