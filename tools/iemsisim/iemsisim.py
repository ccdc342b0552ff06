#!/usr/bin/env python3
"""IEMSI mailbox host simulator, a Telnet server on loopback for the interactive login tests.

Written from the public EMSI/IEMSI description: the host greets the caller, asks for an
interactive login with **EMSI_IRQ8E08, and reads the caller's **EMSI_ICI packet: four
hexadecimal digits with the length of the data, the data as brace-delimited fields, and a
CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, no final inversion) over "EMSI_ICI", the length
and the data, in eight hexadecimal digits, then a carriage return. Inside a field "}" and "]"
are doubled and "\\" and bytes outside 32..126 are written as "\\" and two hexadecimal digits.

The simulator checks the length, the CRC and the escaping, and compares user name and password
with --user and --password. Then, by --answer:
  isi      an EMSI_ISI packet with a correct CRC (the default)
  corrupt  an EMSI_ISI packet whose CRC is wrong
  none     no answer at all
A bad ICI is answered with **EMSI_NAKEEC3. After the answer the caller's **EMSI_ACKA490
acknowledgements are counted; a good login is greeted, otherwise the host's own prompt follows.

Every step is written as one line to --events (tests read it): READY <port>, CONNECT, ESC,
ICI OK user=<u> password=<p> term=<t> requests=<r>, ICI BAD <why>, NOICI, ACK <n>, LOGIN <user>,
REFUSED, PROMPT, CLOSED.
"""
import argparse, socket, sys, time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


