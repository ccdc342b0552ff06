#!/usr/bin/env python3
"""Keystroke-to-echo latency under a flood: the real tev window against qterminal, same run.

Under Xvfb, each terminal runs hostlat.c on its pty: it floods the terminal with a workload
(plain_log of gen_workloads.py, over and over) and echoes every key it receives, followed by
ESC [ 6 n. Keys are typed through the X test extension (as a keyboard would, into the focused
window) at irregular intervals; a key's latency is from the moment it was sent to the moment
the terminal answered the question behind its echo, i.e. had read and handled the whole flood
queued before the echo and the echo itself (painting follows within a display frame). The
terminals take turns inside each round; the table gives median and 95th percentile over all
keys of all rounds, and the ratio qterminal / tev of each (above 1: tev is quicker).

usage: run_latency.py [--rounds 3] [--keys 40] [--size 80x24] [--workload plain_log]
                      [--build DIR] [--terminals tev-x,qterminal]
Needs Xvfb, qterminal, xdotool and libXtst (bench/e2e/setup.sh).
"""
import argparse
import ctypes
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "bench", "e2e"))
import run_e2e as E  # noqa: E402  (terminal set-ups and the X server)


class XTest:
    """Key presses through the X test extension, sent at once (XFlush)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            sys.exit("cannot open display " + display)

    def key(self, ch):
        code = self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(ch.encode()))
        self.xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        t = time.monotonic()
        self.x11.XFlush(self.d)
        return t


def focus(pid, display, timeout=20):
    """Gives the keyboard focus to the first visible window of the process."""
    env = dict(os.environ, DISPLAY=display)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True)
        best, area = None, 0
        for wid in r.stdout.split():  # the largest: the terminal, not a menu or a bar
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                               capture_output=True, text=True).stdout
            v = dict(l.split("=", 1) for l in g.splitlines() if "=" in l)
            a = int(v.get("WIDTH", 0)) * int(v.get("HEIGHT", 0))
            if a > area:
                best, area = wid, a
        if best and area >= 200 * 100:
            subprocess.run(["xdotool", "windowfocus", "--sync", best], env=env,
                           capture_output=True)
            subprocess.run(["xdotool", "mousemove", "--window", best, "40", "40"], env=env,
                           capture_output=True)
            return True
        time.sleep(0.1)
    return False


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except OSError:
        return []


def one_run(term, display, xt, host, workload, keys, tmp):
    res = os.path.join(tmp, "lat-result")
    if os.path.exists(res):
        os.unlink(res)
    prog = "%s %s %s %d %d" % (host, workload, res, keys, 60)
    if term.name.startswith("tev"):
        cmd = [term.exe, "/U", "/Q", "/O:" + term.profile, "/DEV:Local Shell@[11]" + prog]
        p = subprocess.Popen(cmd, cwd=term.work, env=term.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        p = subprocess.Popen(["qterminal", "-e", prog], env=term.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lat = []
    try:
        end = time.monotonic() + 30
        while not any(l.startswith("ready") for l in read_lines(res)):
            if time.monotonic() > end or p.poll() is not None:
                print("%s: the host program did not start" % term.name, file=sys.stderr)
                return lat
            time.sleep(0.02)
        if not focus(p.pid, display):
            print("%s: no window to type into" % term.name, file=sys.stderr)
            return lat
        time.sleep(0.5)  # the flood is under way
        sent = []
        letters = "abcdefghijklmnopqrstuvwxyz"
        for i in range(keys):
            sent.append(xt.key(letters[i % 26]))
            time.sleep(random.uniform(0.04, 0.09))
        end = time.monotonic() + 20
        while not any(l.startswith("done") for l in read_lines(res)) and time.monotonic() < end:
            time.sleep(0.05)
        rows = [l.split() for l in read_lines(res) if l and l[0].isdigit()]
        if len(rows) != len(sent):
            print("%s: %d of %d keys came back" % (term.name, len(rows), len(sent)),
                  file=sys.stderr)
        for i, r in enumerate(rows[:len(sent)]):
            if int(r[0]) != ord(letters[i % 26]):
                print("%s: key %d came back as %r" % (term.name, i, chr(int(r[0]))),
                      file=sys.stderr)
                break
            lat.append((float(r[2]) - sent[i]) * 1000.0)
    finally:
        E.stop(p)
    return lat


def pct(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(q * (len(v) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--keys", type=int, default=40)
    ap.add_argument("--size", default="80x24")
    ap.add_argument("--workload", default="plain_log")
    ap.add_argument("--terminals", default="tev-x,qterminal")
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="latbench")
    host = os.path.join(tmp, "hostlat")
    subprocess.check_call(["cc", "-O2", "-o", host, os.path.join(HERE, "hostlat.c")])
    wdir = os.path.join(tmp, "wl")
    os.makedirs(wdir)
    subprocess.check_call([sys.executable, E.GEN, wdir, "1"], stdout=subprocess.DEVNULL)
    workload = os.path.join(wdir, a.workload + ".vt")
    xvfb, display = E.start_xvfb()
    cols, rows = (int(x) for x in a.size.split("x"))
    try:
        xt = XTest(display)
        terms = []
        for name in a.terminals.split(","):
            if name == "tev-x":
                terms.append(E.Tev(a.build, cols, rows, display))
            else:
                terms.append(E.XTerminal(name, cols, rows, display))
        lat = {t.name: [] for t in terms}
        for rnd in range(a.rounds):
            for t in terms:
                lat[t.name] += one_run(t, display, xt, host, workload, a.keys, tmp)
            print("round %d of %d done" % (rnd + 1, a.rounds), file=sys.stderr)
        print("\n%s, flood %s, %d keys a terminal a round, %d rounds; ms from key to echo taken"
              % (a.size, a.workload, a.keys, a.rounds))
        print("| terminal | keys | median | p95 | max |")
        print("|---|---:|---:|---:|---:|")
        for t in terms:
            v = lat[t.name]
            if v:
                print("| %s | %d | %.1f | %.1f | %.1f |" % (t.name, len(v), statistics.median(v),
                                                         pct(v, 0.95), max(v)))
            else:
                print("| %s | 0 | - | - | - |" % t.name)
        base = lat[terms[0].name]
        for t in terms[1:]:
            v = lat[t.name]
            if base and v:
                print("| %s / %s | | %.2f | %.2f | |" % (t.name, terms[0].name,
                                                         statistics.median(v) / statistics.median(base),
                                                         pct(v, 0.95) / pct(base, 0.95)))
        for t in terms:
            t.close()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
