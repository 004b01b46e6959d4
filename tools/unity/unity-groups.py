#!/usr/bin/env python3
"""Writes cmake/unity-groups.txt: for each library module and test program, groups of its sources
that can be compiled as one translation unit (a unity build).

A unity build parses the headers a group shares once, and emits the inline functions and
templates they instantiate once, which is most of a source's compile time here. Sources share a
unit only when none of them defines at namespace scope (an anonymous namespace, a static, an
alias, an unscoped enum's enumerators) a name that another one mentions or that a header only the
other one includes declares, and when a source with a using-directive mentions nothing that a
header only the other one includes declares; sources that define macros, that are compiled with
flags of their own, or that programs take one by one from an archive, stay alone.

Run it on a tree configured with -DZEQ_UNITY_BUILD=OFF (it reads compile_commands.json for which
target builds which source, and asks the preprocessor which headers each one includes) after
adding or renaming sources, or when a unity build reports a redefinition or an ambiguity:

    cmake -S . -B build/groups -G Ninja -DZEQ_UNITY_BUILD=OFF && tools/unity/unity-groups.py build/groups

A source that the file does not list is compiled on its own.
"""
import collections
import json
import multiprocessing
import os
import re
import shlex
import subprocess
import sys

GROUP_SIZE = 10

COMMENT_LINE = re.compile(r'//[^\n]*')
COMMENT_BLOCK = re.compile(r'/\*.*?\*/', re.S)
RAW_STRING = re.compile(r'R"(\w*)\(.*?\)\1"', re.S)
STRING = re.compile(r'"(\\.|[^"\\\n])*"')
CHAR = re.compile(r"'(\\.|[^'\\\n])'")
IDENT = re.compile(r'[A-Za-z_]\w*')
DEFINE = re.compile(r'^\s*#\s*define\s+(\w+)')
# Outside headers that define plain-word macros (None, Bool, Status...) that would reach the
# sources after them.
MACRO_HEADERS = re.compile(r'^\s*#\s*include\s*<X11/', re.M)
# The host layer and the products' libraries call what each program defines for itself (the
# product's definition and factory); programs link them as archives, taking only the objects they
# need, so their sources stay one object each: a unit would bring a program sources it does not
# need, and with them calls it cannot link.
ARCHIVED = ('host' + os.sep, 'products' + os.sep)
TYPE_DECL = re.compile(
    r'^\s*(?:template\s*<[^>]*>\s*)?(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*'
    r'(struct|class|enum(?:\s+class|\s+struct)?|union|using|namespace)\s+([\w:]+)')
OTHER_DECL = re.compile(
    r'^\s*(?:template\s*<.*>\s*)?(?:\[\[[\w:]+\]\]\s*)?(?:static\s+|inline\s+|constexpr\s+|constinit\s+|'
    r'const\s+|thread_local\s+|extern\s+)*[\w:<>,\s\*&]+?[\s\*&](\w+)\s*(?:\(|=|\[|\{|;)')
AFTER_BRACE = re.compile(r'^\s*\}\s*(\w+)\s*(?:[;,=\[]|$)')
USING_DIRECTIVE = re.compile(r'\busing\s+namespace\s+([\w:]+)\s*;')
NOT_NAMES = {'if', 'for', 'while', 'return', 'switch', 'sizeof', 'decltype', 'static_assert', 'operator',
             'const', 'constexpr'}


def strip(text):
    text = COMMENT_BLOCK.sub(' ', text)
    text = COMMENT_LINE.sub('', text)
    text = RAW_STRING.sub('""', text)
    text = STRING.sub('""', text)
    return CHAR.sub("''", text)


_tokens = {}
_declared = {}


def tokens(path):
    if path not in _tokens:
        try:
            with open(path, errors='replace') as f:
                _tokens[path] = frozenset(IDENT.findall(strip(f.read())))
        except OSError:
            _tokens[path] = frozenset()
    return _tokens[path]


def declared(path):
    """Names a header declares at namespace scope (namespaces included)."""
    if path not in _declared:
        try:
            _declared[path] = frozenset(local_names(path, namespaces=True)[0])
        except OSError:
            _declared[path] = frozenset()
    return _declared[path]


