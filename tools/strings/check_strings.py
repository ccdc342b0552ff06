#!/usr/bin/env python3
"""Checks resources/strings.txt against a reference text that quotes numbered texts.

Usage: check_strings.py REFERENCE [STRINGS]

The reference text names texts by number, e.g. resource string 9408, "Error ...", or
"Start logging" (resource text 9220). Every quoted text found that way must stand in the table
byte for byte (escapes such as \\r compared as written). Also reported: numbers the reference
calls a text without quoting it that the table lacks, and table lines that are malformed,
repeated or out of order. A development aid; the build does not run it.
Exit code 0 when nothing is missing or different.
"""
import os
import re
import sys

NUM = r'(9\d{3}|1[0-2]\d{3})'  # the range the program's texts use
QUOTE = r'"((?:[^"\\]|\\.)*)"'
KIND = r'(?:resource )?(?:text|string|message|question|notice|warning)s?'

QUOTED = [  # (pattern, group of the number, group of the text)
    (re.compile(KIND + r' ' + NUM + r',? \(?' + QUOTE), 1, 2),
    (re.compile(QUOTE + r' \(' + KIND + r' ' + NUM + r'\)'), 2, 1),
    (re.compile(QUOTE + r' \(' + NUM + r'\)'), 2, 1),
    (re.compile(r'\b' + NUM + r' (?:\(' + QUOTE + r'\)|' + QUOTE + r')'), 1, 2),
    (re.compile(QUOTE + r' of ' + KIND + r' ' + NUM), 2, 1),
]
# Numbers called texts, quoted or not: "text 9611", "resource strings 9425, 9430 and 9442".
NAMED = re.compile(KIND + r' (' + NUM + r'(?:(?:, | and | or )' + NUM + r')*)')


def reference_texts(text):
    quoted = {}
    for pattern, ng, tg in QUOTED:
        for m in pattern.finditer(text):
            value = m.group(tg) if m.group(tg) is not None else m.group(tg + 1)
            quoted.setdefault(int(m.group(ng)), set()).add(value)
    named = set()
    for m in NAMED.finditer(text):
        named.update(int(n) for n in re.findall(r'\d+', m.group(1)))
    return quoted, named


def read_table(path):
    table, problems, last = {}, [], -1
    with open(path, encoding='utf-8', newline='') as f:
        for no, line in enumerate(f.read().split('\n'), 1):
            line = line[:-1] if line.endswith('\r') else line
            if not line or line.startswith('#'):
                continue
            key, tab, value = line.partition('\t')
            m = re.fullmatch(r'(\d+)(?:\.(\d+))?', key)
            if not tab or not m:
                problems.append(f'line {no}: not "<number><TAB><text>"')
                continue
            if m.group(2):
                continue  # a text of one language only
            n = int(m.group(1))
            if n in table:
                problems.append(f'line {no}: {n} given twice')
            elif n < last:
                problems.append(f'line {no}: {n} out of order')
            table[n] = value
            last = max(last, n)
    return table, problems


def main(argv):
    if len(argv) < 2 or argv[1] in ('-h', '--help'):
        print(__doc__.strip())
        return 2
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'resources',
                           'strings.txt')
    with open(argv[1], encoding='utf-8') as f:
        quoted, named = reference_texts(f.read())
    table, problems = read_table(argv[2] if len(argv) > 2 else default)

    bad = 0
    for n in sorted(quoted):
        forms = quoted[n]
        if n not in table:
            print(f'MISSING   {n}: ' + ' / '.join(repr(s) for s in sorted(forms)))
            bad += 1
        elif table[n] not in forms:
            print(f'DIFFERENT {n}: table {table[n]!r}; quoted ' +
                  ' / '.join(repr(s) for s in sorted(forms)))
            bad += 1
    for n in sorted(named - set(quoted) - set(table)):
        print(f'UNQUOTED  {n}: named as a text but not in the table (write it in plain words)')
        bad += 1
    for p in problems:
        print(f'TABLE     {p}')
        bad += 1
    print(f'{len(quoted)} quoted texts, {len(named - set(quoted))} named without a quote, '
          f'{len(table)} in the table, {bad} problem(s)')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
