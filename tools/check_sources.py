#!/usr/bin/env python3
"""Checks over the sources that the compiler cannot make.

- Device I/O and the subsystem host (comm/) reach the rest of the program only through the
  records the core fills: their files include only comm/, tev/ (include/tev/) and platform/
  headers, never core/, display/, shell/, script/ or another module's.
- Plug-ins (plugins/) see the contract headers (tev/), the declared part of the platform
  (platform/vplat.h) and the headers of their own and the shared plug-in folders; they reach
  painting, printing and the rest of the program through the host record.
- Contract headers are included as "tev/...", never "include/tev/...".
- Command and event numbers are spelled by their names from include/tev/cmdids.h: a bare number
  that is one of those ids, in code (not in comments or string literals), is reported. Resource
  files are not C++ and are not looked at.

Usage: check_sources.py [source root]. Exit status 1 when anything is reported.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SOURCE_EXT = (".cpp", ".h", ".c", ".cc", ".hpp")
SKIP_DIRS = {".git", "build", "resources"}
CMDIDS = "include/tev/cmdids.h"

# One C/C++ token at a time: comments, string and character literals, words, numbers.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                   r"|'(?:\\.|[^'\\\n])*'|[A-Za-z_]\w*|\d[\w.']*|\n|.", re.S)


def sources():
    for top, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(top, ROOT)
        dirs[:] = sorted(d for d in dirs if not (rel == "." and d in SKIP_DIRS) and not d.startswith("build"))
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                yield os.path.join(rel, f) if rel != "." else f


def code_tokens(text):
    """(line, token) for every token outside comments and literals."""
    line = 1
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if not t.startswith(("//", "/*", '"', "'", 'R"')):
            yield line, t
        line += t.count("\n")


def command_ids():
    """Number -> name of every id in the header, the ranges FIRST..LAST included."""
    ids, firsts = {}, {}
    with open(os.path.join(ROOT, CMDIDS)) as f:
        for m in re.finditer(r"^\s*([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\s*,", f.read(), re.M):
            name, value = m.group(1), int(m.group(2))
            ids.setdefault(value, name)
            if name.endswith("_FIRST"):
                firsts[name[:-6]] = value
            elif name.endswith("_LAST") and name[:-5] in firsts:
                first = firsts[name[:-5]]
                for v in range(first + 1, value):
                    ids.setdefault(v, "%s_FIRST + %d" % (name[:-5], v - first))
    return ids


def check_literals(problems):
    ids = command_ids()
    number = re.compile(r"(\d+)[uUlL]*")
    for path in sources():
        if path == CMDIDS:
            continue
        with open(os.path.join(ROOT, path), errors="replace") as f:
            text = f.read()
        for line, t in code_tokens(text):
            m = number.fullmatch(t)
            if m and int(m.group(1)) in ids:
                problems.append("%s:%d: bare command id %s: spell it %s (%s; a new number gets its "
                                "name there, in number order)" % (path, line, t, ids[int(m.group(1))], CMDIDS))


# Folders whose files may include only the listed folders' headers (system headers aside).
# A name without a folder is a header of the file's own or a shared plug-in folder.
LAYERS = {
    "comm": ("comm/", "tev/", "platform/"),
    "plugins": ("tev/", "platform/vplat.h", "devio/", ""),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def check_layers(problems):
    for path in sources():
        top = path.split(os.sep)[0]
        with open(os.path.join(ROOT, path), errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            if m.group(1).startswith("include/tev/"):
                line = text.count("\n", 0, m.start()) + 1
                problems.append('%s:%d: includes "%s": spell it "%s"' % (path, line, m.group(1), m.group(1)[8:]))
        allowed = LAYERS.get(top)
        if not allowed:
            continue
        for m in INCLUDE.finditer(text):
            name = m.group(1)
            if name.startswith("include/"):
                name = name[len("include/"):]
            if "" in allowed and "/" not in name:
                continue
            if not name.startswith(tuple(a for a in allowed if a)):
                line = text.count("\n", 0, m.start()) + 1
                problems.append("%s:%d: includes \"%s\": %s/ reaches the program only through its host "
                                "record (allowed: %s)" % (path, line, m.group(1), top, ", ".join(a for a in allowed if a)))


def main():
    problems = []
    check_layers(problems)
    check_literals(problems)
    for p in problems:
        print(p)
    if problems:
        print("check_sources: %d problem(s)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
