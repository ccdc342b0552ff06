#!/usr/bin/env python3
"""Hayes-style modem simulator on a serial line, for dialling tests.

The line is either a pty that the simulator makes (--pty LINK: the device opens LINK; a drop
of DTR by the other side, seen as its line speed set to 0, hangs up) or an existing tty such
as one end of a socat pty pair (--tty PATH).

Numbers decide the outcome of ATD (--number NUMBER=RESULT, repeatable):
  connect:HOST:PORT   bridge the call to a TCP host (loopback only)
  telnet:HOST:PORT    the same to a Telnet server: the modem refuses every option it is
                      offered and passes the plain text (a terminal server's line)
  busy | nocarrier | nodialtone | noanswer | error
  silent              the modem answers nothing at all
  flood               the modem sends lines of noise without end, until the caller sends a
                      byte (then NO CARRIER)
A comma list gives the outcome of the first, second, ... dial of that number; the last one
stays ("busy,busy,connect:127.0.0.1:23"). --delay SECONDS waits before a dial's result.
Unknown numbers give NO CARRIER. --listen PORT accepts "incoming calls" on 127.0.0.1:PORT:
the modem rings, answers after S0 rings (ATS0=n) or on ATA.

Commands: ATZ AT&F ATE ATV ATQ ATSn=v ATSn? ATH ATA ATD ATO ATI AT&D, others answer OK.
Online, "+++" framed by the guard time (S12, 1/50 s) returns to command mode.
Every state change is written as one line to --events FILE (tests read it). --rxlog FILE gets
one line per byte from the line, "MILLISECONDS HEX" (a monotonic clock), to check pacing.
"""
import argparse, os, pty, select, socket, sys, termios, time, tty

CODES = {"OK": 0, "CONNECT": 1, "RING": 2, "NO CARRIER": 3, "ERROR": 4,
         "NO DIALTONE": 6, "BUSY": 7, "NO ANSWER": 8}


