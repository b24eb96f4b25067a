#!/usr/bin/python3
"""Makes the Debian change log of the package from changelog-e.txt.

  DebianChangelog.py --changelog changelog-e.txt --package kelbrin-backup
                     --version 6.0.0 --maintainer "Name <address>" --out changelog.gz

changelog-e.txt is the one change log: the programs show it ("Changes"), and
the package carries it as Debian expects of a native package,
/usr/share/doc/<package>/changelog.gz. Each version of it begins with

  Version 6.0.0 (15 December 2026)
  --------------------------------

followed by paragraphs and "- " items; a paragraph becomes an entry ("  * ")
and an item a line under it ("    - "), wrapped to 78 columns. The newest
version must be the project's: a package whose change log does not name its
own version is refused (the build stops).
"""
import argparse
import datetime
import gzip
import io
import os
import re
import sys
import textwrap

HEADING = re.compile(r'^Version (\S+) \((\d{1,2} [A-Z][a-z]+ \d{4})\)$')


def versions(path):
    """[(version, date, [blocks])] newest first; a block is (kind, text)."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    out = []
    for i, line in enumerate(lines):
        if line.startswith('Version '):
            m = HEADING.match(line.strip())
            if not m:
                raise SystemExit(f'{os.path.basename(path)}:{i + 1}: "{line}" is not '
                                 '"Version <number> (<day> <Month> <year>)"')
            date = datetime.datetime.strptime(m.group(2), '%d %B %Y').date()
            out.append((m.group(1), date, []))
        elif out and not re.fullmatch(r'-+', line):
            out[-1][2].append(line)
    return [(v, d, blocks_of(body)) for v, d, body in out]


def blocks_of(lines):
    blocks = []
    current = None
    for line in lines:
        if not line.strip():
            current = None
        elif line.startswith('- '):
            current = ['item', line[2:].strip()]
            blocks.append(current)
        elif current is not None:
            current[1] += ' ' + line.strip()
        else:
            current = ['text', line.strip()]
            blocks.append(current)
    return [(kind, text) for kind, text in blocks]


def newest(path, version):
    """The newest version's date; stops when the newest version is not version."""
    found = versions(path)
    if not found:
        raise SystemExit(f'{os.path.basename(path)}: no "Version ..." heading')
    if found[0][0] != version:
        raise SystemExit(f'{os.path.basename(path)}: the newest version is {found[0][0]}, '
                         f'the project is {version}: add its changes first')
    return found[0][1]


def debian_changelog(path, package, maintainer):
    out = []
    for version, date, blocks in versions(path):
        out.append(f'{package} ({version}) unstable; urgency=medium')
        out.append('')
        for kind, text in blocks:
            if kind == 'text':
                out.append(textwrap.fill(text, 78, initial_indent='  * ', break_on_hyphens=False,
                                         subsequent_indent='    '))
            else:
                out.append(textwrap.fill(text, 78, initial_indent='    - ', break_on_hyphens=False,
                                         subsequent_indent='      '))
        stamp = datetime.datetime.combine(date, datetime.time(12, 0))
        out.append('')
        out.append(f' -- {maintainer}  {stamp.strftime("%a, %d %b %Y %H:%M:%S")} +0000')
        out.append('')
    return '\n'.join(out)


def write_gzip(path, text):
    """gzip -9n: the same bytes for the same text."""
    data = io.BytesIO()
    with gzip.GzipFile(filename='', mode='wb', compresslevel=9, fileobj=data, mtime=0) as z:
        z.write(text.encode('utf-8'))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data.getvalue())


def main():
    args = argparse.ArgumentParser()
    args.add_argument('--changelog', required=True)
    args.add_argument('--package', required=True)
    args.add_argument('--version', required=True)
    args.add_argument('--maintainer', required=True)
    args.add_argument('--out', required=True)
    a = args.parse_args()
    newest(a.changelog, a.version)
    write_gzip(a.out, debian_changelog(a.changelog, a.package, a.maintainer))


if __name__ == '__main__':
    sys.exit(main())
