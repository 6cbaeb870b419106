#!/usr/bin/env python3
# Include graph of asm/ by module (header and source of one stem); prints
# the folder-level edges and every cycle (strongly connected component);
# exits with 1 when there is a cycle.
# With floors after the root (bottom first, "." for the root folder), the
# check is by file instead, and exits with 1 when
#  - an include between folders goes up the floors, or a folder is not a floor;
#  - a header and the source of its stem sit in different floors;
#  - a file declares a function or extern object that a source of a higher
#    floor defines (an upward call behind a lower header). Functions are
#    told apart by name and parameter types, so overloads do not meet.
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else 'asm'
floors = sys.argv[2:]
files = {}
for d, _, fs in os.walk(root):
    if any(p in d for p in ('/tests', '/fuzz', '/bench')): continue
    for f in fs:
        if f.endswith(('.h', '.cpp')): files[f] = os.path.join(d, f)
mod = lambda f: os.path.splitext(f)[0]
# Top-level declarations and definitions of functions and extern objects,
# as (name, 'decl' or 'def'); a function's name carries its parameter types.
# Names of internal linkage (static, unnamed namespaces) are left out.
KEYWORDS = {'int', 'char', 'long', 'short', 'unsigned', 'signed', 'double', 'float', 'bool', 'void'}
def parameters(text):
    depth, i = 1, 0
    while i < len(text) and depth:
        depth += {'(': 1, ')': -1}.get(text[i], 0); i += 1
    params, depth, cur = [], 0, ''
    for c in text[:i - 1]:
        if c == ',' and depth == 0: params.append(cur); cur = ''; continue
        depth += {'(': 1, ')': -1, '<': 1, '>': -1}.get(c, 0); cur += c
    out = []
    for p in params + [cur]:
        p = re.sub(r'\[[^\]]*\]', '[]', p.split('=')[0])
        p = re.sub(r'\(\s*\*\s*\w*\s*\)\s*\(.*\)', '(*)()', p)  # a function pointer, by its form only
        p = re.sub(r'\w+\s*\[\]', '[]', p) if re.search(r'\w\s+\w+\s*\[\]', p) else p
        t = re.findall(r'\w+|[^\w\s]', p)
        if len(t) > 1 and re.fullmatch(r'\w+', t[-1]) and t[-1] not in KEYWORDS and t[-2] != '::': t = t[:-1]
        out.append(re.sub(r' ?([^\w ]) ?', r'\1', ' '.join(t)))
    return '(' + ', '.join(out) + ')'
def top_level(text):
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: ' ' if m.group(0)[0] == '/' else '""', text, flags=re.S)
    text = re.sub(r'^\s*#[^\n]*', ' ', text, flags=re.M)
    out, depth, chunk, scopes = [], 0, [], []
    def statement(s, ends_block):
        s = ' '.join(s.split())
        if not s or re.match(r'(typedef|using|struct|class|enum|union|friend|template|static_assert)\b', s): return
        if 'static ' in s.split('(')[0] + ' ' or (scopes and 'unnamed' in scopes): return
        m = re.match(r'([^(=]*?)\b([A-Za-z_]\w*(?:::\w+)*)\s*\(', s)
        if m and '=' not in m.group(1):
            if m.group(2) in ('if', 'while', 'for', 'switch', 'return', 'sizeof', 'decltype', 'alignas', '__attribute__'): return
            out.append((m.group(2) + parameters(s[m.end():]), 'def' if ends_block else 'decl'))
            return
        m = re.match(r'(extern\s+)?[^=(]*?\b([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*(=|$)', s)
        if m and (m.group(1) or m.group(4) == '=') and not re.search(r'\bconstexpr\b', s):
            out.append((m.group(2), 'decl' if m.group(1) and m.group(4) != '=' else 'def'))
    for c in text:
        if c == '{':
            head = ''.join(chunk).strip()
            if depth == 0 and (re.search(r'\bnamespace\b[^;()]*$', head) or head == 'extern ""'):
                scopes.append('unnamed' if re.fullmatch(r'(inline\s+)?namespace', head) else 'named')
                chunk = []; continue
            if depth == 0: statement(head, not head.endswith('='))
            depth += 1; chunk = []
        elif c == '}':
            if depth == 0 and scopes: scopes.pop()
            depth = max(depth - 1, 0) if depth else 0; chunk = []
        elif depth == 0:
            if c == ';': statement(''.join(chunk), False); chunk = []
            else: chunk.append(c)
    return out
if floors:
    where = {f: os.path.relpath(os.path.dirname(p), root) for f, p in files.items()}
    rank = lambda f: floors.index(where[f]) if where[f] in floors else -1
    bad = 0
    for f, p in sorted(files.items()):
        if where[f] not in floors:
            print(f'{where[f]}/{f}: folder is not a floor'); bad = 1; continue
        for inc in re.findall(r'#include "([^"]+)"', open(p).read()):
            b = os.path.basename(inc)
            if b not in files or where[b] not in floors: continue
            if floors.index(where[b]) > floors.index(where[f]):
                print(f'{where[f]}/{f} includes {where[b]}/{b}: up from {where[f]} to {where[b]}'); bad = 1
        if f.endswith('.h') and mod(f) + '.cpp' in files and where[mod(f) + '.cpp'] != where[f]:
            print(f'{where[f]}/{f} and {where[mod(f) + ".cpp"]}/{mod(f)}.cpp: one stem in two floors'); bad = 1
    decls, defs = {}, {}
    for f, p in files.items():
        for name, kind in top_level(open(p).read()):
            if kind == 'def' and f.endswith('.cpp'): defs.setdefault(name, set()).add(f)
            elif kind == 'decl': decls.setdefault(name, set()).add(f)
    for name in sorted(decls.keys() & defs.keys()):
        for d in sorted(decls[name]):
            for e in sorted(defs[name]):
                if rank(e) > rank(d) >= 0:
                    print(f'{where[d]}/{d} declares {name}, defined up in {where[e]}/{e}'); bad = 1
    print('floors:', ' < '.join(floors), '- order kept' if not bad else '- order broken')
    sys.exit(bad)
folder = {mod(f): os.path.relpath(os.path.dirname(p), root) for f, p in files.items()}
g = {}
for f, p in files.items():
    m = mod(f); g.setdefault(m, set())
    for inc in re.findall(r'#include "([^"]+)"', open(p).read()):
        b = os.path.basename(inc)
        if b in files and mod(b) != m: g[m].add(mod(b))
idx, low, st, on, sccs, n = {}, {}, [], set(), [], [0]
def sc(v):
    idx[v] = low[v] = n[0]; n[0] += 1; st.append(v); on.add(v)
    for w in g[v]:
        if w not in idx: sc(w); low[v] = min(low[v], low[w])
        elif w in on: low[v] = min(low[v], idx[w])
    if low[v] == idx[v]:
        c = []
        while True:
            w = st.pop(); on.discard(w); c.append(w)
            if w == v: break
        if len(c) > 1: sccs.append(sorted(c))
sys.setrecursionlimit(10000)
for v in g:
    if v not in idx: sc(v)
fe = {}
for a, bs in g.items():
    for b in bs:
        if folder[a] != folder[b]: fe.setdefault(folder[a], set()).add(folder[b])
print('folder edges:')
for a in sorted(fe): print(f'  {a} -> {", ".join(sorted(fe[a]))}')
print('module cycles:', len(sccs))
for c in sccs: print('  ', ' '.join(f'{folder[m]}/{m}' for m in c))
sys.exit(1 if sccs else 0)
