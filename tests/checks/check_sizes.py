#!/usr/bin/env python3
"""Files and functions stay readable: no source file over MAX_FILE lines and
no function over MAX_FUNCTION lines, unless it stands on the list of known
giants (tests/checks/size_exceptions.txt). That list may only shrink: a listed
entry may not grow past the size it is listed with, and an entry that is no
longer over its limit (or no longer there) must leave the list.

A function is a body opened at namespace level (outside any class), counted
from the first line of its signature to its closing brace. With --report the
script prints every file and function over the limits with its size, in the
list's form, and checks nothing.

Usage: check_sizes.py [--report] <list> <source folder>...
"""

import os
import re
import sys

MAX_FILE = 1500
MAX_FUNCTION = 100

NOT_A_FUNCTION = re.compile(r"^\s*(?:template\s*<.*>\s*)?(?:namespace|class|struct|enum|union|extern)\b")


def strip_code(text, keep_strings=False):
    """The text with comments, strings and characters blanked (line breaks kept);
    with keep_strings only the comments."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(text[i:j] if keep_strings else re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(text[i:j] if keep_strings else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    """(name, first line, lines) of each function defined at namespace level."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    lines = code.split("\n")
    found = []
    # The kinds of the open braces: 'n' namespace or linkage, 'c' a class or
    # other type, 'f' a function body (and everything inside it).
    stack = []
    statement_start = 0  # the first line of the text since the last ; { or }
    start_line = None
    for number, line in enumerate(lines):
        for column, c in enumerate(line):
            if c == "{":
                if any(k == "f" for k in stack):
                    stack.append("b")
                else:
                    head = " ".join(lines[statement_start:number + 1])
                    head = head[:len(head) - (len(line) - column)]
                    if NOT_A_FUNCTION.match(head) or not head.strip():
                        stack.append("n" if re.match(r"^\s*(namespace|extern)\b", head) else "c")
                    elif "(" in head and not re.search(r"=\s*$", head):
                        stack.append("f")
                        name = re.search(r"([~\w:]+)\s*\(", head)
                        start_line = statement_start
                        while start_line < number and not lines[start_line].strip():
                            start_line += 1
                        found_name = name.group(1) if name else "?"
                        found.append([found_name, start_line + 1, None])
                    else:
                        stack.append("c")
                statement_start = number + 1 if column == len(line.rstrip()) - 1 else number
            elif c == "}":
                kind = stack.pop() if stack else "n"
                if kind == "f":
                    found[-1][2] = number + 1 - found[-1][1] + 1
                statement_start = number + 1
            elif c == ";" and not any(k == "f" for k in stack):
                statement_start = number + 1
    return [(name, first, size) for name, first, size in found if size]


def sources(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(root, name)


def measure(folders, base):
    """{entry: size} of everything over the limits; entries are relative paths
    for files and 'path:function' for functions."""
    over = {}
    for path in sources(folders):
        rel = os.path.relpath(path, base)
        with open(path, encoding="utf-8", errors="replace") as f:
            count = sum(1 for _ in f)
        if count > MAX_FILE:
            over[rel] = count
        seen = {}
        for name, first, size in functions(path):
            if size > MAX_FUNCTION:
                key = f"{rel}:{name}"
                seen[key] = seen.get(key, 0) + 1
                if seen[key] > 1:
                    key += f"#{seen[key]}"
                over[key] = size
    return over


def read_list(path):
    listed = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            entry, size = line.rsplit(None, 1)
            listed[entry] = int(size)
    return listed


def read_arguments(argv):
    """(report, list path, source folders, the folder their entries are
    relative to) of "[--report] <list> <source folder>...", or None."""
    report = "--report" in argv
    args = [a for a in argv if a != "--report"]
    if len(args) < 2:
        return None
    folders = args[1:]
    base = os.path.dirname(os.path.commonpath([os.path.abspath(f) for f in folders]))
    return report, args[0], folders, base


def main(argv):
    arguments = read_arguments(argv)
    if arguments is None:
        print(__doc__)
        return 2
    report, list_path, folders, base = arguments
    over = measure(folders, base)
    if report:
        try:
            for entry, size in sorted(over.items()):
                print(f"{entry} {size}")
        except BrokenPipeError:
            return 0
        files = sum(1 for e in over if ":" not in e)
        print(f"# {files} files over {MAX_FILE} lines, {len(over) - files} functions over "
              f"{MAX_FUNCTION} lines")
        return 0
    listed = read_list(list_path)
    problems = []
    for entry, size in sorted(over.items()):
        limit = MAX_FUNCTION if ":" in entry else MAX_FILE
        if entry not in listed:
            problems.append(f"{entry}: {size} lines, over {limit} and not on the list")
        elif size > listed[entry]:
            problems.append(f"{entry}: {size} lines, grown past the {listed[entry]} it is listed with")
    for entry in sorted(set(listed) - set(over)):
        problems.append(f"{entry}: within its limit now (or gone): take it off the list")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} size problem(s); the list is {list_path}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
