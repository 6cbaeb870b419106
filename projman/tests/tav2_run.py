#!/usr/bin/env python3
"""Runs TAV2 twice offscreen with a fresh configuration folder, each run
ended by SIGTERM; reads TAV2.TWS and the profile the runs leave behind."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time


def read_string(data, pos):
    n = data[pos]
    pos += 1
    if n == 0xFF:
        n, = struct.unpack_from("<H", data, pos)
        pos += 2
        if n == 0xFFFF:
            n, = struct.unpack_from("<I", data, pos)
            pos += 4
    if pos + n > len(data):
        raise ValueError("string past the end")
    return data[pos:pos + n].decode("latin-1"), pos + n


def read_workspace(data):
    """Records: key, title, owner, normal rectangle, minimised and maximised
    positions, the two flags, selection and scroll positions."""
    records, pos = [], 0
    while pos < len(data):
        key, pos = read_string(data, pos)
        title, pos = read_string(data, pos)
        owner, pos = read_string(data, pos)
        ints = struct.unpack_from("<14i", data, pos)
        pos += 56
        records.append({"key": key, "title": title, "owner": owner, "normal": ints[0:4],
                        "min": ints[4:6], "max": ints[6:8], "minimised": ints[8],
                        "maximised": ints[9], "selection": ints[10:12], "scroll": ints[12:14]})
    return records


def write_string(s):
    b = s.encode("latin-1")
    assert len(b) < 255
    return bytes([len(b)]) + b


def read_profile(path):
    sections, current = {}, None
    for line in open(path, encoding="latin-1"):
        line = line.rstrip("\n")
        if line.startswith("["):
            current = sections.setdefault(line[1:line.rindex("]")], {})
        elif "=" in line and current is not None:
            k, v = line.split("=", 1)
            current[k] = v
    return sections


def catches_sigterm(pid):
    """Whether the process has its SIGTERM handler in place."""
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    except OSError:
        pass
    return False


def run(tav2, env, args=()):
    p = subprocess.Popen([tav2, *args], env=env, cwd=env["XDG_CONFIG_HOME"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.time() + 60
    while p.poll() is None and not catches_sigterm(p.pid) and time.time() < deadline:
        time.sleep(0.05)
    # The signal waits in the program's pipe until its window loop runs.
    time.sleep(1)
    if p.poll() is not None:
        sys.exit("TAV2 ended early:\n" + p.stdout.read().decode(errors="replace"))
    p.send_signal(signal.SIGTERM)
    out, _ = p.communicate(timeout=120)
    if p.returncode != 0:
        sys.exit("TAV2 exited with %d:\n%s" % (p.returncode, out.decode(errors="replace")))


def check(cond, what):
    if not cond:
        sys.exit("FAILED: " + what)


def main():
    tav2 = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_CONFIG_HOME=home, QT_QPA_PLATFORM="offscreen")
        folder = os.path.join(home, "TAV2")
        tws = os.path.join(folder, "TAV2.TWS")

        run(tav2, env)
        records = read_workspace(open(tws, "rb").read())
        mains = [r for r in records if r["key"] == "TAV Parent Window"]
        check(len(mains) == 1 and records[0] is mains[0], "the main window's record comes first")
        main = mains[0]
        check(main["title"] == "" and main["owner"] == "", "main record has no title or owner")
        check(main["min"] == (-1, -1) and main["max"] == (-1, -1), "positions written -1")
        left, top, right, bottom = main["normal"]
        check(right > left and bottom > top, "a real rectangle: %r" % (main["normal"],))

        inis = [f for f in os.listdir(folder) if f.endswith(".ini")]
        check(inis == ["Zel-Toolkit-Zel-2.00.ini"], "one profile named by the branding key: %r" % inis)
        prof = read_profile(os.path.join(folder, inis[0]))
        expected = {
            ("Viewers", ".o"): "dectev", ("Viewers", ".abs"): "decpyb", ("Viewers", ".16b"): "zellib",
            ("Viewer Options", "zellib Args"): "-ls", ("Tool Menu Item 0", "Command"): "__NoCommand",
            ("Config Settings", "Confirmations"): "32", ("Tool Options", "DECTEV Args"): "-q",
            ("Tool Options", "Available Tools"): "0", ("Build Settings", "ChicagoBuild"): "1",
            ("Editor Settings", "Font Name"): "Courier", ("Editor Settings", "Tab Stops"): "8",
        }
        for (section, key), value in expected.items():
            got = prof.get(section, {}).get(key)
            check(got == value, "%s/%s is %r, not %r" % (section, key, got, value))
        check("TAV Path" not in prof.get("Directories", {}), "TAV Path deleted")
        check(prof["Directories"]["Project Path"].endswith("/Projects/"), "project path beside bin")

        # The next run takes the main window's placement from the workspace.
        want = (40, 30, 740, 530)
        data = (write_string("TAV Parent Window") + write_string("") + write_string("") +
                struct.pack("<14i", *want, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0))
        open(tws, "wb").write(data)
        run(tav2, env)
        again = read_workspace(open(tws, "rb").read())
        check(again[0]["key"] == "TAV Parent Window", "main record again")
        check(again[0]["normal"] == want, "placement restored: %r" % (again[0]["normal"],))
        check(again[0]["maximised"] == 0 and again[0]["minimised"] == 0, "normal show state")

        # A file that cannot be opened stops start-up with a box; the
        # signal closes it and ends the program, saving as always.
        os.remove(tws)
        missing = os.path.join(home, "gone.kiv")
        run(tav2, env, [missing])
        check(read_workspace(open(tws, "rb").read())[0]["key"] == "TAV Parent Window",
              "workspace saved after the start-up box")
    print("TAV2 ran twice; workspace and profile as expected")


if __name__ == "__main__":
    main()
