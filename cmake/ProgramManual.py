#!/usr/bin/python3
"""Makes a program's manual page and its "--help" text from its help page.

  ProgramManual.py --program KelBackup --page help/kl-cmdline.html
                   --version 6.0.0 --changelog changelog-e.txt
                   [--see-also KlRestore,...] [--usage <header>] [--man <page>.1]
                   [--man-gz <page>.1.gz]

The help page is the one source of what a program's command line is: the
manual page (man 1 <program>) and the text of "<program> --help" are made from
it at build time, so the three never disagree. The page marks its parts with
classes, anywhere on the page (several tables of options are taken in their
order):

  <meta name="description" content="...">  the summary of the manual's NAME
  <pre class="synopsis">        the forms of the command line, one a line;
                                a line's first word is the program
  <p class="usage">             a paragraph of "--help" and of the manual
  <p class="manual">            a paragraph of the manual only
  <table class="options">       option, meaning; with more than one table each
                                is headed by the <h2>/<h3> before it
  <table class="exitcodes">     code, meaning; more meaning columns are named
                                by their <th>, a cell over all of them by none
  <table class="files">         file or folder, what it holds
  <pre class="examples">        command lines, a "#" comment after one

A paragraph after a table in the same <h2> section follows that table's
entries (after the files or the examples: in the manual only); any other
describes the program (DESCRIPTION). Inside them <code> is set in bold, <i>
in italics ("<name>" in the "--help" text), links are plain text, and what
is marked class="page-only" stays on the page. --help, -h and --version,
which every program of the suite answers, are added to both. A page without a synopsis, an options
table, exit codes, files or examples is an error: the build stops, since a
manual page without them is no manual page. The manual's date is that of the
newest version in the change log, which must be the project's version.
"""
import argparse
import html.parser
import os
import re
import sys
import textwrap

# The change log's reader, beside this script; no bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import DebianChangelog  # noqa: E402

VOID = {'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source',
        'track', 'wbr'}
WIDTH = 79  # of the "--help" text
TERM = 23   # width of the option column of the "--help" text
# Characters of the pages that a terminal or groff might not show, and what
# stands in their place in the "--help" text.
PLAIN = {'\u2026': '...', '\u2013': '-', '\u2014': '-', '\u00b7': '-', '\u2018': "'",
         '\u2019': "'", '\u201c': '"', '\u201d': '"', '\u00a0': ' ', '\u2192': '->'}
