#!/usr/bin/env python3
# The floor check of include-graph.py on small trees: a clean tree passes,
# and each kind of broken order is reported by its line.
import os, subprocess, sys, tempfile

script = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'include-graph.py')
floors = ['low', 'high', '.']

# Kept by every case: low/base.h+cpp, high/top.h+cpp, ./start.cpp.
clean = {
    'low/base.h': 'int base_value(int x);\nextern const int base_table[];\nstruct Rec { int f(int); };\n',
    'low/base.cpp': '#include "t/low/base.h"\nnamespace {\nint helper(int) { return 1; }\n}\n'
                    'const int base_table[] = {1};\nint base_value(int x) { return helper(x); }\n',
    'high/top.h': '#include "t/low/base.h"\nint top_value(const char *name, int (*fn)(int a));\n'
                  'int overloaded(const int *p);\n',
    'high/top.cpp': '#include "t/high/top.h"\nint top_value(const char *n, int (*fn)(int)) { return fn(0); }\n'
                    'static int quiet(int) { return 0; }\nint overloaded(const int *p) { return *p; }\n'
                    'int overloaded(const char *p) { return *p; }\n',
    'start.cpp': '#include "t/high/top.h"\nint main() { return top_value("", base_value); }\n',
}
cases = [
    ('clean', {}, None),
    ('include up', {'low/base.cpp': clean['low/base.cpp'] + '#include "t/high/top.h"\n'},
     'low/base.cpp includes high/top.h: up from low to high'),
    ('stem in two floors', {'high/base2.cpp': 'int b2;\n', 'low/base2.h': '\n'},
     'low/base2.h and high/base2.cpp: one stem in two floors'),
    ('function declared low, defined high', {'low/base.h': clean['low/base.h'] + 'int top_value(const char *, int (*)(int));\n'},
     'low/base.h declares top_value(const char*, int(*)()), defined up in high/top.cpp'),
    ('extern in a low source', {'low/base.cpp': clean['low/base.cpp'] + 'extern int top_count;\n',
                                'high/top.cpp': clean['high/top.cpp'] + 'int top_count = 0;\n'},
     'low/base.cpp declares top_count, defined up in high/top.cpp'),
    # Another overload of a lower name, and names of internal linkage, are no call up.
    ('overload and internal names', {'low/base.h': clean['low/base.h'] + 'int overloaded(int *p);\nint quiet(int);\nint helper(int);\n',
                                     'high/top.cpp': clean['high/top.cpp'] + 'namespace {\nint helper(int) { return 2; }\n}\n'},
     None),
]

failed = 0
for name, change, expected in cases:
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 't')
        for path, text in {**clean, **change}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f: f.write(text)
        run = subprocess.run([sys.executable, script, root] + floors, capture_output=True, text=True)
        ok = run.returncode == 0 if expected is None else run.returncode == 1 and expected in run.stdout.splitlines()
        if not ok:
            print(f'{name}: exit {run.returncode}, expected {expected!r}\n{run.stdout}{run.stderr}')
            failed = 1
sys.exit(failed)
