#!/usr/bin/env python3
"""The far side of the transfer tests, run by the Local Shell device on its pty.

  peer.py send [--delay MS] [--start] [--die-after N] NAME=FILE ...   sends files with the demo
          protocol (--die-after: the line drops after N chunks);
          NAME is what the receiver is told (any bytes; \\xNN escapes), FILE the content.
          --start first writes the demo protocol's start sequence.
  peer.py recv DIR                                    receives files into DIR.
  peer.py record OUT COUNT                            writes every byte received as a line
          "<ms since the first byte> <byte>" to OUT until COUNT bytes came.

The terminal is put into raw mode first; "READY" then tells the test it may begin.
"""
import os
import sys
import time
import tty


def read(n=1):
    out = b""
    while len(out) < n:
        b = os.read(0, n - len(out))
        if not b:
            sys.exit(3)
        out += b
    return out


def write(b):
    os.write(1, b)


def field():
    s = b""
    while True:
        c = read()
        if c == b"\0":
            return s
        s += c


def unescape(s):
    return s.encode("latin-1").decode("unicode_escape").encode("latin-1")


def send(args):
    delay = 0
    start = False
    die = -1
    while args and args[0].startswith("--"):
        if args[0] == "--delay":
            delay = int(args[1]) / 1000.0
            args = args[2:]
        elif args[0] == "--start":
            start = True
            args = args[1:]
        elif args[0] == "--die-after":  # chunks, then the line drops
            die = int(args[1])
            args = args[2:]
    if start:
        write(b"\x01DEMO-SEND\x02")
    while read() != b"R":
        pass
    for a in args:
        name, path = a.split("=", 1)
        data = open(path, "rb").read()
        date = int(os.stat(path).st_mtime)
        write(b"F" + unescape(name) + b"\0" + str(len(data)).encode() + b"\0" + str(date).encode() + b"\0")
        if read() != b"K":
            continue
        pos = 0
        while pos < len(data):
            chunk = data[pos:pos + 1024]
            if die == 0:
                os._exit(0)
            die -= 1
            write(chunk)
            pos += len(chunk)
            if delay:
                time.sleep(delay)
            r = read()
            if r == b"A":
                return
            if r == b"S":
                break
    write(b"Z")


def recv(args):
    d = args[0]
    while True:
        c = read()
        if c == b"Z":
            return
        if c != b"F":
            continue
        name = os.path.basename(field().decode("latin-1"))
        size = int(field())
        field()
        write(b"K")
        got = 0
        with open(os.path.join(d, name), "wb") as f:
            while got < size:
                chunk = read(min(1024, size - got))
                f.write(chunk)
                got += len(chunk)
                write(b"K")


def record(args):
    out, count = args[0], int(args[1])
    t0 = None
    with open(out + ".part", "w") as f:
        for _ in range(count):
            b = read()
            now = time.monotonic()
            if t0 is None:
                t0 = now
            f.write("%d %d\n" % (int((now - t0) * 1000), b[0]))
            f.flush()
    os.rename(out + ".part", out)


def main():
    tty.setraw(0)
    write(b"READY\r\n")
    argv = sys.argv[1:]
    if len(argv) == 1 and argv[0].startswith("@"):  # long argument lists come in a file
        argv = open(argv[0][1:]).read().split("\n")
        argv = [a for a in argv if a]
    mode, args = argv[0], argv[1:]
    {"send": send, "recv": recv, "record": record}[mode](args)
    time.sleep(0.5)


if __name__ == "__main__":
    main()
