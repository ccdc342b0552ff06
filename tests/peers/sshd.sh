#!/bin/bash
# OpenSSH server on 127.0.0.1 with its own host key, for the Secure Shell device tests.
# Writes: sshd.port, sshd_pw.port, sshd_host_key.pub, tevtest.user, tevtest.password, tevtest_key(.pub).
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
# A second server offers only the plain password method (no keyboard-interactive), so that
# both ways of asking for a password are tried against a real server.
PWPORT=${TEV_SSHD_PW_PORT:-22023}
sed -e "s/^Port .*/Port $PWPORT/" -e "s#^PidFile .*#PidFile $DIR/sshd-pw.pid#" \
    -e "s/^KbdInteractiveAuthentication .*/KbdInteractiveAuthentication no/" \
    -e "s/^UsePAM .*/UsePAM no/" "$DIR/sshd_config" > "$DIR/sshd_pw_config"

start_sshd() { # config pidfile port log
  if [ -s "$2" ] && kill -0 "$(cat "$2")" 2>/dev/null && peer_listening "$3"; then
    return 0
  fi
  /usr/sbin/sshd -f "$1" -E "$4"
  peer_wait_port "$3"
}
start_sshd "$DIR/sshd_config" "$DIR/sshd.pid" "$PORT" "$DIR/sshd.log"
start_sshd "$DIR/sshd_pw_config" "$DIR/sshd-pw.pid" "$PWPORT" "$DIR/sshd-pw.log"
echo "$PORT" > "$PEERS/sshd.port"
echo "$PWPORT" > "$PEERS/sshd_pw.port"
echo "sshd on 127.0.0.1:$PORT (and password-only on $PWPORT)"
