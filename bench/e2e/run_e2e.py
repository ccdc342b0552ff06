#!/usr/bin/env python3
"""Whole-program receive bench: the real tev against its peers on the same bytes, same run.

A host program (hostprog.c) runs on the terminal's pseudo-terminal, writes a workload of
gen_workloads.py and asks for the cursor position; the time to the answer is the time the
terminal took to take in every byte. Each round runs every terminal once, one after the other,
so that load from other work on the machine falls on all of them alike; the figures are medians
over the rounds, the ratios are tev's rate over the peer's.

Terminals:
  tev       the real tev, headless (QT_QPA_PLATFORM=offscreen), Local Shell device, default
            emulation, ScrollbackLines 10000
  tmux      tmux detached (no client draws), history-limit 10000, status line off
With --gui (under Xvfb, drawing included):
  tev-x     the real tev on the X server
  qterminal, xterm

Start-up ("start" in the table): from starting the terminal to the host's first answer, with
nothing written before the question.

usage: run_e2e.py [--mib 4] [--runs 5] [--sizes 80x24,200x60] [--workloads a,b] [--gui]
                  [--build DIR] [--before DIR] [--settle MS]

--before DIR: another build of tev (an earlier version) runs as one more terminal of each
round ("tev@before"), so that a change's speed-up is paired in the same run.
--settle MS: the host program waits MS milliseconds before it writes, so that every terminal
has finished starting: the receive path alone is timed (the start column is then meaningless).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
GEN = "/work/shared/bench/gen_workloads.py"
WORKLOADS = ["plain_log", "ls_color", "cursor_regions", "dense_sgr", "utf8_box"]
TIMEOUT = 180


def build_hostprog(tmp):
    exe = os.path.join(tmp, "hostprog")
    subprocess.check_call(["cc", "-O2", "-o", exe, os.path.join(HERE, "hostprog.c")])
    return exe


def wait_result(path, proc, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path):
            with open(path) as f:
                line = f.read().strip()
            if line:
                return line.split()
        if proc.poll() is not None:
            time.sleep(0.1)
            if not os.path.exists(path):
                return None
        time.sleep(0.005)
    return None


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Tev:
    def __init__(self, build, cols, rows, display=None, suffix=""):
        self.name = ("tev" if display is None else "tev-x") + suffix
        self.exe = os.path.join(build, "bin", "tev")
        self.base = tempfile.mkdtemp(prefix="tevbench")
        self.work = os.path.join(self.base, "work")
        os.makedirs(os.path.join(self.work, "Options"))
        for d in ("config", "run"):
            os.makedirs(os.path.join(self.base, d), mode=0o700)
        with open(os.path.join(self.work, "Options", "Standard.cfg"), "w") as f:
            f.write("TEV4.15\n\nScrollbackLines=10000\n")
        self.profile = os.path.join(self.work, "bench.tev")
        with open(self.profile, "w") as f:
            f.write("TEV 4.15\n\nWinWidth=%d\nWinHeight=%d\n" % (cols, rows))
        self.env = dict(os.environ)
        self.env.update(XDG_CONFIG_HOME=os.path.join(self.base, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.base, "run"), HOME=self.base)
        self.env.pop("TEV_LOG", None)
        if display is None:
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        else:
            self.env["QT_QPA_PLATFORM"] = "xcb"
            self.env["DISPLAY"] = display

    def run(self, host, workload, result):
        cmd = [self.exe, "/U", "/Q", "/O:" + self.profile,
               "/DEV:Local Shell@[11]%s %s %s 60" % (host, workload, result)]
        t = time.monotonic()
        p = subprocess.Popen(cmd, cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r = wait_result(result, p)
        stop(p)
        return t, r

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


class Tmux:
    name = "tmux"

    def __init__(self, cols, rows):
        self.cols, self.rows = cols, rows
        self.base = tempfile.mkdtemp(prefix="tmuxbench")
        self.conf = os.path.join(self.base, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g history-limit 10000\nset -g status off\n")
        self.sock = os.path.join(self.base, "sock")

    def run(self, host, workload, result):
        t = time.monotonic()
        settle = ["-e", "HOST_SETTLE_MS=" + os.environ["HOST_SETTLE_MS"]] if "HOST_SETTLE_MS" in os.environ else []
        subprocess.check_call(["tmux", "-S", self.sock, "-f", self.conf, "new-session", "-d"] + settle +
                              ["-x", str(self.cols), "-y", str(self.rows),
                               "%s %s %s 60" % (host, workload, result)],
                              stdin=subprocess.DEVNULL)
        # The tmux server lives on after new-session returns; watch the result file.
        dummy = subprocess.Popen(["sleep", str(TIMEOUT)])
        r = wait_result(result, dummy)
        dummy.kill()
        dummy.wait()
        subprocess.call(["tmux", "-S", self.sock, "kill-server"], stderr=subprocess.DEVNULL)
        return t, r

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


# qterminal takes a window size, not cells: its default font's cells and margins on this X
# server, measured from the pty sizes it gave.
def qw(cols):
    return cols * 10 + 25


def qh(rows):
    return int(rows * 23.54 + 38)


class XTerminal:
    """qterminal or xterm on the X server."""

    def __init__(self, name, cols, rows, display):
        self.name = name
        self.cols, self.rows = cols, rows
        self.base = tempfile.mkdtemp(prefix=name + "bench")
        self.env = dict(os.environ, DISPLAY=display, HOME=self.base,
                        XDG_CONFIG_HOME=os.path.join(self.base, "config"))
        self.env.pop("QT_QPA_PLATFORM", None)
        if name == "qterminal":
            d = os.path.join(self.base, "config", "qterminal.org")
            os.makedirs(d)
            with open(os.path.join(d, "qterminal.ini"), "w") as f:
                f.write("[General]\nHistoryLimited=true\nHistoryLimitedTo=10000\n"
                        "AskOnExit=false\nMenuVisible=false\nShowCloseTabButton=false\n"
                        "TabBarless=true\nHideTabBarWithOneTab=true\n"
                        "[MainWindow]\nsize=@Size(%d %d)\nfixedSize=@Size(%d %d)\n"
                        "isMaximized=false\nSavePosOnExit=false\nSaveSizeOnExit=false\n"
                        % (qw(cols), qh(rows), qw(cols), qh(rows)))

    def run(self, host, workload, result):
        prog = "%s %s %s 60" % (host, workload, result)
        if self.name == "xterm":
            cmd = ["xterm", "-geometry", "%dx%d" % (self.cols, self.rows), "-sl", "10000",
                   "-e", prog]
        else:
            cmd = ["qterminal", "-e", prog]
        t = time.monotonic()
        p = subprocess.Popen(cmd, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r = wait_result(result, p)
        stop(p)
        return t, r

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)


def start_xvfb():
    for n in range(90, 120):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        p = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1920x1200x24", "-nolisten",
                              "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return p, ":%d" % n
            time.sleep(0.05)
        p.kill()
    sys.exit("no X display could be started")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=float, default=4)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="80x24,200x60")
    ap.add_argument("--workloads", default=",".join(WORKLOADS))
    ap.add_argument("--gui", action="store_true")
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--before", default=None)
    ap.add_argument("--settle", type=int, default=0)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="e2ebench")
    host = build_hostprog(tmp)
    if a.settle > 0:  # in the environment every terminal hands to its program
        os.environ["HOST_SETTLE_MS"] = str(a.settle)
    wdir = os.path.join(tmp, "wl")
    os.makedirs(wdir)
    mib = a.mib if a.mib == int(a.mib) else a.mib
    subprocess.check_call([sys.executable, GEN, wdir, str(int(mib) if mib == int(mib) else mib)],
                          stdout=subprocess.DEVNULL)
    xvfb = None
    display = None
    if a.gui:
        xvfb, display = start_xvfb()
    workloads = [w for w in a.workloads.split(",") if w]
    try:
        for size in a.sizes.split(","):
            cols, rows = (int(x) for x in size.split("x"))
            if a.gui:
                terms = [Tev(a.build, cols, rows, display),
                         XTerminal("qterminal", cols, rows, display),
                         XTerminal("xterm", cols, rows, display)]
            else:
                terms = [Tev(a.build, cols, rows), Tmux(cols, rows)]
            if a.before:
                terms.append(Tev(a.before, cols, rows, display, "@before"))
            rates = {(t.name, w): [] for t in terms for w in workloads + ["start"]}
            ratios = {(t.name, w): [] for t in terms[1:] for w in workloads + ["start"]}
            seen = {}
            for rnd in range(a.runs):
                for w in workloads + ["start"]:
                    got = {}
                    for t in terms:
                        res = os.path.join(tmp, "result")
                        if os.path.exists(res):
                            os.unlink(res)
                        wl = "-" if w == "start" else os.path.join(wdir, w + ".vt")
                        t0, r = t.run(host, wl, res)
                        if not r or r[1] == "FAIL":
                            print("%s %s %s: no answer" % (t.name, size, w), file=sys.stderr)
                            continue
                        seen[t.name] = r[2]
                        if w == "start":
                            v = float(r[3]) - t0  # seconds to the first answer
                        else:
                            v = int(r[0]) / float(r[1]) / 1e6  # MB/s
                        got[t.name] = v
                        rates[(t.name, w)].append(v)
                    base = got.get(terms[0].name)
                    for t in terms[1:]:
                        if base is not None and t.name in got:
                            # tev's advantage: rate over rate, or peer's start time over tev's
                            ratios[(t.name, w)].append(base / got[t.name] if w != "start"
                                                       else got[t.name] / base)
                print("round %d of %d at %s done" % (rnd + 1, a.runs, size), file=sys.stderr)
            print("\n%s (pty size seen: %s), %g MiB, median of %d rounds; MB/s, start in s"
                  % (size, ", ".join("%s %s" % kv for kv in seen.items()), a.mib, a.runs))
            cols_ = workloads + ["start"]
            print("| terminal | " + " | ".join(cols_) + " |")
            print("|---|" + "---:|" * len(cols_))
            for t in terms:
                cells = []
                for w in cols_:
                    v = rates[(t.name, w)]
                    cells.append(("%.3f" if w == "start" else "%.2f") % statistics.median(v)
                                 if v else "-")
                print("| %s | %s |" % (t.name, " | ".join(cells)))
            for t in terms[1:]:
                cells = []
                for w in cols_:
                    v = ratios[(t.name, w)]
                    cells.append("%.2f" % statistics.median(v) if v else "-")
                print("| %s / %s | %s |" % (terms[0].name, t.name, " | ".join(cells)))
            sys.stdout.flush()
            for t in terms:
                t.close()
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
