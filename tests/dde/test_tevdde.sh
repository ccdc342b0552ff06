#!/usr/bin/env bash
# Remote control as a shell script uses it: real TEV instances (headless), driven by `tevdde`
# and the Python module, against the real Telnet peer of tests/peers.
#   test_tevdde.sh <bin dir> <python dir> <case>
set -uo pipefail
bin=$1 pydir=$2 case=$3
T=$bin/tevdde
base=$(mktemp -d /tmp/tevddeXXXXXX)
chmod 711 "$base"
export XDG_RUNTIME_DIR=$base/run XDG_CONFIG_HOME=$base/config QT_QPA_PLATFORM=offscreen SHELL=/bin/sh
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() { for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$base"; }
trap cleanup EXIT
fail() { echo "FAIL ($case): $*" >&2; for f in "$base"/*.log; do echo "--- $f"; tail -n 15 "$f"; done >&2; exit 1; }

# Starts an instance in a work directory of its own; waits for its bus socket.
start_tev() {
  local n=$1 work=$base/work$1
  mkdir -p "$work"
  (cd "$work" && HOME=$work exec "$bin/tev" /U /Q /LOGIT 2>"$base/tev$n.log" </dev/null >/dev/null) &
  pids+=($!)
  for _ in $(seq 200); do
    [ -S "$XDG_RUNTIME_DIR/tev-$(id -u)/tev-dde.$n" ] && grep -q "Before Main Loop" "$base/tev$n.log" && return 0
    sleep 0.05
  done
  fail "instance $n did not start"
}

expect() { # expect <wanted exit code> <tevdde arguments...>
  local want=$1; shift
  out=$("$T" "$@" 2>"$base/err"); local rc=$?
  [ "$rc" -eq "$want" ] || fail "tevdde $* exited $rc, not $want: $out $(cat "$base/err")"
}

port=$(cat /tmp/tev-peers/telnetd.port) user=$(cat /tmp/tev-peers/tevtest.user) pass=$(cat /tmp/tev-peers/tevtest.password)

case $case in
login) # connect, wait for the prompts, log in, run a command, read its output, disconnect
  start_tev 1
  expect 0 exec "dostring '^CONNECT=TELNET:127.0.0.1:$port'"
  expect 0 wait 'login: ' -t 20
  expect 0 exec "send '$user^M'"
  expect 0 wait 'assword:' -t 20
  expect 0 exec "send '$pass^M'"
  expect 0 wait '$ ' -t 20
  expect 0 exec "send 'echo CAP\$((6*7))^M'"
  expect 0 wait 'CAP42' -t 20
  expect 0 request LASTLINE
  [[ "$out" == *CAP42* ]] || fail "the command's output is not the line waited for: '$out'"
  expect 0 request "getinfo CONNECTEDTO"
  expect 5 wait 'never sent' -t 1
  expect 0 exec disconnect
  grep -n "$pass" "$base/tev1.log" >&2 && fail "the password appears in the log"
  echo "ok: logged in and ran a command through tevdde alone" ;;
python) # the same through the Python module
  start_tev 1
  PYTHONPATH=$pydir python3 - "$port" "$user" "$pass" <<'PY' || fail "python session"
import sys, tevdde
port, user, pw = sys.argv[1:]
assert [n for n, _ in tevdde.list_instances()] == [1]
with tevdde.Session() as s:
    s.execute("dostring '^CONNECT=TELNET:127.0.0.1:%s'" % port)
    s.wait("login: ", 20)
    s.execute("send '%s^M'" % user)
    s.wait("assword:", 20)
    s.execute("send '%s^M'" % pw)
    s.wait("$ ", 20)
    s.execute("send 'echo PY$((6*7))^M'")
    s.wait("PY42", 20)
    assert "PY42" in s.request("LASTLINE"), s.request("LASTLINE")
    try:
        s.wait("never sent", 1)
        raise SystemExit("no time-out")
    except tevdde.Timeout:
        pass
    try:
        s.request("getinfo NOSUCHKEY")
        raise SystemExit("no failure")
    except tevdde.CommandFailed:
        pass
    s.execute("disconnect")
print("ok: python")
PY
  echo "ok: the Python module logs in as tevdde does" ;;
two) # two instances addressed by number; without -n the lowest
  start_tev 1
  start_tev 2
  expect 0 list
  [ "$(echo "$out" | cut -f1 | tr '\n' ' ')" = "1 2 " ] || fail "list: $out"
  pid1=$("$T" -n 1 request pid)
  pid2=$("$T" -n 2 request pid)
  [ "$pid1" = "${pids[0]}" ] && [ "$pid2" = "${pids[1]}" ] || fail "pids $pid1 $pid2, want ${pids[*]}"
  [ "$("$T" request pid)" = "${pids[0]}" ] || fail "without -n not the lowest"
  expect 3 -n 7 request pid
  echo "ok: instances by number" ;;
items) # every request item answers
  start_tev 1
  expect 0 request "getinfo VERSION"; [ "$out" = "4.15" ] || fail "VERSION $out"
  expect 0 request "getinfo PROCESSID"; [ "$out" = "${pids[0]}" ] || fail "PROCESSID $out"
  expect 0 request "getinfo TRANSFER"; [ "$out" = "##NO##" ] || fail "TRANSFER $out"
  expect 0 request "getinfo WORKDIR"; wd=$out
  expect 0 request "getinfo EXEDIR"; [ "$out" = "$wd" ] || fail "EXEDIR $out WORKDIR $wd"
  for k in ONLINE OSYS CURSOR-X CURSOR-Y USERID UPLOADDIR DOWNLOADDIR; do expect 0 request "getinfo $k"; [ -n "$out" ] || fail "$k empty"; done
  expect 1 request "getinfo NOSUCH"
  expect 0 request cursor; [[ "$out" =~ ^[0-9]{3}\ [0-9]{3}$ ]] || fail "cursor $out"
  expect 0 request carrier
  expect 0 request os
  expect 0 request "ctrlstring 'a^Ab'"; [ "$out" = $'a\x01b' ] || fail "ctrlstring $out"
  expect 0 request "string(REPLACE, 'a-b-c', '-', '+')"; [ "$out" = "a+b+c" ] || fail "STRING $out"
  expect 0 request "RECEIVEBUF(100)"
  expect 0 request RESULT
  expect 0 request LASTLINE
  expect 1 request "nosuchcommand"
  expect 1 exec "nosuchcommand"
  expect 1 exec "cls 1 2 3"        # a wrong argument count is refused
  echo "ok: every item" ;;
killed) # a client killed in the middle of its conversation does not keep it open
  start_tev 1
  PYTHONPATH=$pydir python3 -c "
import tevdde, time
s = tevdde.Session(1)
print('open', flush=True)
time.sleep(60)" >"$base/py.out" 2>&1 &
  py=$!
  for _ in $(seq 100); do grep -q open "$base/py.out" && break; sleep 0.05; done
  expect 4 request pid          # refused while the conversation is open
  kill -9 "$py"; wait "$py" 2>/dev/null
  sleep 0.3
  expect 0 request pid          # the conversation ended with its socket
  echo "ok: killed client" ;;
foreign) # another user cannot reach the instance, even through an open directory
  start_tev 1
  id tevtest >/dev/null 2>&1 || fail "the test user tevtest is missing (tests/peers make it)"
  expect 0 request pid
  runuser -u tevtest -- env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$T" -n 1 request pid >/dev/null 2>&1
  [ $? -eq 3 ] || fail "another user found the instance"
  # The server itself refuses a peer of another uid.
  sock=$XDG_RUNTIME_DIR/tev-$(id -u)/tev-dde.1
  chmod 711 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/tev-$(id -u)"; chmod 777 "$sock"
  runuser -u tevtest -- env PYTHONPATH="$pydir" python3 -c "
import socket, sys, tevdde
c = socket.socket(socket.AF_UNIX); c.connect('$sock'); c.settimeout(5)
try:
    c.sendall(tevdde.encode(tevdde.INITIATE, 'TEV1', 'COMM', 'intruder'))
    answer = c.recv(100)
except (ConnectionResetError, BrokenPipeError):
    answer = b''
sys.exit(0 if answer == b'' else 1)" || fail "a peer of another uid got an answer"
  chmod 700 "$XDG_RUNTIME_DIR/tev-$(id -u)" "$XDG_RUNTIME_DIR"; chmod 600 "$sock"
  grep -q "bus connection of uid $(id -u tevtest) refused" "$base/tev1.log" || fail "the refusal is not logged"
  expect 0 request pid
  echo "ok: another user refused" ;;
*) echo "unknown case $case"; exit 2 ;;
esac
