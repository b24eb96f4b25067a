#!/usr/bin/python3
"""Checks the include direction of the libraries under a source folder.

check_includes.py --order a,b,c --gui b <src>

Every folder of <src> except programs/ is a library named in --order, lowest
first. A file of a library includes only headers of its own library and of the
libraries before it. A library not named in --gui (a core library) includes
no window library and no header of a Qt window module, whatever the order
says; window code of a core library lives in its ui/ sub-folder, which counts
as a window library at its library's place.

The process's interaction object (PROCESS_ASKER, Interaction()) is reached
only by the programs and the window code of the ui/ folders: no other file
includes its header or calls Interaction(); everything else asks the asker
its caller hands in. ASKER_EXCEPTIONS lists the files that still do, and may
only shrink (it is empty now): a listed file that no longer needs its place
is reported too. --asker-exceptions gives a list of its own (the probe's).

Inside a library, FLOORS puts the files of some folders on floors: each file
(by its name without .h/.cpp) belongs to a unit, the units stand on floors,
lowest first. A file includes headers of its library only from its own unit
or from a unit on a lower floor, and every file of such a folder stands on a
floor (a new file gets its place in the table).
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
PROCESS_ASKER = 'foundation/ProcessInteraction.h'
ASKER_CALL = re.compile(r'(?<![\w:.>])Interaction\s*\(\s*\)')
# Files outside programs/ and ui/ that still ask the process's object; the
# list may only shrink.
ASKER_EXCEPTIONS = set()
WINDOW_MODULES = ('QtGui', 'QtWidgets', 'QtSvg', 'QtSvgWidgets', 'QtPrintSupport',
                  'QtOpenGL', 'QtOpenGLWidgets')
# Folders that are no library: the programs may include everything.
NOT_LIBRARIES = {'programs'}

# The floors inside a library, lowest first: {unit: [file names]} each.
FLOORS = {
    'run': [
        # Values and helpers that every step reads.
        {'types': ['RunTypes', 'RunUtils', 'RunHost', 'RunReport', 'RunListing', 'RunWalkListings',
                   'ScheduleTexts', 'RunPrefetch', 'RunFtp', 'RunClock']},
        # The run's shared values, its log of results, its selection.
        {'state': ['RunState', 'RunWalkValues', 'RunOutcome', 'RunResults'],
         'exitcode': ['RunExitCode'],
         'mail': ['RunMail', 'RunReportSender'], 'taskdirs': ['TaskDirs'],
         'zipplan': ['ZipPlanAhead'], 'prefetchahead': ['RunPrefetchAhead']},
        # Steps that see no other step.
        {'programs': ['RunPrograms'], 'supervisor': ['RunSupervisor'],
         'fileops': ['RunFileOps'], 'zip': ['RunZip'],
         'selection': ['SelectionScan'], 'destination': ['RunDestination']},
        # The parts of a destination, each over what every destination offers
        # (RunDestination.h): a server's connection, a tree's deletion, the
        # uploads, the walk's and the synchronisation's rules ...
        {'destserver': ['RunDestServer'], 'desttree': ['RunDestTree'],
         'destuploads': ['RunDestUploads'], 'destwalk': ['RunDestWalk'],
         'destsync': ['RunDestSync']},
        # ... the places and the end, which reach the server's connection.
        {'destplaces': ['RunDestPlaces'], 'destend': ['RunDestEnd']},
        # What the destinations of both media share, over their parts.
        {'destcommon': ['RunDestCommon']},
        # The destination of each medium, owning its parts.
        {'folderdest': ['RunFolderDest'], 'serverdest': ['RunServerDest']},
        # The one choice of the medium (the factory).
        {'destchoice': ['RunDestChoice']},
        # Steps over those.
        {'upload': ['RunUpload'], 'prepare': ['RunPrepare'], 'end': ['RunEnd'],
         'sync': ['RunSync']},
        # The completion of a copy; the walk's call and single copy.
        {'completion': ['RunCompletion'], 'walkstate': ['RunWalkState']},
        # The walk (TRunWalk and the parts it owns, each in its own files)
        # and the per-folder step that drives it.
        {'walk': ['RunWalk', 'RunWalkContext', 'RunWalkShared', 'RunWalkProgress',
                  'RunWalkDecision', 'RunWalkFtp', 'RunWalkAhead', 'RunWalkDest']},
        {'folder': ['RunFolder']},
        # What each step sees of the others, made over the steps.
        {'sites': ['RunFileOpsSite', 'RunSyncSite', 'RunSuperviseSite', 'RunZipSite',
                   'RunWalkSite']},
        # The driver: the only files that include BackupRun.h.
        {'driver': ['BackupRun', 'RunDriver', 'RunStart']},
    ],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--order', required=True)
    parser.add_argument('--gui', default='')
    parser.add_argument('--asker-exceptions', default=None,
                        help='comma list of files (below src) that may still ask the '
                             'process\'s interaction, instead of ASKER_EXCEPTIONS')
    parser.add_argument('src')
    args = parser.parse_args()
    exceptions = (ASKER_EXCEPTIONS if args.asker_exceptions is None
                  else {e for e in args.asker_exceptions.split(',') if e})
    order = [x for x in args.order.split(',') if x]
    gui = {x for x in args.gui.split(',') if x}
    rank = {name: i for i, name in enumerate(order)}
    problems = []
    checked = 0
    askers = set()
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
                if folder in FLOORS and floor_of(folder, name) is None:
                    problems.append(f'{rel}: on no floor of {folder} (FLOORS)')
                asker_allowed = may_ask_process(rel)
                with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        if not asker_allowed and ASKER_CALL.search(line.split('//', 1)[0]):
                            askers.add(rel)
                            if rel not in exceptions:
                                problems.append(f'{rel}:{number}: calls the process\'s '
                                                f'interaction Interaction(); ask the asker '
                                                f'the caller hands in')
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        problem = judge(m.group(1), folder, window_code, rank, gui, args.src)
                        if not problem and m.group(1) == PROCESS_ASKER and not asker_allowed:
                            askers.add(rel)
                            if rel not in exceptions:
                                problem = (f'includes {PROCESS_ASKER}, which only programs/ '
                                           f'and the ui/ folders may include')
                        if not problem and folder in FLOORS:
                            problem = judge_floor(m.group(1), folder, name)
                        if problem:
                            problems.append(f'{rel}:{number}: {problem}')
    for rel in sorted(exceptions - askers):
        if os.path.isfile(os.path.join(args.src, rel)):
            problems.append(f'{rel}: asks the process\'s interaction no more: '
                            f'take it off ASKER_EXCEPTIONS')
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) against the library order {" <- ".join(order)}')
        return 1
    floors = ''.join(f' and the floors of {f}' for f in sorted(FLOORS) if f in rank)
    print(f'{checked} files follow the library order {" <- ".join(order)}{floors}')
    return 0


def may_ask_process(rel):
    """Whether the file at rel (below src) may reach the process's asker:
    the header and its own source, and the window code of a ui/ folder
    (the programs are not walked)."""
    parts = rel.split(os.sep)
    if os.path.splitext('/'.join(parts))[0] == os.path.splitext(PROCESS_ASKER)[0]:
        return True
    return 'ui' in parts[1:-1]


def first_source(root):
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp')):
                return os.path.relpath(os.path.join(dirpath, name), root)
    return ''


def floor_of(folder, name):
    """(floor, unit) of a file name of folder, or None."""
    stem = os.path.splitext(os.path.basename(name))[0]
    for number, units in enumerate(FLOORS[folder]):
        for unit, stems in units.items():
            if stem in stems:
                return number, unit
    return None


def judge_floor(header, folder, name):
    if header.split('/', 1)[0] != folder or '/' not in header:
        return None
    mine, there = floor_of(folder, name), floor_of(folder, header)
    if mine is None:
        return None  # reported once for the file
    if there is None:
        return f'includes {header}, which is on no floor of {folder}'
    if there[1] == mine[1] or there[0] < mine[0]:
        return None
    return (f'includes {header} (floor {there[0]}, {there[1]}), '
            f'not below {name} (floor {mine[0]}, {mine[1]})')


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
