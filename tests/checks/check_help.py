#!/usr/bin/python3
"""Checks the help pages against themselves and against the code.

check_help.py <help folder> <src folder>

- every page is well-formed: each opened element is closed in order (void
  elements aside), one <title>, UTF-8;
- no page loads anything from elsewhere: no http(s), ftp or protocol-relative
  addresses in href/src, no <script>, no <iframe>, no <object>, no @import or
  url() of a remote style;
- every link between pages names an existing page and, with "#", an id on it;
- every page can be reached from index.html by following links (a page no
  link leads to is help nobody finds);
- every help topic that the code names ("kl-word.html" or "kl-word.html#anchor"
  in a string literal under src/) names an existing page and id.
"""
import html.parser
import os
import re
import sys

VOID = {'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source',
        'track', 'wbr'}
FORBIDDEN = {'script', 'iframe', 'object', 'embed', 'frame'}
REMOTE = re.compile(r'^\s*(?:[a-z][a-z0-9+.-]*:|//)', re.I)
TOPIC = re.compile(r'"(kl-[a-z]+\.html(?:#[A-Za-z0-9_-]+)?)"')


class Page(html.parser.HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name = name
        self.stack = []
        self.ids = set()
        self.links = []
        self.problems = []
        self.titles = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in FORBIDDEN:
            self.problems.append(f'<{tag}> is not allowed')
        if tag == 'title':
            self.titles += 1
        if 'id' in attrs:
            if attrs['id'] in self.ids:
                self.problems.append(f'id "{attrs["id"]}" twice')
            self.ids.add(attrs['id'])
        for key in ('href', 'src'):
            value = attrs.get(key)
            if value is None:
                continue
            if REMOTE.match(value):
                self.problems.append(f'{key}="{value}" leaves the help folder')
            elif not value.startswith('#') or key == 'href':
                self.links.append(value)
        if tag not in VOID:
            self.stack.append((tag, self.getpos()[0]))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            opened = self.stack[-1] if self.stack else ('nothing', 0)
            self.problems.append(f'line {self.getpos()[0]}: </{tag}> closes <{opened[0]}> '
                                 f'of line {opened[1]}')
            return
        self.stack.pop()

    def close(self):
        super().close()
        for tag, line in self.stack:
            self.problems.append(f'<{tag}> of line {line} is never closed')
        if self.titles != 1:
            self.problems.append(f'{self.titles} <title> elements')


def check_css(path, problems):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    for m in re.finditer(r'@import|url\(\s*["\']?([^)"\']*)', text):
        target = m.group(1) if m.lastindex else ''
        if m.group(0) == '@import' or REMOTE.match(target or ''):
            problems.append(f'{os.path.basename(path)}: loads a style or resource from elsewhere')


def code_topics(src):
    topics = {}
    for dirpath, _, names in os.walk(src):
        for name in names:
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    for m in TOPIC.finditer(line):
                        topics.setdefault(m.group(1), f'{os.path.relpath(path, src)}:{number}')
    return topics


def main():
    help_dir, src = sys.argv[1], sys.argv[2]
    problems = []
    pages = {}
    for name in sorted(os.listdir(help_dir)):
        path = os.path.join(help_dir, name)
        if name.endswith('.css'):
            check_css(path, problems)
            continue
        if not name.endswith('.html'):
            continue
        with open(path, 'rb') as f:
            raw = f.read()
        try:
            text = raw.decode('utf-8')
        except UnicodeDecodeError:
            problems.append(f'{name}: not UTF-8')
            continue
        page = Page(name)
        page.feed(text)
        page.close()
        problems += [f'{name}: {p}' for p in page.problems]
        pages[name] = page
    if 'index.html' not in pages:
        problems.append('index.html is missing')

    def resolve(target, where):
        file, _, anchor = target.partition('#')
        if file and not file.endswith(('.html', '.css')):
            return f'{where}: "{target}" is no help page'
        if file.endswith('.css'):
            return None if os.path.exists(os.path.join(help_dir, file)) else \
                f'{where}: "{target}" does not exist'
        page = pages.get(file) if file else pages.get(where.split(':')[0])
        if page is None:
            return f'{where}: "{target}" names no page'
        if anchor and anchor not in page.ids:
            return f'{where}: "{target}" names no id on {page.name}'
        return None

    for name, page in pages.items():
        for link in page.links:
            problem = resolve(link, name)
            if problem:
                problems.append(problem)
    reached, todo = set(), ['index.html'] if 'index.html' in pages else []
    while todo:
        name = todo.pop()
        if name in reached:
            continue
        reached.add(name)
        for link in pages[name].links:
            target = link.partition('#')[0]
            if target in pages and target not in reached:
                todo.append(target)
    for name in sorted(set(pages) - reached):
        problems.append(f'{name}: no link from index.html leads to it')
    topics = code_topics(src)
    for topic, where in sorted(topics.items()):
        problem = resolve(topic, where)
        if problem:
            problems.append(problem)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} problem(s) in the help pages')
        return 1
    print(f'{len(pages)} help pages well-formed and linked; '
          f'{len(topics)} help topics of the code resolve')
    return 0


if __name__ == '__main__':
    sys.exit(main())
