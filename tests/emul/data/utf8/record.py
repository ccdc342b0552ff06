#!/usr/bin/env python3
"""Records what real programs send to an 80x24 UTF-8 xterm: the streams the differential test
against libvterm replays (tests/emul/test_vterm_diff.cpp). Run from anywhere; it writes the
*.vt files beside itself. Needs vim, git, htop and mc."""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import fcntl
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = """Grüße aus Köln — naïve café, œuvre, ﬁn, Ærø, Łódź, İstanbul
Ελληνικά: αβγδε ΑΒΓΔΕ άέήίό ϊϋ
Русский: Съешь же ещё этих мягких французских булок, да выпей чаю
日本語の文章と漢字、ひらがな、カタカナ。中文：你好，世界！한국어
Emoji: 😀 🎉 👍 🚀 ✅ ⌚ ☕ — and e\u0301 a\u030a o\u0308 n\u0303
Box: ┌─┬─┐ ╔═╦═╗ ╭──╮ ┏━┓ ░▒▓█ ▀▄▌▐
Full width: ＡＢＣ１２３ ｱｲｳ
"""


def run(argv, keys, seconds, cwd, name):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=cwd,
                   COLUMNS="80", LINES="24")
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out = bytearray()
    start = time.time()
    last = start
    pending = list(keys)
    while time.time() - start < seconds:
        if pending and time.time() - last > 0.8:
            os.write(fd, pending.pop(0).encode())
            last = time.time()
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
            last = time.time()
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    with open(os.path.join(HERE, name + ".vt"), "wb") as f:
        f.write(bytes(out))
    print("%-12s %7d bytes" % (name, len(out)), file=sys.stderr)


def main():
    work = tempfile.mkdtemp(prefix="tev-record-")
    try:
        with open(os.path.join(work, "multilingual.txt"), "w", encoding="utf-8") as f:
            f.write(TEXT)
        for n in ["Übersicht.txt", "données", "日本語.md", "Ελληνικά", "😀.png", "plain.c"]:
            open(os.path.join(work, n), "w").close()
        os.mkdir(os.path.join(work, "répertoire"))
        run(["cat", "multilingual.txt"], [], 1.5, work, "cat")
        run(["ls", "-1", "--color=always"], [], 1.5, work, "ls")
        run(["vim", "-u", "NONE", "-N", "-n", "-c", "set encoding=utf-8 nowrap", "multilingual.txt"],
            [], 3, work, "vim")
        repo = os.path.join(work, "repo")
        os.mkdir(repo)
        git = lambda *a: subprocess.run(["git", "-C", repo] + list(a), check=True, capture_output=True,
                                        env=dict(os.environ, GIT_AUTHOR_NAME="Jürgen Ωmega", GIT_AUTHOR_EMAIL="j@example.org",
                                                 GIT_COMMITTER_NAME="Jürgen Ωmega", GIT_COMMITTER_EMAIL="j@example.org",
                                                 GIT_AUTHOR_DATE="2026-01-01T00:00:00", GIT_COMMITTER_DATE="2026-01-01T00:00:00"))
        git("init", "-q", "-b", "main")
        for i, msg in enumerate(["Erste Änderung", "修正: 漢字の表示", "Добавить 😀 emoji"]):
            with open(os.path.join(repo, "f%d" % i), "w") as f:
                f.write(msg)
            git("add", ".")
            git("commit", "-q", "-m", msg)
        git("checkout", "-q", "-b", "zweig", "HEAD~1")
        with open(os.path.join(repo, "g"), "w") as f:
            f.write("x")
        git("add", ".")
        git("commit", "-q", "-m", "Ζήτω ο κλάδος")
        git("checkout", "-q", "main")
        git("merge", "-q", "--no-edit", "zweig")
        run(["git", "-C", repo, "log", "--graph", "--all", "--color=always", "--format=%C(auto)%h%d %s — %an"],
            [], 1.5, work, "gitlog")
        if shutil.which("htop"):
            run(["htop"], [], 3, work, "htop")
        if shutil.which("mc"):
            run(["mc", "--nosubshell"], [], 4, work, "mc")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
