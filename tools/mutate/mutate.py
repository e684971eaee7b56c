#!/usr/bin/env python3
"""A small mutation check: do the tests catch one-line faults?

  tools/mutate/mutate.py [--faults FILE] [--only TEXT] [--from DIR] [--work DIR] [--list]

Copies a tree (this checkout unless --from names another; build folders and
.git left out) to a work folder (default /tmp/qel-mutate-$USER/tree), builds
there the test executables (test_<label>) of the labels the faults name
(scripts/build release, so ccache serves what is unchanged), checks that
those labels pass, then builds each fault of the list into the copy in turn,
runs the affected library's tests through ctest and puts the file back. It
prints for each fault CAUGHT (by a test, or by a test's compile-time check),
SURVIVED or NOT BUILT, and a count per group.
A fault that survives is a missing test.

The list (default tools/mutate/faults.txt): '#' starts a comment; a header
    == <group> <label>[,<label>...][:<ctest regex>] <file>
names the group the faults are counted in, the ctest labels whose tests
cover the file (optionally only the tests matching the regex, or, after a
'!', all but those), and the file; each pair of lines after it is one fault:
    - <text that occurs exactly once in the file>
    + <the text that replaces it>
optionally followed by the same fault in the form an older tree wrote it:
    or- <older text>
    or+ <its replacement>
The first form found exactly once is built; a fault none of whose forms is
found (the code it changes is not in that tree) counts as N/A. A file that
is not at its path is looked for by its name under src/ (folders move), and
a text that is not in its file by the other files of that folder (files
split). A
label the tree has no executable for is left out (an older tree may lack
one). Building and testing use QEL_JOBS (default 2) jobs; each ctest test
has a time-out. A developer tool: not part of the test run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Fault:
    def __init__(self, group, labels, regex, path, old, new, line):
        self.group, self.labels, self.regex, self.path = group, labels, regex, path
        self.forms, self.line = [(old, new)], line
        self.old, self.new = old, new  # the form this tree has, once chosen

    def name(self):
        return f"{self.path}:{self.line}: '{self.old.strip()}' -> '{self.new.strip()}'"


def read_faults(path):
    faults, header, pending = [], None, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.rstrip("\n")
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            if text.startswith("== "):
                parts = text[3:].split()
                if len(parts) != 3:
                    sys.exit(f"{path}:{number}: a header is '== <group> <labels>[:<regex>] <file>'")
                labels, _, regex = parts[1].partition(":")
                header = (parts[0], labels.split(","), regex or None, parts[2])
            elif text.startswith("- ") and header:
                pending = (text[2:], number)
            elif text.startswith("+ ") and header and pending:
                faults.append(Fault(*header, pending[0], text[2:], pending[1]))
                pending = None
            elif text.startswith("or- ") and faults:
                pending = (text[4:], number)
            elif text.startswith("or+ ") and faults and pending:
                faults[-1].forms.append((pending[0], text[4:]))
                pending = None
            else:
                sys.exit(f"{path}:{number}: cannot read '{text}'")
    return faults


def sync(source, tree):
    """Makes tree a copy of source (build folders and .git aside). A file whose
    bytes differ is written anew, so that its new time stamp rebuilds it."""
    skip = {os.path.join(source, "build"), os.path.join(source, ".git")}
    wanted = set()
    for folder, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        for name in files:
            src = os.path.join(folder, name)
            rel = os.path.relpath(src, source)
            dst = os.path.join(tree, rel)
            wanted.add(rel)
            data = open(src, "rb").read()
            if os.path.exists(dst) and open(dst, "rb").read() == data:
                continue
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "wb") as out:
                out.write(data)
            shutil.copymode(src, dst)
    for folder, dirs, files in os.walk(tree):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != os.path.join(tree, "build")]
        for name in files:
            if os.path.relpath(os.path.join(folder, name), tree) not in wanted:
                os.remove(os.path.join(folder, name))


def locate(source, path):
    """The fault's file in source: at its path, or else the one file of that
    name under src/ (None when there is none or more than one)."""
    if os.path.exists(os.path.join(source, path)):
        return path
    found = [os.path.relpath(os.path.join(folder, os.path.basename(path)), source)
             for folder, _, files in os.walk(os.path.join(source, "src")) if os.path.basename(path) in files]
    return found[0] if len(found) == 1 else None


def choose_form(source, f):
    """Points f at the first of its forms that its file holds exactly once,
    or else that exactly one other source file of its folder holds exactly
    once (a file split in two); False when none does."""
    where = locate(source, f.path)
    if where is None:
        return False
    folder = os.path.dirname(where)
    siblings = sorted(os.path.join(folder, n) for n in os.listdir(os.path.join(source, folder))
                      if n.endswith((".cpp", ".h")) and os.path.join(folder, n) != where)
    texts = {p: open(os.path.join(source, p), encoding="utf-8").read() for p in [where] + siblings}
    for old, new in f.forms:
        if texts[where].count(old) == 1:
            f.path, f.old, f.new = where, old, new
            return True
        if texts[where].count(old) == 0:
            hits = [p for p in siblings if old in texts[p]]
            if len(hits) == 1 and texts[hits[0]].count(old) == 1:
                f.path, f.old, f.new = hits[0], old, new
                return True
    f.path = where
    if any(t.count(old) > 1 for t in texts.values() for old, _ in f.forms):
        print(f"PATTERN AMBIGUOUS  {f.name()}")
    return False


def run(cmd, cwd, log, timeout=None):
    with open(log, "a") as out:
        out.write(f"$ {' '.join(cmd)}\n")
        out.flush()
        try:
            return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return -1


def build(tree, labels, log):
    """0 when built; 1 when a test's own compile-time check stopped it; 2 otherwise."""
    start = os.path.getsize(log)
    if run(["./scripts/build", "release"] + [f"test_{l}" for l in labels], tree, log) == 0:
        return 0
    with open(log, encoding="utf-8", errors="replace") as f:
        f.seek(start)
        errors = [line for line in f if "error:" in line]
    return 1 if errors and all("tests/" in line and "static assert" in line for line in errors) else 2


