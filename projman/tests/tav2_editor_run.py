#!/usr/bin/env python3
"""TAV2 with a project and two of its sources opened through the variant
Debug: each run is ended by SIGTERM, and the workspace it writes holds the
sources linked to the project under Debug, the last active one last."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tav2_run import check, read_workspace, run, write_string  # noqa: E402
import struct  # noqa: E402


def record(key, title, owner):
    return (write_string(key) + write_string(title) + write_string(owner) +
            struct.pack("<14i", 20, 20, 420, 320, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0))


def main():
    tav2 = os.path.abspath(sys.argv[1])
    fixture = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_CONFIG_HOME=home, QT_QPA_PLATFORM="offscreen")
        folder = os.path.join(home, "TAV2")
        os.makedirs(folder)
        proj_dir = os.path.join(home, "proj")
        os.makedirs(proj_dir)
        for name, text in (("a.s", "; a\n        END\n"), ("b.s", "; b\r\n        END\r\n")):
            with open(os.path.join(proj_dir, name), "w", newline="") as f:
                f.write(text)
        with open(os.path.join(proj_dir, "proj.desc"), "w") as f:
            f.write("variant Debug\nvariant Release\nfile a.s\nfile b.s\n")
        subprocess.run([fixture, "proj.kiv", "proj.desc"], cwd=proj_dir, check=True)
        proj = os.path.join(proj_dir, "proj.kiv")
        a, b = os.path.join(proj_dir, "a.s"), os.path.join(proj_dir, "b.s")
        tws = os.path.join(folder, "TAV2.TWS")
        # As a run that opened both sources from the tree under Debug leaves it.
        with open(tws, "wb") as f:
            f.write(record("TAV Parent Window", "", "") + record(proj, proj, "") +
                    record(a, a, proj + "\nDebug") + record(b, b, proj + "\nDebug"))
        for attempt in ("first run", "restart"):
            run(tav2, env)
            recs = read_workspace(open(tws, "rb").read())
            keys = [r["key"] for r in recs]
            check(keys[0] == "TAV Parent Window", attempt + ": main record first")
            check(sorted(keys[1:]) == sorted([proj, a, b]), attempt + ": the three windows: %r" % keys)
            owners = {r["key"]: r["owner"] for r in recs}
            for src in (a, b):
                check(owners[src] == proj + "\nDebug", attempt + ": %s linked under Debug: %r" % (src, owners[src]))
            check(owners[proj] == "", attempt + ": the project has no owner")
            check(keys[-1] == b, attempt + ": the last active window is last: %r" % keys)
        # The sources were not touched by the runs.
        check(open(b, "rb").read() == b"; b\r\n        END\r\n", "b.s unchanged")
    print("TAV2 restarted with its sources linked to the project")


if __name__ == "__main__":
    main()
