#!/usr/bin/env python3
"""The layer check passes on a tree that keeps to the layers and names the
file, line and include of every planted violation, relative includes among
them; a layer list with a circle or an unknown folder is refused. The
planted trees carry the checkout's own src/layers.txt, so the cases follow
the rules as they stand."""
import os
import subprocess
import sys
import tempfile

CHECKOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(CHECKOUT, "scripts", "check-layers")
with open(os.path.join(CHECKOUT, "src", "layers.txt")) as f:
    LAYERS = f.read()

GOOD = {
    "src/rtl/a.h": '#include <vector>\n#include "rtl/b.h"\n',
    "src/common/c.cpp": '#include "platform/p.h"\n#include "rtl/a.h"\n#include <QObject>\n',
    "src/imagery/row/r_sse2.cpp": '#include <emmintrin.h>\n#include "common/cpu_features.h"\n',
    "src/imagery/resample/k.cpp": '#include "imagery/row/r.h"\n#include "ffmpeg/f.h"\n',
    "src/controls/model/m.h": '#include <QColor>\n#include "imagery/picture.h"\n',
    "src/support_tool/w.cpp": '#include <QWidget>\n#include "controls/t.h"\n#include "qel_version.h"\n',
    # Relative includes that stay within the layers: a sibling folder below,
    # and a file beside the including one.
    "src/imagery/resample/k2.cpp": '#include "../row/r.h"\n#include "./k.h"\n#include "k.h"\n',
    "src/imagery/resample/k.h": "",
    "src/imagery/row/r.h": "",
}

BAD = {
    "src/rtl/x.h": (2, '#include <string>\n#include "log/log_group.h"\n', 'rtl may not include "log/log_group.h"'),
    "src/imagery/row/y.cpp": (1, '#include "imagery/picture.h"\n', 'imagery/row may not include "imagery/picture.h"'),
    "src/imagery/z.cpp": (3, '#include "common/a.h"\n\n#include <QImage>\n', "imagery may not include <QImage>"),
    "src/ffmpeg/q.cpp": (1, '#include "imagery/scaler.h"\n', 'ffmpeg may not include "imagery/scaler.h"'),
    "src/controls/model/v.cpp": (1, "#include <QWidget>\n", "controls/model may not include <QWidget>"),
    "src/web/u.cpp": (1, '#include "product_tools/p.h"\n', 'web may not include "product_tools/p.h"'),
    # The same rules for paths relative to the including file.
    "src/rtl/rel.h": (1, '#include "../log/log_group.h"\n', 'rtl may not include "../log/log_group.h"'),
    "src/imagery/row/up.cpp": (2, '#include "../row/r.h"\n#include "../picture.h"\n',
                               'imagery/row may not include "../picture.h"'),
    "src/common/out.cpp": (1, '#include "../../tests/support/test_env.h"\n',
                           'common may not include "../../tests/support/test_env.h"'),
    # A path below src/ that only reads as allowed before it is made plain.
    "src/ffmpeg/dots.cpp": (1, '#include "common/../imagery/scaler.h"\n',
                            'ffmpeg may not include "common/../imagery/scaler.h"'),
}

# Layer lists the check refuses (exit status 2), with what it says.
BAD_LISTS = {
    "a circle": ("rtl - none\ncommon platform any\nplatform common any\n", "builds on platform, which no line above"),
    "an unknown folder": ("rtl - none\nweb lgo any\n", "builds on lgo, which no line above"),
    "a missing column": ("rtl -\n", "expected <folder> <builds on> <Qt>"),
}


def write_tree(root, files):
    files = {"src/layers.txt": LAYERS, **files}
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True, timeout=60)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as good:
        write_tree(good, GOOD)
        r = run(good)
        if r.returncode != 0:
            failures.append(f"a tree within the layers failed:\n{r.stdout}{r.stderr}")
    with tempfile.TemporaryDirectory() as bad:
        write_tree(bad, GOOD)
        write_tree(bad, {k: v[1] for k, v in BAD.items()})
        r = run(bad)
        if r.returncode != 1:
            failures.append(f"planted includes gave exit status {r.returncode}")
        lines = r.stdout.splitlines()
        for relative, (line, _, message) in BAD.items():
            expected = f"{relative}:{line}: {message}"
            if not any(l.startswith(expected) for l in lines):
                failures.append(f"missing: {expected}")
        if len(lines) != len(BAD):
            failures.append(f"expected {len(BAD)} findings, got:\n{r.stdout}")
    for what, (text, message) in BAD_LISTS.items():
        with tempfile.TemporaryDirectory() as tree:
            write_tree(tree, {**GOOD, "src/layers.txt": text})
            r = run(tree)
            if r.returncode != 2 or message not in r.stderr:
                failures.append(f"a layer list with {what} gave status {r.returncode}:\n{r.stdout}{r.stderr}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
