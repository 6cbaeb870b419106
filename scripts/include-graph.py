#!/usr/bin/env python3
# Include graph of asm/ by module (header and source of one stem); prints
# the folder-level edges and every cycle (strongly connected component);
# exits with 1 when there is a cycle.
# With floors after the root (bottom first, "." for the root folder), the
# check is by file instead: every include between folders goes down the
# floors, so the folders form no loop; exits with 1 on an edge that goes
# up or a folder that is not a floor.
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else 'asm'
floors = sys.argv[2:]
files = {}
for d, _, fs in os.walk(root):
    if any(p in d for p in ('/tests', '/fuzz', '/bench')): continue
    for f in fs:
        if f.endswith(('.h', '.cpp')): files[f] = os.path.join(d, f)
mod = lambda f: os.path.splitext(f)[0]
if floors:
    where = {f: os.path.relpath(os.path.dirname(p), root) for f, p in files.items()}
    bad = 0
    for f, p in sorted(files.items()):
        if where[f] not in floors:
            print(f'{where[f]}/{f}: folder is not a floor'); bad = 1; continue
        for inc in re.findall(r'#include "([^"]+)"', open(p).read()):
            b = os.path.basename(inc)
            if b not in files or where[b] not in floors: continue
            if floors.index(where[b]) > floors.index(where[f]):
                print(f'{where[f]}/{f} includes {where[b]}/{b}: up from {where[f]} to {where[b]}'); bad = 1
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
