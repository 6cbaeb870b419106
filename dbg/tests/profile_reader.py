#!/usr/bin/env python3
"""Reads a profile file by its layout and checks it against expectations.

Usage: profile_reader.py FILE [chunks=A,B,...] [interval=N] [records=N]
                         [arc=CALLEE:CALLER:COUNT ...] [arcs=CALLEE:N ...]
                         [most=NAME] [ident=TEXT]

Names are the function names of the file's own map (PR_STRT and PR_SYMT).
Exits 1 and says what differs when anything does.
"""
import struct
import sys

MAGIC = 0xC3CBC6C5


def read(path):
    data = open(path, "rb").read()
    order = "<" if struct.unpack_from("<I", data, 0)[0] == MAGIC else ">"
    word = lambda at: struct.unpack_from(order + "I", data, at)[0]
    magic, maximum, used = word(0), word(4), word(8)
    if magic != MAGIC:
        raise SystemExit("not a chunk file")
    chunks = []
    for i in range(used):
        e = 12 + 16 * i
        name = data[e:e + 8].split(b"\0")[0].decode()
        chunks.append((name, word(e + 8), word(e + 12)))
    return data, word, maximum, used, chunks


def main(argv):
    path = argv[1]
    data, word, maximum, used, chunks = read(path)
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append("%s: %r, expected %r" % (what, got, want))

    expect("maximum", maximum, used)
    # The chunks follow the directory one behind the other.
    at = 12 + 16 * used
    for name, offset, size in chunks:
        expect(name + " offset", offset, at)
        at = offset + size
    expect("file size", len(data), at)
    by_name = {name: (offset, size) for name, offset, size in chunks}

    def words(name):
        offset, size = by_name.get(name, (0, 0))
        return [word(offset + i) for i in range(0, size, 4)]

    head = words("PR_HEAD")
    expect("PR_HEAD version", head[0], 100)
    n, records = head[2], head[3]
    strt_offset, strt_size = by_name["PR_STRT"]
    symt = words("PR_SYMT")
    expect("PR_SYMT entries", len(symt), 2 * n)

    def name_at(offset):
        if offset >= strt_size:
            return None  # the closing entry
        text = data[strt_offset + offset:strt_offset + strt_size]
        return text.split(b"\0")[0].decode()

    names = [name_at(symt[2 * i]) for i in range(n)]
    index = {name: i for i, name in enumerate(names) if name is not None}
    addresses = [symt[2 * i + 1] for i in range(n)]
    expect("ascending addresses", addresses, sorted(addresses))

    arcs = {}
    cnt = words("PR_CNT")
    i = 0
    while i < len(cnt):
        callee, k = cnt[i], cnt[i + 1]
        arcs[callee] = [(cnt[i + 2 + 2 * j], cnt[i + 3 + 2 * j]) for j in range(k)]
        i += 2 + 2 * k
    expect("records", len(arcs), records)

    samples = words("PR_SMPL")
    for arg in argv[2:]:
        key, _, value = arg.partition("=")
        if key == "chunks":
            expect("chunks", [c[0] for c in chunks], value.split(","))
        elif key == "interval":
            expect("interval", head[1], int(value))
        elif key == "records":
            expect("records", records, int(value))
        elif key == "arc":
            callee, caller, count = value.split(":")
            got = dict(arcs.get(index.get(callee), []))
            expect("arc %s <- %s" % (callee, caller), got.get(index.get(caller)), int(count))
        elif key == "arcs":
            callee, count = value.split(":")
            list_ = arcs.get(index.get(callee), [])
            expect("arcs into " + callee, len(list_), int(count))
            expect("callers of %s ascending" % callee, [c for c, _ in list_], sorted(c for c, _ in list_))
        elif key == "most":
            expect("samples", len(samples), n)
            best = max(range(len(samples)), key=lambda s: samples[s]) if samples else None
            expect("most samples", names[best] if best is not None else None, value)
        elif key == "ident":
            offset, size = by_name.get("PR_IDFN", (0, 0))
            expect("identification", data[offset:offset + size].split(b"\0")[0].decode(), value)
        else:
            problems.append("unknown expectation " + arg)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
