# What the transfer benches share (sourced with the bench's arguments; needs $here, the bench
# folder): the build, the sizes, protocols and links from the environment, a work folder with
# the two source files, the peer commands and our options per protocol, and the compare.
# Z ZModem, Y YModem, X XModem-1K, K Kermit.
build=$(cd "${1:-$here/../../build}" && pwd)
bin=$build/bin
small=${SMALL_KIB:-128}
big=${BIG_MIB:-20}
protos=${PROTOS:-"Z Y X K"}
links=${LINKS:-"11520 11520/50 unlimited"}
work=$(mktemp -d /tmp/tevbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst"
head -c $((small * 1024)) /dev/urandom > "$work/src/small.bin"
head -c $((big * 1048576)) /dev/urandom > "$work/src/big.bin"

declare -A SEND RECV NAME ID OOPT
SEND[Z]="sz -q"; RECV[Z]="rz -q -y"
SEND[Y]="sb -k -q"; RECV[Y]="rb -q -y" # 1K blocks, as YModem has them and as we send
SEND[X]="sx -k -q"; RECV[X]="rx -c -q"
SEND[K]="kermit $here/kermit_send_fast.ksc -Y -B ="; RECV[K]="kermit $here/kermit_recv_fast.ksc -Y -B"
NAME=([X]=xmodem [Y]=ymodem [Z]=zmodem [K]=kermit)
ID=([X]=0 [Y]=1 [Z]=2 [K]=4)
OOPT=([X]="[0]1K" [Y]="[1]" [Z]="[2]B=8192" [K]="[4]L=9024 W=30 MIN STREAM")

median() { { grep -v '^fail$' || true; } | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else print a[int((NR+1)/2)]}'; }

same() { # XModem pads the last block
  cmp -s "$1" "$2" || { [ -f "$2" ] && cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }
}
