#!/usr/bin/env python3
"""Reads a RUK profile as its file form is documented: [session\\section]
headers, name=value lines, window placements as
"(top,bottom,left,right),SHOW open [extra] text", lists ending at DEFAULT,
recent paths each followed by ';'.  Checks the file the core's tests wrote."""
import re
import sys

SHOW = {"HIDE": 0, "NORM": 1, "MIN": 2, "MAX": 3}
PLACEMENT = re.compile(r"^\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\),(\S*) (-?\d+)(?: *\[(-?\d+)\])?(?: +(.*))?$")


def read_ini(path):
    sections, current = {}, None
    with open(path, encoding="utf-8", newline="") as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].lower(), {})
            elif "=" in line and current is not None:
                name, value = line.split("=", 1)
                current[name.lower()] = value
    return sections


def placement(text):
    m = PLACEMENT.match(text)
    if not m:
        return None
    top, bottom, left, right = (int(m.group(i)) for i in range(1, 5))
    return {"rect": (left, top, right, bottom), "show": SHOW.get(m.group(5), 1), "open": int(m.group(6)),
            "extra": int(m.group(7)) if m.group(7) else -1, "text": m.group(8) or ""}


def name_list(section, stem):
    out, n = [], 0
    while section.get((stem + str(n)).lower(), "DEFAULT") != "DEFAULT":
        out.append(section[(stem + str(n)).lower()])
        n += 1
    return out


def main(path, session):
    ini = read_ini(path)
    sec = lambda name: ini.get((session + "\\" + name).lower(), {})
    checks = []
    dbg = sec("Debugger Configuration")
    checks.append(("Flags", dbg.get("flags"), "3"))
    checks.append(("Processor Name", dbg.get("processor name"), "ZEL7"))
    checks.append(("Tab Length", dbg.get("tab length"), "8"))
    font = sec("Font Settings")
    checks.append(("Font Name", font.get("font name"), "Fixed Sans"))
    checks.append(("Font Height", font.get("font height"), "-13"))
    checks.append(("Font Pitch and Family", font.get("font pitch and family"), "49"))
    win = sec("Window Settings")
    checks.append(("Command", placement(win.get("command", "")),
                   {"rect": (20, 10, 400, 300), "show": 3, "open": 1, "extra": 2, "text": "%x"}))
    checks.append(("Console", placement(win.get("console", "")),
                   {"rect": (3, 1, 4, 2), "show": 1, "open": 1, "extra": -1, "text": "text only"}))
    checks.append(("WT_Source", placement(win.get("wt_source", "")),
                   {"rect": (0, 0, 0, 0), "show": 1, "open": 0, "extra": -1, "text": ""}))
    recent = sec("Recent File List")
    checks.append(("File1", recent.get("file1"), "/img/two.elf"))
    checks.append(("File2", recent.get("file2"), "/img/one.elf"))
    checks.append(("Arg1", sec("Recent Arg List").get("arg1"), "a b "))
    paths = sec("Recent Path List").get("path1", "")
    checks.append(("Path1", [p for p in paths.split(";")[:-1]] if paths.endswith(";") else None, ["/src", "/inc"]))
    checks.append(("Connections", name_list(sec("QEV 1.50 Connections"), "Connection"), ["zelulate.so", "farlink.so"]))
    checks.append(("Global maps", name_list(sec("Memory Maps\\Global Maps"), "GlobalMap"), ["g.map"]))
    checks.append(("Default Map", sec("Memory Maps").get("default map"), "zelsd.map"))
    checks.append(("Corvex", sec("Corvex Configuration").get("config name"), "IBIS"))
    failed = [(n, got, want) for n, got, want in checks if got != want]
    for n, got, want in failed:
        print(f"{n}: read {got!r}, expected {want!r}")
    print(f"{len(checks) - len(failed)} of {len(checks)} values read as written")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
