"""Drive a running TEV from Python over its remote-control bus (standard library only).

    import tevdde
    with tevdde.Session() as s:                # the only or lowest-numbered instance
        s.execute("dostring '^CONNECT=TELNET:localhost:23'")
        s.wait("login: ", timeout=20)
        s.execute("send 'me^M'")
        print(s.request("getinfo CONNECTEDTO"))

The wire format is the one of docs/remote-control.md: frames of a 32-bit little-endian length,
a type byte and length-prefixed UTF-8 fields.
"""
import os
import socket
import stat
import struct
import time

INITIATE, ACK, EXECUTE, REQUEST, DATA, TERMINATE, ADVISE, UNADVISE, POKE = range(1, 10)
POSITIVE, BUSY = 0x8000, 0x4000
TIMEOUT_CODE = 640
MAX_FRAME = 1 << 20


class Error(Exception):
    """A remote-control failure; code is the one tevdde exits with."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class CommandFailed(Error):
    def __init__(self, message):
        super().__init__(message, 1)


class NoInstance(Error):
    def __init__(self, message="no such TEV instance runs"):
        super().__init__(message, 3)


class Refused(Error):
    def __init__(self, message="the instance refused the conversation (another one is open, or a script runs)"):
        super().__init__(message, 4)


class Timeout(Error):
    def __init__(self, message="no answer in time"):
        super().__init__(message, 5)


class Lost(Error):
    def __init__(self, message="the connection was lost"):
        super().__init__(message, 6)


def encode(mtype, *fields):
    body = bytes([mtype]) + b"".join(struct.pack("<I", len(f)) + f
                                     for f in (x.encode() if isinstance(x, str) else x for x in fields))
    return struct.pack("<I", len(body)) + body


def decode(body):
    """(type, [fields as bytes]) of one message without its frame length; ValueError if malformed."""
    if not body or not INITIATE <= body[0] <= POKE:
        raise ValueError("no message type")
    fields, at = [], 1
    while at < len(body):
        if len(fields) == 8 or len(body) - at < 4:
            raise ValueError("bad field")
        (n,) = struct.unpack_from("<I", body, at)
        at += 4
        if n > len(body) - at:
            raise ValueError("field runs past the end")
        fields.append(body[at:at + n])
        at += n
    return body[0], fields


def runtime_dir():
    base = os.environ.get("XDG_RUNTIME_DIR") or "/tmp"
    return os.path.join(base, "tev-%d" % os.getuid())


def _socket_path(number):
    """The instance's socket, only when the directory and the socket are ours (no symlinks)."""
    d = runtime_dir()
    try:
        st = os.lstat(d)
        if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
            return None
        p = os.path.join(d, "tev-dde.%d" % number)
        st = os.lstat(p)
        if not stat.S_ISSOCK(st.st_mode) or st.st_uid != os.getuid():
            return None
        return p
    except OSError:
        return None


class _Conn:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise NoInstance()

    def send(self, mtype, *fields):
        try:
            self.sock.sendall(encode(mtype, *fields))
        except OSError:
            raise Lost()

    def _read(self, n, deadline):
        out = b""
        while len(out) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout()
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(n - len(out))
            except socket.timeout:
                raise Timeout()
            except OSError:
                raise Lost()
            if not chunk:
                raise Lost()
            out += chunk
        return out

    def receive(self, timeout):
        deadline = time.monotonic() + timeout
        (n,) = struct.unpack("<I", self._read(4, deadline))
        if n > MAX_FRAME:
            raise Lost("frame too large")
        try:
            return decode(self._read(n, deadline))
        except ValueError as e:
            raise Lost(str(e))

    def close(self):
        self.sock.close()


def list_instances():
    """[(number, title)] of the running instances, lowest number first."""
    found = []
    try:
        names = os.listdir(runtime_dir())
    except OSError:
        return found
    for name in names:
        if not name.startswith("tev-dde.") or not name[8:].isdigit():
            continue
        number = int(name[8:])
        path = _socket_path(number)
        if not path:
            continue
        try:
            c = _Conn(path)
        except Error:
            continue
        try:
            c.send(INITIATE, "", "")
            mtype, fields = c.receive(2)
            if mtype == ACK and len(fields) >= 4:
                found.append((number, fields[3].decode(errors="replace")))
        except Error:
            pass
        finally:
            c.close()
    return sorted(found)


def _status(fields):
    return int(fields[0] or b"0") if fields else 0


class Session:
    """A conversation with instance number (None: the only or lowest-numbered one)."""

    def __init__(self, number=None, topic="COMMUNICATION"):
        if number is None:
            running = list_instances()
            if not running:
                raise NoInstance()
            number = running[0][0]
        path = _socket_path(number)
        if not path:
            raise NoInstance()
        self._c = _Conn(path)
        self._c.send(INITIATE, "TEV%d" % number, topic, "tevdde.py")
        try:
            mtype, fields = self._c.receive(3)
        except Timeout:
            self._c.close()
            raise Refused()  # a refused initiate is not answered
        if mtype != ACK or not _status(fields) & POSITIVE:
            self._c.close()
            raise Refused()
        self.number = number

    def _exchange(self, mtype, text, timeout):
        self._c.send(mtype, text)
        while True:
            rtype, fields = self._c.receive(timeout)
            if rtype in (ACK, DATA):
                return rtype, fields

    def execute(self, command, timeout=35):
        """Runs a command of the command table; returns its return code; CommandFailed if refused."""
        _, fields = self._exchange(EXECUTE, command, timeout)
        status = _status(fields)
        if status & BUSY:
            raise Refused()
        if not status & POSITIVE:
            raise CommandFailed("%s: failed (%d)" % (command, struct.unpack("b", bytes([status & 0xFF]))[0]))
        return struct.unpack("b", bytes([status & 0xFF]))[0]

    def request(self, item, timeout=60):
        """The result text of an item (a command, LASTLINE, RESULT, RECEIVEBUF(n), STRING(...))."""
        rtype, fields = self._exchange(REQUEST, item, timeout)
        status = _status(fields)
        if rtype == ACK and status & BUSY:
            raise Refused()
        text = fields[2].decode(errors="replace") if rtype == DATA and len(fields) > 2 else ""
        if not status & POSITIVE or text == "##ERROR##":
            raise CommandFailed("%s: %s" % (item, text or "failed"))
        return text

    def wait(self, text, timeout=30):
        """Waits until the host sends text; Timeout when it does not come in time."""
        quote = '"' if "'" in text else "'"
        if quote in text:
            raise ValueError("a text holding both quote characters cannot be waited for")
        self.execute("timeout %d" % max(1, int(timeout)))
        code = int(self.request("wait(%s%s%s)" % (quote, text, quote), timeout + 10) or 0)
        if code == TIMEOUT_CODE:
            raise Timeout("%r did not come within %d s" % (text, timeout))
        return code

    def close(self):
        try:
            self._c.send(TERMINATE)
            self._c.receive(1)
        except Error:
            pass
        self._c.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