class Modem:
    def __init__(self, fd, master, numbers, events, listener, delay=0.0, rxlog=None):
        self.fd, self.master, self.numbers, self.events = fd, master, numbers, events
        self.rxlog = rxlog
        self.delay, self.dials, self.telnet, self.tbuf = delay, {}, False, b""
        self.flooding = False
        self.listener, self.incoming, self.rings, self.next_ring = listener, None, 0, 0
        self.reset()
        self.call = None        # TCP socket of the call in progress
        self.online = False     # data mode (else command mode)
        self.line = b""
        self.last_rx = time.monotonic()
        self.plus = 0
        self.plus_at = 0.0
        self.dtr = True

    def reset(self):
        self.echo, self.verbose, self.quiet = True, True, False
        self.s = {0: 0, 2: 43, 3: 13, 4: 10, 5: 8, 12: 50}

    def event(self, text):
        if self.events:
            with open(self.events, "a") as f:
                f.write(text + "\n")

    def send(self, data):
        try:
            os.write(self.fd, data)
        except OSError:
            pass

    def result(self, word, extra=""):
        self.event("RESULT " + word + (" " + extra if extra else ""))
        if self.quiet:
            return
        cr, lf = bytes([self.s[3]]), bytes([self.s[4]])
        if self.verbose:
            text = word + (" " + extra if extra else "")
            self.send(cr + lf + text.encode() + cr + lf)
        else:
            self.send(str(CODES.get(word, 4)).encode() + cr)

    def hangup(self, why):
        if self.call:
            try:
                self.call.close()
            except OSError:
                pass
            self.call = None
            self.event("HANGUP " + why)
        self.online = False

    def dial(self, number):
        digits = "".join(c for c in number if c.isalnum() or c in "*#")
        if digits[:1] in ("T", "P"):
            digits = digits[1:]
        outcomes = self.numbers.get(digits, "nocarrier").split(",")
        n = self.dials.get(digits, 0)
        self.dials[digits] = n + 1
        outcome = outcomes[min(n, len(outcomes) - 1)]
        self.event("DIAL " + digits)
        if self.delay:
            time.sleep(self.delay)
        if outcome == "silent":
            return
        if outcome == "flood":
            self.flooding = True
            self.event("FLOOD")
            return
        if outcome.startswith("connect:") or outcome.startswith("telnet:"):
            kind, host, port = outcome.split(":")
            self.telnet, self.tbuf = kind == "telnet", b""
            if host not in ("127.0.0.1", "localhost", "::1"):
                return self.result("NO CARRIER")
            try:
                self.call = socket.create_connection((host, int(port)), timeout=5)
            except OSError:
                return self.result("NO CARRIER")
            self.online = True
            self.event("CONNECTED " + digits)
            return self.result("CONNECT", "38400")
        word = {"busy": "BUSY", "nodialtone": "NO DIALTONE", "noanswer": "NO ANSWER",
                "error": "ERROR"}.get(outcome, "NO CARRIER")
        self.result(word)

    def from_telnet(self, data):
        """Refuses every option, drops the rest of the commands; the plain text is returned."""
        buf, out, i = self.tbuf + data, b"", 0
        while i < len(buf):
            c = buf[i]
            if c != 255:
                out += bytes([c])
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            cmd = buf[i + 1]
            if cmd in (251, 252, 253, 254):
                if i + 2 >= len(buf):
                    break
                if cmd in (251, 253):
                    try:
                        self.call.sendall(bytes([255, 254 if cmd == 251 else 252, buf[i + 2]]))
                    except OSError:
                        pass
                i += 3
            elif cmd == 250:
                j = buf.find(bytes([255, 240]), i)
                if j < 0:
                    break
                i = j + 2
            elif cmd == 255:
                out += b"\xff"
                i += 2
            else:
                i += 2
        self.tbuf = buf[i:]
        return out

    def answer(self):
        if not self.incoming:
            return self.result("NO CARRIER")
        self.call, self.incoming, self.rings = self.incoming, None, 0
        self.online = True
        self.event("ANSWERED")
        self.result("CONNECT", "38400")

    def command(self, text):
        self.event("CMD " + text)
        up = text.upper()
        if not up.startswith("AT"):
            return
        body, i = up[2:], 0
        while i < len(body):
            c = body[i]
            i += 1
            if c == " ":
                continue
            if c == "D":
                return self.dial(body[i:])
            if c == "&":
                c2 = body[i:i + 1]
                i += 1
                while i < len(body) and body[i].isdigit():
                    i += 1
                if c2 == "F":
                    self.reset()
                continue
            num = ""
            if c == "S":
                while i < len(body) and body[i].isdigit():
                    num += body[i]
                    i += 1
                if i < len(body) and body[i] == "?":
                    i += 1
                    self.send(("\r\n%03d\r\n" % self.s.get(int(num or 0), 0)).encode())
                    continue
                if i < len(body) and body[i] == "=":
                    i += 1
                    val = ""
                    while i < len(body) and body[i].isdigit():
                        val += body[i]
                        i += 1
                    self.s[int(num or 0)] = int(val or 0)
                    self.event("S%d=%d" % (int(num or 0), int(val or 0)))
                    continue
                return self.result("ERROR")
            while i < len(body) and body[i].isdigit():
                num += body[i]
                i += 1
            n = int(num or 0)
            if c == "Z":
                self.reset()
            elif c == "E":
                self.echo = n == 1
            elif c == "V":
                self.verbose = n == 1
            elif c == "Q":
                self.quiet = n == 1
            elif c == "H":
                self.hangup("ATH")
            elif c == "A":
                return self.answer()
            elif c == "O":
                if self.call:
                    self.online = True
                    return self.result("CONNECT", "38400")
                return self.result("NO CARRIER")
            elif c == "I":
                self.send(b"\r\nTEV modem simulator\r\n")
            elif c.isalpha():
                pass
            else:
                return self.result("ERROR")
        self.result("OK")

    def from_line(self, data):
        now = time.monotonic()
        if self.rxlog:
            with open(self.rxlog, "a") as f:
                for b in data:
                    f.write("%d %02x\n" % (int(now * 1000), b))
        guard = self.s[12] / 50.0
        if self.online:
            esc = self.s[2]
            if all(b == esc for b in data) and (self.plus > 0 or now - self.last_rx >= guard):
                self.plus += len(data)
                self.plus_at = now
            else:
                self.plus = 0
            self.last_rx = now
            if self.call and self.plus == 0:
                try:
                    self.call.sendall(data)
                except OSError:
                    self.hangup("remote")
                    self.result("NO CARRIER")
            return
        self.last_rx = now
        if self.flooding:
            self.flooding = False
            self.event("FLOOD END")
            return self.result("NO CARRIER")
        for b in data:
            if self.echo:
                self.send(bytes([b]))
            if b == self.s[3]:
                text = self.line.decode("latin-1").strip()
                self.line = b""
                if text:
                    self.command(text)
            elif b == self.s[5]:
                self.line = self.line[:-1]
            elif b != self.s[4]:
                self.line += bytes([b])

    def tick(self):
        now = time.monotonic()
        if self.flooding:
            self.send(b"line noise 0123456789 abcdefghijklmnopqrstuvwxyz\r\n" * 64)
        if self.online and self.plus == 3 and now - self.plus_at >= self.s[12] / 50.0:
            self.plus = 0
            self.online = False
            self.event("ESCAPE")
            self.result("OK")
        if self.master is not None:
            try:
                speed = termios.tcgetattr(self.master)[4]
            except termios.error:
                speed = None
            dtr = speed not in (termios.B0, None)
            if self.dtr and not dtr:
                self.event("DTR 0")
                if self.call:
                    self.hangup("DTR")
                    self.result("NO CARRIER")
            elif dtr and not self.dtr:
                self.event("DTR 1")
            self.dtr = dtr
        if self.incoming and not self.call and now >= self.next_ring:
            self.rings += 1
            self.next_ring = now + 2
            self.result("RING")
            if self.s[0] and self.rings >= self.s[0]:
                self.answer()

    def run(self):
        while True:
            rd = [self.fd] + ([self.call] if self.call else []) + ([self.listener] if self.listener else [])
            r, _, _ = select.select(rd, [], [], 0.05)
            if self.fd in r:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    # The pty's other side is closed: wait for it to be opened again.
                    time.sleep(0.05)
                else:
                    self.from_line(data)
            if self.call and self.call in r:
                try:
                    data = self.call.recv(4096)
                except OSError:
                    data = b""
                if data:
                    if self.telnet:
                        data = self.from_telnet(data)
                    if self.online:
                        self.send(data)
                else:
                    self.hangup("remote")
                    self.result("NO CARRIER")
            if self.listener and self.listener in r:
                conn, _ = self.listener.accept()
                if self.call or self.incoming:
                    conn.close()
                else:
                    self.incoming, self.rings, self.next_ring = conn, 0, 0
                    self.event("INCOMING")
            self.tick()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--pty", help="make a pty and link its device name here")
    g.add_argument("--tty", help="use this existing tty")
    ap.add_argument("--number", action="append", default=[], help="NUMBER=RESULT")
    ap.add_argument("--listen", type=int, help="accept incoming calls on 127.0.0.1:PORT")
    ap.add_argument("--events", help="append state changes to this file")
    ap.add_argument("--delay", type=float, default=0.0, help="seconds before a dial's result")
    ap.add_argument("--rxlog", help="append each byte from the line with its time here")
    a = ap.parse_args()
    numbers = {}
    for item in a.number:
        k, _, v = item.partition("=")
        numbers[k] = v.lower()
    master = None
    if a.pty:
        master, slave = pty.openpty()
        tty.setraw(slave)
        name = os.ttyname(slave)
        os.chmod(name, 0o666)
        if os.path.lexists(a.pty):
            os.unlink(a.pty)
        os.symlink(name, a.pty)
        fd = master
        # Keep the slave open so that the master never sees a hang-up between the device's opens.
    else:
        fd = os.open(a.tty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
    listener = None
    if a.listen:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", a.listen))
        listener.listen(1)
    m = Modem(fd, master, numbers, a.events, listener, a.delay, a.rxlog)
    m.event("READY")
    m.run()


if __name__ == "__main__":
    main()
