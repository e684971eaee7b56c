#!/usr/bin/env python3
"""The layer check passes on a tree that keeps to the layers and names the
file, line and include of every planted violation."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

GOOD = {
    "src/rtl/a.h": '#include <vector>\n#include "rtl/b.h"\n',
    "src/common/c.cpp": '#include "platform/p.h"\n#include "rtl/a.h"\n#include <QObject>\n',
    "src/imagery/row/r_sse2.cpp": '#include <emmintrin.h>\n#include "common/cpu_features.h"\n',
    "src/imagery/resample/k.cpp": '#include "imagery/row/r.h"\n#include "ffmpeg/f.h"\n',
    "src/controls/model/m.h": '#include <QColor>\n#include "imagery/picture.h"\n',
    "src/support_tool/w.cpp": '#include <QWidget>\n#include "controls/t.h"\n#include "qel_version.h"\n',
}

BAD = {
    "src/rtl/x.h": (2, '#include <string>\n#include "log/log_group.h"\n', 'rtl may not include "log/log_group.h"'),
    "src/imagery/row/y.cpp": (1, '#include "imagery/picture.h"\n', 'imagery/row may not include "imagery/picture.h"'),
    "src/imagery/z.cpp": (3, '#include "common/a.h"\n\n#include <QImage>\n', "imagery may not include <QImage>"),
    "src/ffmpeg/q.cpp": (1, '#include "imagery/scaler.h"\n', 'ffmpeg may not include "imagery/scaler.h"'),
    "src/controls/model/v.cpp": (1, "#include <QWidget>\n", "controls/model may not include <QWidget>"),
    "src/web/u.cpp": (1, '#include "product_tools/p.h"\n', 'web may not include "product_tools/p.h"'),
}


def write_tree(root, files):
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
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