def local_names(path, namespaces=False):
    """Names a source declares at namespace scope, and whether it defines a macro. Over-
    approximates (a declaration of a name it only uses counts too), which only keeps sources apart."""
    names = set()
    macros = False
    with open(path, errors='replace') as f:
        text = strip(f.read())
    if MACRO_HEADERS.search(text):
        macros = True
    stack = []  # per open brace: 'ns', 'enum' (an unscoped enum at namespace scope) or 'other'
    prev = ''
    for line in text.split('\n'):
        if DEFINE.match(line):
            macros = True
        if stack and stack[-1] == 'enum' and all(k == 'ns' for k in stack[:-1]):
            names.update(m.group(1) for m in re.finditer(r'(?:^|,)\s*([A-Za-z_]\w*)\s*(?==|,|$|\})', line))
        if all(kind == 'ns' for kind in stack):
            m = TYPE_DECL.match(line)
            a = AFTER_BRACE.match(line)
            if m:
                if (namespaces or m.group(1) != 'namespace') and not (m.group(1) == 'using' and '=' not in line):
                    names.update(n for n in m.group(2).split(':') if n)
            elif a:
                names.add(a.group(1))
            else:
                m = OTHER_DECL.match(line)
                if m and m.group(1) not in NOT_NAMES and not re.match(r'^\s*(TEST|TYPED_TEST|INSTANTIATE|REGISTER)', line):
                    names.add(m.group(1))
        for i, ch in enumerate(line):
            if ch == '{':
                before = line[:i]
                if not before.strip():
                    before = prev
                if re.search(r'\bnamespace(\s+[\w:]+)?\s*$', before):
                    stack.append('ns')
                elif re.search(r'\benum(\s+\w+)?(\s*:\s*[\w:]+)?\s*$', before) and not re.search(r'\benum\s+(class|struct)\b', before):
                    stack.append('enum')
                else:
                    stack.append('other')
            elif ch == '}' and stack:
                stack.pop()
        if line.strip():
            prev = line
    return names, macros


class Source:
    def __init__(self, top, rel, headers):
        self.rel = rel
        path = os.path.join(top, rel)
        self.names, self.macros = local_names(path)
        self.text = tokens(path)
        self.headers = frozenset(headers)
        # A using-directive makes two namespaces visible at once: a name declared in both, one
        # through a header of another source, turns ambiguous.
        with open(path, errors='replace') as f:
            self.directives = bool(USING_DIRECTIVE.search(strip(f.read())))


def clashes(a, b):
    """Whether a name one source declares meets the other source or a header only the other includes."""
    def one_way(x, y):
        if x.names & y.text:
            return True
        mentioned = (x.names | x.text) if x.directives else x.names
        if not mentioned:
            return False
        for h in y.headers - x.headers:
            if mentioned & declared(h):
                return True
        return False
    return one_way(a, b) or one_way(b, a)


def project_headers(job):
    """The project's headers one source includes, from the preprocessor."""
    directory, command, top, build = job
    args = shlex.split(command)
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == '-o':
            skip = True
            continue
        if a.startswith(('-Winvalid-pch', '-fpch')) or a.endswith('ccache'):
            continue
        out.append(a)
    result = subprocess.run(out + ['-MM', '-MF', '-'], cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        return None
    deps = result.stdout.replace('\\\n', ' ').split()[2:]
    paths = [os.path.abspath(os.path.join(directory, d)) for d in deps]
    return [p for p in paths if p.startswith(top + os.sep) and not p.startswith(build + os.sep)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    top = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
    with open(os.path.join(build, 'compile_commands.json')) as f:
        commands = json.load(f)
    entries = []
    for entry in commands:
        src = os.path.abspath(entry['file'])
        m = re.search(r' -o (\S*CMakeFiles/([^/ ]+)\.dir/\S+)', entry['command'])
        if not m or not src.startswith(top + os.sep) or src.startswith(build + os.sep):
            continue
        rel = os.path.relpath(src, top)
        if rel.startswith(('build', 'tools' + os.sep)) or re.search(r'Avx(2|2Fma)?\.cpp$', rel):
            continue  # generated sources, the build's own programs, sources with flags of their own
        if '/Unity/' in m.group(1):
            sys.exit('the tree is a unity build: configure one with -DZEQ_UNITY_BUILD=OFF')
        entries.append((m.group(2), rel, (entry['directory'], entry['command'], top, build)))
    with multiprocessing.Pool() as pool:
        headers = pool.map(project_headers, [job for _, _, job in entries])
    by_target = collections.defaultdict(list)
    for (target, rel, _), hdrs in zip(entries, headers):
        if hdrs is None:
            sys.exit(f'the preprocessor refused {rel}')
        by_target[target].append(Source(top, rel, hdrs))
    lines = []
    for target in sorted(by_target):
        if not (target.startswith('zeq_') or target.startswith('Zeq')) or target.startswith('zeq_fuzz_'):
            continue
        groups = []
        for src in sorted(by_target[target], key=lambda s: s.rel):
            if src.macros or src.rel.startswith(ARCHIVED):
                continue
            for g in groups:
                if len(g) < GROUP_SIZE and not any(clashes(src, other) for other in g):
                    g.append(src)
                    break
            else:
                groups.append([src])
        for g in groups:
            if len(g) > 1:
                lines.append(target + ' ' + ' '.join(s.rel for s in g))
    out = os.path.join(top, 'cmake', 'unity-groups.txt')
    with open(out, 'w') as f:
        f.write('# Written by tools/unity/unity-groups.py: a target and the sources it compiles as one unit.\n')
        f.write('\n'.join(lines) + '\n')
    print(f'{out}: {len(lines)} groups of {sum(len(l.split()) - 1 for l in lines)} sources')


if __name__ == '__main__':
    main()
