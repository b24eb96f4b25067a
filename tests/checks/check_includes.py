#!/usr/bin/python3
"""Checks the include direction of the libraries under a source folder.

check_includes.py --order a,b,c --gui b <src>

Every folder of <src> except programs/ is a library named in --order, lowest
first. A file of a library includes only headers of its own library and of the
libraries before it. A library not named in --gui (a core library) includes
no window library and no header of a Qt window module, whatever the order
says; window code of a core library lives in its ui/ sub-folder, which counts
as a window library at its library's place.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
WINDOW_MODULES = ('QtGui', 'QtWidgets', 'QtSvg', 'QtSvgWidgets', 'QtPrintSupport',
                  'QtOpenGL', 'QtOpenGLWidgets')
# Folders that are no library: the programs may include everything.
NOT_LIBRARIES = {'programs'}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--order', required=True)
    parser.add_argument('--gui', default='')
    parser.add_argument('src')
    args = parser.parse_args()
    order = [x for x in args.order.split(',') if x]
    gui = {x for x in args.gui.split(',') if x}
    rank = {name: i for i, name in enumerate(order)}
    problems = []
    checked = 0
    for folder in sorted(os.listdir(args.src)):
        root = os.path.join(args.src, folder)
        if not os.path.isdir(root) or folder in NOT_LIBRARIES:
            continue
        if folder not in rank:
            problems.append(f'{folder}/{first_source(root)}: folder not in the library order')
            continue
        for dirpath, _, names in os.walk(root):
            rel_dir = os.path.relpath(dirpath, args.src)
            window_code = folder in gui or '/ui' in '/' + rel_dir.split(os.sep, 1)[-1]
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')):
                    continue
                checked += 1
                rel = os.path.join(rel_dir, name)
                with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        problem = judge(m.group(1), folder, window_code, rank, gui, args.src)
                        if problem:
                            problems.append(f'{rel}:{number}: {problem}')
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) against the library order {" <- ".join(order)}')
        return 1
    print(f'{checked} files follow the library order {" <- ".join(order)}')
    return 0


def first_source(root):
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                return os.path.relpath(os.path.join(dirpath, name), root)
    return ''


def judge(header, folder, window_code, rank, gui, src):
    top = header.split('/', 1)[0]
    if not window_code and (top in WINDOW_MODULES or header in WINDOW_MODULES):
        return f'includes window module {top} ({header})'
    if '/' not in header or not os.path.isdir(os.path.join(src, top)):
        return None  # own folder's header, system or Qt header
    if top == folder:
        return None
    if top not in rank:
        return f'includes {header}, which belongs to no library'
    if not window_code and top in gui:
        return f'includes window library {top} ({header})'
    if rank[top] > rank[folder]:
        return f'includes {header} of {top}, which comes after {folder}'
    return None


if __name__ == '__main__':
    sys.exit(main())
