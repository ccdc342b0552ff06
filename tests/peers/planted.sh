#!/bin/bash
# A runtime directory planted by another user: tev-<uid of the test owner> under a base that
# everybody may write, made and owned by the user tevplant, open to all. Writes planted.base.
set -e
. "$(dirname "$0")/common.inc"
PLANTER=tevplant
id "$PLANTER" >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin "$PLANTER"
uid=$(id -u "$TEST_OWNER")
base=$PEERS/planted-run
mkdir -p "$base"
chmod 1777 "$base"
dir=$base/tev-$uid
rm -rf "$dir"
mkdir "$dir"
chown "$PLANTER:" "$dir"
chmod 777 "$dir"
echo "$base" > "$PEERS/planted.base"
echo "planted runtime directory $dir (owner $PLANTER)"