STANDARD_OPTIONS = [
    ([('--help', 'B'), (', ', 'R'), ('-h', 'B')],
     [('print a summary of the command line and where the help pages lie', 'R')]),
    ([('--version', 'B')], [("print the program's version", 'R')]),
]


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []  # Node or str

    def classes(self):
        return self.attrs.get('class', '').split()

    def walk(self):
        yield self
        for child in self.children:
            if isinstance(child, Node):
                yield from child.walk()

    def text(self):
        return ''.join(c if isinstance(c, str) else c.text() for c in self.children)


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node('#root', {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


# ---- Inline content as runs of (text, font): R roman, B bold, I italic -------

def runs_of(node, font='R', keep_space=False):
    out = []
    for child in node.children:
        if isinstance(child, str):
            text = child if keep_space else re.sub(r'\s+', ' ', child)
            out.append((text, font))
        elif child.tag == 'br':
            out.append(('\n', font))
        elif 'page-only' in child.classes():
            continue
        else:
            inner = font
            if child.tag in ('code', 'b', 'strong', 'kbd'):
                inner = 'B' if font != 'I' else 'I'
            elif child.tag in ('i', 'em', 'var'):
                inner = 'I'
            out.extend(runs_of(child, inner, keep_space))
    return out


def trimmed(runs):
    """Runs without leading and trailing blanks, blanks not doubled."""
    out = []
    for text, font in runs:
        if out and out[-1][0].endswith(' ') and text.startswith(' '):
            text = text.lstrip(' ')
        if text:
            out.append((text, font))
    while out and not out[0][0].strip():
        out.pop(0)
    if out:
        out[0] = (out[0][0].lstrip(), out[0][1])
    while out and not out[-1][0].strip():
        out.pop()
    if out:
        out[-1] = (out[-1][0].rstrip(), out[-1][1])
    return out


def plain(runs, angles=True):
    """The text of runs for a terminal: italics as <name>, a punctuation mark of the
    command line in quotes."""
    def one(text, font):
        if font == 'I' and angles and text.strip():
            return f'<{text}>'
        if font == 'B' and re.fullmatch(r'[:;,.@#"]', text):
            return f'"{text}"'
        return text
    text = ''.join(one(t, f) for t, f in runs)
    return ''.join(PLAIN.get(ch, ch) for ch in text)


def roff_text(text, option=False):
    out = []
    for ch in text:
        if ch == '\\':
            out.append('\\e')
        elif ch == '-' and option:
            out.append('\\-')
        elif ord(ch) > 126 or (ord(ch) < 32 and ch != '\n'):
            out.append('\\[u%04X]' % ord(ch))
        else:
            out.append(ch)
    return ''.join(out)


def roff(runs):
    """The runs as groff input of one filled paragraph (no line starts a request)."""
    parts = []
    for text, font in runs:
        body = roff_text(text, option=font == 'B')
        parts.append(body if font == 'R' else f'\\f{font}{body}\\fR')
    lines = ''.join(parts).split('\n')
    return '\n.br\n'.join(safe_line(line.strip()) for line in lines)


def safe_line(line):
    return '\\&' + line if line.startswith(('.', "'")) else line


# ---- The page's parts ---------------------------------------------------------

class Manual:
    def __init__(self, page):
        parser = PageParser()
        with open(page, encoding='utf-8') as f:
            parser.feed(f.read())
        parser.close()
        self.page = os.path.basename(page)
        self.summary = ''
        self.synopsis = []      # lines, each runs
        self.paragraphs = []    # (part it follows, runs, in --help too)
        self.options = []       # (heading, [(term runs, meaning runs)])
        self.exitcodes = []     # (code, [(column names or None, meaning runs)])
        self.files = []         # (file runs, meaning runs)
        self.examples = []      # lines
        heading = ''
        part = 'description'
        for node in parser.root.walk():
            cls = node.classes()
            if node.tag == 'meta' and node.attrs.get('name') == 'description':
                self.summary = node.attrs.get('content', '').strip()
            elif node.tag in ('h2', 'h3'):
                heading = re.sub(r'\s+', ' ', node.text()).strip()
                if node.tag == 'h2':
                    part = 'description'
            elif node.tag == 'pre' and 'synopsis' in cls:
                lines = split_lines(runs_of(node, keep_space=True))
                self.synopsis += [trimmed(line) for line in lines if plain(line).strip()]
            elif node.tag == 'p' and ('usage' in cls or 'manual' in cls):
                self.paragraphs.append((part, trimmed(runs_of(node)), 'usage' in cls))
            elif node.tag == 'table' and 'options' in cls:
                self.options.append((heading, [(r[0], r[1]) for r in rows(node, 2)]))
                part = ('options', len(self.options) - 1)
            elif node.tag == 'table' and 'exitcodes' in cls:
                self.exitcodes += exit_rows(node)
                part = 'exitcodes'
            elif node.tag == 'table' and 'files' in cls:
                self.files += [(r[0], r[1]) for r in rows(node, 2)]
                part = 'files'
            elif node.tag == 'pre' and 'examples' in cls:
                self.examples += [line.rstrip() for line in node.text().strip('\n').split('\n')]
                part = 'examples'

    def notes(self, part, usage_only=False):
        """The paragraphs that follow part."""
        return [runs for after, runs, in_usage in self.paragraphs
                if after == part and (in_usage or not usage_only)]

    def problems(self, program):
        found = []
        if not self.summary:
            found.append('no <meta name="description" content="..."> (the summary)')
        if not self.synopsis:
            found.append('no <pre class="synopsis">')
        elif any(plain(line).split()[0] != program for line in self.synopsis):
            found.append(f'a line of the synopsis does not begin with {program}')
        for what, have in (('options', self.options), ('exitcodes', self.exitcodes),
                           ('files', self.files)):
            if not have or (what == 'options' and not any(r for _, r in self.options)):
                found.append(f'no <table class="{what}"> with rows')
        if not self.examples:
            found.append('no <pre class="examples">')
        for line in self.examples:
            if len(line) > 68:
                found.append(f'an example line is longer than 68 characters: {line}')
        return found


def split_lines(runs):
    lines, line = [], []
    for text, font in runs:
        pieces = text.split('\n')
        for i, piece in enumerate(pieces):
            if i:
                lines.append(line)
                line = []
            if piece:
                line.append((piece, font))
    lines.append(line)
    return lines


def cells_of(row):
    return [c for c in row.children if isinstance(c, Node) and c.tag in ('td', 'th')]


def table_rows(table):
    for node in table.walk():
        if node.tag == 'tr':
            yield node


def rows(table, width):
    out = []
    for row in table_rows(table):
        cells = cells_of(row)
        if not cells or cells[0].tag == 'th':
            continue
        if len(cells) != width:
            raise SystemExit(f'a row of <table class="{table.attrs.get("class")}"> has '
                             f'{len(cells)} cells, not {width}: {plain(runs_of(row)).strip()}')
        out.append([trimmed(runs_of(c)) for c in cells])
    return out


def exit_rows(table):
    names = []
    out = []
    for row in table_rows(table):
        cells = cells_of(row)
        if cells and all(c.tag == 'th' for c in cells):
            names = [re.sub(r'\s+', ' ', c.text()).strip() for c in cells[1:]]
            continue
        code = plain(trimmed(runs_of(cells[0])))
        meanings, column = [], 0
        for cell in cells[1:]:
            span = int(cell.attrs.get('colspan', '1'))
            covered = names[column:column + span]
            column += span
            runs = trimmed(runs_of(cell))
            if runs:
                meanings.append((covered, runs))
        if len(names) > 1 and column != len(names):
            raise SystemExit(f'exit code {code}: {column} of {len(names)} columns')
        # A meaning over all columns, or the only column, needs no name.
        meanings = [(None if len(c) == len(names) else c, r) for c, r in meanings]
        out.append((code, meanings))
    return out


# ---- The "--help" text --------------------------------------------------------

def wrap(text, indent, first=None):
    return textwrap.fill(text, WIDTH, initial_indent=first if first is not None else indent,
                         subsequent_indent=indent, break_on_hyphens=False, break_long_words=False)


def usage_text(manual, program):
    out = []
    for i, line in enumerate(manual.synopsis):
        out.append(('Usage: ' if i == 0 else '       ') + plain(line, angles=False))

    def notes(part):
        for runs in manual.notes(part, usage_only=True):
            out.extend(['', wrap(plain(runs), '')])

    notes('description')
    headed = len(manual.options) > 1
    for index, (heading, entries) in enumerate(manual.options):
        out += ['', f'{heading}:' if headed and heading else 'Options:']
        for term, meaning in entries:
            term_text, meaning_text = plain(term), plain(meaning)
            if len(term_text) <= TERM:
                out.append(wrap(meaning_text, ' ' * (TERM + 4), f'  {term_text:<{TERM}}  '))
            else:
                out.append(f'  {term_text}')
                out.append(wrap(meaning_text, ' ' * (TERM + 4)))
        notes(('options', index))
    out += ['', 'Exit codes:']
    width = max(len(plain([(code, 'R')])) for code, _ in manual.exitcodes) + 2
    for code, meanings in manual.exitcodes:
        text = '; '.join((f'{", ".join(c)}: ' if c else '') + plain(r) for c, r in meanings)
        out.append(wrap(text, ' ' * (width + 2), f'  {plain([(code, "R")]):<{width}}'))
    notes('exitcodes')
    out += ['', "--help, -h   this summary       --version   the program's version"]
    return '\n'.join(out) + '\n'


def c_string(text):
    body = []
    for line in text.splitlines(keepends=True):
        escaped = ''
        for byte in line.encode('utf-8'):
            ch = chr(byte)
            if ch == '\\' or ch == '"':
                escaped += '\\' + ch
            elif ch == '\n':
                escaped += '\\n'
            elif 32 <= byte < 127:
                escaped += ch
            else:
                escaped += '\\%03o' % byte
        body.append(f'    "{escaped}"')
    return '\n'.join(body)


def usage_header(manual, program):
    return (f'// Made by cmake/ProgramManual.py from help/{manual.page}, with the manual page of\n'
            f'// {program}: edit the page, not this file.\n'
            '#pragma once\n\n'
            'namespace kelbrin {\n\n'
            f'// What "{program} --help" prints, before the place of the help pages.\n'
            'inline constexpr char ProgramUsage[] =\n'
            f'{c_string(usage_text(manual, program))};\n\n'
            '} // namespace kelbrin\n')


# ---- The manual page ----------------------------------------------------------

def quoted(text):
    return '"' + roff_text(text).replace('"', '\\(dq') + '"'


def manual_page(manual, program, version, date, see_also):
    out = [f'.\\" Made from help/{manual.page} at build time: edit the page, not this file.',
           f'.TH {program.upper()} 1 {date} {quoted("Kelbrin Backup " + version)} '
           f'{quoted("Kelbrin Backup")}',
           '.nh',
           '.ad l',
           '.SH NAME',
           f'{program} \\- {roff_text(manual.summary)}',
           '.SH SYNOPSIS']
    for i, line in enumerate(manual.synopsis):
        if i:
            out.append('.br')
        first, rest = line[0][0].split(' ', 1) if ' ' in line[0][0] else (line[0][0], '')
        out.append(roff([(first, 'B'), (' ' + rest if rest else '', line[0][1])] + line[1:]))

    def notes(part):
        for runs in manual.notes(part):
            out.extend(['.PP', roff(runs)])

    out.append('.SH DESCRIPTION')
    notes('description')
    out.append('.SH OPTIONS')
    headed = len(manual.options) > 1
    for index, (heading, entries) in enumerate(manual.options):
        if headed and heading:
            out.append(f'.SS {quoted(heading)}')
        for term, meaning in entries:
            out += ['.TP', roff(term), roff(meaning)]
        notes(('options', index))
    if headed:
        out.append('.SS "Asked about the program"')
    for term, meaning in STANDARD_OPTIONS:
        out += ['.TP', roff(term), roff(meaning)]
    out.append('.SH "EXIT STATUS"')
    for code, meanings in manual.exitcodes:
        out += ['.TP', f'.B {roff_text(code)}']
        for i, (columns, runs) in enumerate(meanings):
            if i:
                out.append('.br')
            out.append(roff(([(', '.join(columns) + ': ', 'R')] if columns else []) + runs))
    notes('exitcodes')
    out.append('.SH FILES')
    for path, meaning in manual.files:
        out += ['.TP', roff([(t, 'I' if f == 'B' else f) for t, f in path]), roff(meaning)]
    notes('files')
    out += ['.SH EXAMPLES', '.PP', '.nf', '.RS 4']
    out += [safe_line(roff_text(line)) for line in manual.examples]
    out += ['.RE', '.fi']
    notes('examples')
    out.append('.SH "SEE ALSO"')
    others = [p for p in see_also if p != program]
    for i, other in enumerate(others):
        out.append(f'.BR {other} (1){"," if i + 1 < len(others) else ""}')
    out += ['.PP',
            f'The help pages of the suite, as F1 opens them: \\fB{program} \\-\\-help\\fR '
            'names the folder they lie in.']
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    args = argparse.ArgumentParser()
    args.add_argument('--program', required=True)
    args.add_argument('--page', required=True)
    args.add_argument('--version', required=True)
    args.add_argument('--changelog', required=True)
    args.add_argument('--see-also', default='')
    args.add_argument('--usage')
    args.add_argument('--man')
    args.add_argument('--man-gz')
    a = args.parse_args()
    manual = Manual(a.page)
    problems = manual.problems(a.program)
    if problems:
        for problem in problems:
            print(f'{manual.page}: {problem}', file=sys.stderr)
        sys.exit(1)
    if a.usage:
        write_if_changed(a.usage, usage_header(manual, a.program))
    date = DebianChangelog.newest(a.changelog, a.version).isoformat()
    see_also = [p for p in a.see_also.split(',') if p]
    page = manual_page(manual, a.program, a.version, date, see_also)
    if a.man:
        write_if_changed(a.man, page)
    if a.man_gz:
        DebianChangelog.write_gzip(a.man_gz, page)


if __name__ == '__main__':
    main()