def crc32_emsi(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    return crc


def escape(text: bytes) -> bytes:
    out = bytearray()
    for b in text:
        if b in b"}]":
            out += bytes([b, b])
        elif b == 0x5C or b < 32 or b > 126:
            out += b"\\%02X" % b
        else:
            out.append(b)
    return bytes(out)


def split_fields(data: bytes):
    """The fields of "{a}{b}...", unescaped; raises ValueError on a badly escaped field."""
    fields, i, n = [], 0, len(data)
    while i < n:
        if data[i] != ord("{"):
            raise ValueError("field %d does not start with {" % len(fields))
        i += 1
        f = bytearray()
        while True:
            if i >= n:
                raise ValueError("field %d is not closed" % len(fields))
            c = data[i]
            if c == ord("}"):
                if i + 1 < n and data[i + 1] == ord("}"):
                    f.append(c)
                    i += 2
                    continue
                i += 1
                break
            if c == ord("]"):
                if i + 1 < n and data[i + 1] == ord("]"):
                    f.append(c)
                    i += 2
                    continue
                raise ValueError("a lone ] in field %d" % len(fields))
            if c == 0x5C:
                if i + 1 < n and data[i + 1] == 0x5C:
                    f.append(c)
                    i += 2
                    continue
                h = data[i + 1:i + 3]
                try:
                    f.append(int(h, 16))
                except ValueError:
                    raise ValueError("a bad \\ escape in field %d" % len(fields))
                i += 3
                continue
            if c < 32 or c > 126:
                raise ValueError("an unescaped byte %d in field %d" % (c, len(fields)))
            f.append(c)
            i += 1
        fields.append(bytes(f))
    return fields


def check_ici(packet: bytes):
    """packet: from "EMSI_ICI" up to (not including) the carriage return."""
    if not packet.startswith(b"EMSI_ICI") or len(packet) < 8 + 4 + 8:
        raise ValueError("too short")
    try:
        length = int(packet[8:12], 16)
    except ValueError:
        raise ValueError("no length")
    data, crc = packet[12:-8], packet[-8:]
    if len(data) != length:
        raise ValueError("length %d but %d bytes of data" % (length, len(data)))
    try:
        want = int(crc, 16)
    except ValueError:
        raise ValueError("no CRC")
    got = crc32_emsi(packet[:-8])
    if want != got:
        raise ValueError("CRC %08X, computed %08X" % (want, got))
    fields = split_fields(data)
    if len(fields) != 13:
        raise ValueError("%d fields instead of 13" % len(fields))
    return fields


class Host:
    def __init__(self, conn, args, events):
        self.conn, self.args, self.events = conn, args, events
        self.buf = bytearray()
        self.tel = 0      # Telnet command state: 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 SB IAC
        self.verb = 0

    def event(self, text):
        with open(self.events, "a") as f:
            f.write(text + "\n")

    def send(self, data: bytes):
        self.conn.sendall(data.replace(bytes([IAC]), bytes([IAC, IAC])))

    def feed(self, data: bytes):
        """Telnet commands are answered (every option refused) and removed."""
        for b in data:
            if self.tel == 0:
                if b == IAC:
                    self.tel = 1
                else:
                    self.buf.append(b)
            elif self.tel == 1:
                if b == IAC:
                    self.buf.append(b)
                    self.tel = 0
                elif b in (WILL, WONT, DO, DONT):
                    self.verb, self.tel = b, 2
                elif b == SB:
                    self.tel = 3
                else:
                    self.tel = 0
            elif self.tel == 2:
                if self.verb == DO:
                    self.conn.sendall(bytes([IAC, WONT, b]))
                elif self.verb == WILL:
                    self.conn.sendall(bytes([IAC, DONT, b]))
                self.tel = 0
            elif self.tel == 3:
                if b == IAC:
                    self.tel = 4
            elif self.tel == 4:
                self.tel = 0 if b == SE else 3

    def read_until(self, pred, seconds):
        end = time.monotonic() + seconds
        while not pred():
            left = end - time.monotonic()
            if left <= 0:
                return False
            self.conn.settimeout(left)
            try:
                data = self.conn.recv(4096)
            except socket.timeout:
                return False
            if not data:
                raise EOFError
            self.feed(data)
        return True

    def run(self):
        self.event("CONNECT")
        self.send(b"\r\nIEMSI test host\r\n")
        if self.read_until(lambda: b"\x1b\x1b" in self.buf, 3):
            self.event("ESC")
        self.send(b"**EMSI_IRQ8E08\r")
        good = False
        user = b""
        if self.read_until(lambda: b"**EMSI_ICI" in self.buf and b"\r" in self.buf[self.buf.find(b"**EMSI_ICI"):],
                           self.args.wait):
            at = self.buf.find(b"**EMSI_ICI")
            end = self.buf.find(b"\r", at)
            packet = bytes(self.buf[at + 2:end])
            del self.buf[:end + 1]
            try:
                f = check_ici(packet)
                user, password = f[0], f[5]
                self.event("ICI OK user=%s password=%s term=%s requests=%s" % (
                    user.decode("latin-1"), password.decode("latin-1"), f[7].decode("latin-1"),
                    f[10].decode("latin-1")))
                good = user == self.args.user.encode() and password == self.args.password.encode()
                answer = self.args.answer
                # Hosts talk a little before their answer; the caller shows it.
                self.send(b"\r\nChecking your login*...\r\n")
                if answer in ("isi", "corrupt"):
                    now = b"%08X" % int(time.time())
                    data = (b"{TestHost,1.0,1}{" + escape(b"Test BBS") + b"}{Loopback}{Sysop}{" + now +
                            b"}{" + escape(b"Welcome {caller}") + b"}{0}{}")
                    body = b"EMSI_ISI%04X" % len(data) + data
                    crc = crc32_emsi(body) ^ (0x5A5A5A5A if answer == "corrupt" else 0)
                    self.send(b"**" + body + b"%08X" % crc + b"\r")
            except ValueError as e:
                self.event("ICI BAD %s" % e)
                self.send(b"**EMSI_NAKEEC3\r")
            acks = 0
            while acks < 2 and self.read_until(lambda: b"**EMSI_ACKA490\r" in self.buf, 5):
                at = self.buf.find(b"**EMSI_ACKA490\r")
                del self.buf[:at + 15]
                acks += 1
            self.event("ACK %d" % acks)
        else:
            self.event("NOICI")
        if good:
            self.event("LOGIN %s" % user.decode("latin-1"))
            self.send(b"\r\nWelcome, " + user + b"! You are logged in by IEMSI.\r\nmain menu> ")
        else:
            if user:
                self.event("REFUSED")
            self.event("PROMPT")
            self.send(b"\r\nlogin: ")
        # Afterwards whatever the caller types is echoed, until it goes.
        self.conn.settimeout(None)
        while True:
            data = self.conn.recv(4096)
            if not data:
                break
            self.buf.clear()
            self.feed(data)
            if self.buf:
                self.send(bytes(self.buf))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: a free one)")
    ap.add_argument("--events", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--answer", choices=["isi", "corrupt", "none"], default="isi")
    ap.add_argument("--wait", type=float, default=10, help="seconds to wait for the ICI")
    ap.add_argument("--once", action="store_true", help="end after the first caller")
    args = ap.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(4)
    with open(args.events, "a") as f:
        f.write("READY %d\n" % srv.getsockname()[1])
    while True:
        conn, _ = srv.accept()
        host = Host(conn, args, args.events)
        try:
            host.run()
        except (EOFError, OSError):
            pass
        host.event("CLOSED")
        conn.close()
        if args.once:
            break


if __name__ == "__main__":
    sys.exit(main())
