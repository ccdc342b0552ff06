# The peer commands and our options per protocol, shared by the transfer benches (sourced;
# needs $here, the bench folder). Z ZModem, Y YModem, X XModem-1K, K Kermit.
declare -A SEND RECV NAME ID OOPT
SEND[Z]="sz -q"; RECV[Z]="rz -q -y"
SEND[Y]="sb -q"; RECV[Y]="rb -q -y"
SEND[X]="sx -k -q"; RECV[X]="rx -c -q"
SEND[K]="kermit $here/kermit_send_fast.ksc -Y -B ="; RECV[K]="kermit $here/kermit_recv_fast.ksc -Y -B"
NAME=([X]=xmodem [Y]=ymodem [Z]=zmodem [K]=kermit)
ID=([X]=0 [Y]=1 [Z]=2 [K]=4)
OOPT=([X]="[0]1K" [Y]="[1]" [Z]="[2]B=8192" [K]="[4]L=9024 W=30 MIN STREAM")

median() { grep -v '^fail$' | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else print a[int((NR+1)/2)]}'; }
