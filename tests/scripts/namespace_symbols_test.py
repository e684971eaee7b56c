#!/usr/bin/env python3
"""Every definition a library exports lives in the project's namespace.

The FFmpeg-compatible routines share their names with libavutil's (av_malloc,
av_reduce, ...); the dynamic linker binds a loaded libswscale to the first
global definition of such a name it finds, so one outside the namespace would
replace FFmpeg's own routine for it.
  namespace_symbols_test.py <nm> <library>...
"""
import subprocess
import sys

# Weak and unique definitions are template and inline instantiations that
# any program has; those of our own carry the namespace too.
STRONG = set("TDBRGSi")


def offenders(nm, library):
    out = subprocess.run([nm, "-g", "--defined-only", "-C", library], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    raw = subprocess.run([nm, "-g", "--defined-only", library], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    bad = []
    for plain, mangled in zip(out.splitlines(), raw.splitlines()):
        parts = plain.split(None, 2)
        names = mangled.split(None, 2)
        if len(parts) < 3 or len(names) < 3:
            continue  # an archive member's heading or a blank line
        kind, name, symbol = parts[1], parts[2], names[2]
        if symbol.startswith("DW.ref."):
            continue
        if not symbol.startswith("_Z"):
            bad.append(f"{library}: C symbol {symbol}")
        elif kind in STRONG and "qel::" not in name.split("(")[0]:
            bad.append(f"{library}: {name}")
    return bad


def main():
    nm, libraries = sys.argv[1], sys.argv[2:]
    bad = [line for library in libraries for line in offenders(nm, library)]
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