def tests_pass(tree, labels, regex, log):
    cmd = ["ctest", "--test-dir", "build/release", "-L", "^(" + "|".join(labels) + ")$", "--stop-on-failure",
           "--no-tests=error", "--timeout", "120", "-j", os.environ.get("QEL_JOBS", "2")]
    if regex:
        cmd += ["-E", regex[1:]] if regex.startswith("!") else ["-R", regex]
    return run(cmd, tree, log, timeout=1800) == 0


def main():
    ap = argparse.ArgumentParser(description="Builds one-line faults into a copy of a tree and runs their tests.")
    ap.add_argument("--faults", default=os.path.join(ROOT, "tools", "mutate", "faults.txt"))
    ap.add_argument("--only", help="only faults whose group, label or file contains this text")
    ap.add_argument("--from", dest="source", default=ROOT, help="the tree to copy (default: this checkout)")
    ap.add_argument("--work", default=f"/tmp/qel-mutate-{os.environ.get('USER', 'user')}",
                    help="the folder of the copy and its build, kept between runs")
    ap.add_argument("--list", action="store_true", help="check and list the faults, build nothing")
    args = ap.parse_args()
    os.environ.setdefault("QEL_JOBS", "2")
    source = os.path.abspath(args.source)

    faults = read_faults(args.faults)
    if args.only:
        faults = [f for f in faults if args.only in f.path or args.only in f.group or args.only in ",".join(f.labels)]
    # A fault's text must be found exactly once, or it would test nothing.
    usable, results = [], {}
    for f in faults:
        if choose_form(source, f):
            usable.append(f)
        else:
            results.setdefault(f.group, []).append("N/A")
            print(f"N/A       {f.name()}", flush=True)
    if args.list:
        for f in usable:
            print(f"{f.group:12} {','.join(f.labels):24} {f.name()}")
        return

    tree = os.path.join(args.work, "tree")
    log = os.path.join(args.work, "mutate.log")
    os.makedirs(tree, exist_ok=True)
    open(log, "w").close()
    sync(source, tree)
    labels = sorted({l for f in usable for l in f.labels})
    print(f"copy of {source} in {tree}, log {log}", flush=True)
    good = set()
    for label in labels:
        if build(tree, [label], log) == 0 and tests_pass(tree, [label], None, log):
            good.add(label)
        else:
            print(f"BASELINE FAILS  {label} (no executable, or its tests fail): left out", flush=True)

    survivors = []
    for f in usable:
        labels_here = [l for l in f.labels if l in good]
        if not labels_here:
            results.setdefault(f.group, []).append("N/A")
            print(f"N/A       {f.name()} (no passing tests for {','.join(f.labels)})", flush=True)
            continue
        path = os.path.join(tree, f.path)
        original = open(path, encoding="utf-8").read()
        start = time.time()
        try:
            with open(path, "w", encoding="utf-8") as out:
                out.write(original.replace(f.old, f.new, 1))
            built = build(tree, labels_here, log)
            if built:
                verdict = "CAUGHT" if built == 1 else "NOT BUILT"
            else:
                verdict = "SURVIVED" if tests_pass(tree, labels_here, f.regex, log) else "CAUGHT"
        finally:
            with open(path, "w", encoding="utf-8") as out:
                out.write(original)  # a fresh time stamp: the next build compiles it again
        results.setdefault(f.group, []).append(verdict)
        if verdict == "SURVIVED":
            survivors.append(f)
        print(f"{verdict:9} {time.time() - start:5.0f} s  {f.name()}", flush=True)

    print("\nby library: caught / built (survived, n/a, not built)")
    for group, verdicts in sorted(results.items()):
        print(f"  {group:14} {verdicts.count('CAUGHT'):3} / {verdicts.count('CAUGHT') + verdicts.count('SURVIVED'):<3}"
              f" ({verdicts.count('SURVIVED')} survived, {verdicts.count('N/A')} n/a,"
              f" {verdicts.count('NOT BUILT')} not built)")
    for f in survivors:
        print(f"SURVIVED  {f.name()}")
    build(tree, sorted(good), log)  # leave the copy built as it is


if __name__ == "__main__":
    main()
