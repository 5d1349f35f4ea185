#!/usr/bin/env python3
"""Checks that every #include between the layers of src/ runs down a declared
dependency, never back up and never sideways to a layer not declared.

The allowed dependencies are read from src/CMakeLists.txt: each
`vexa_layer(NAME DEPS vexa_A vexa_B ...)` lets NAME include from A, B and what
they in turn may include. `base` (headers only) is open to every layer, and
`app` sits on top of all of them. An include without a folder is the file's
own layer.

  scripts/check-layers.py [SRC_DIR]      exit 1 on a wrong include
  scripts/check-layers.py --self-test    plants wrong includes in a copy of
                                         src/ and exits 1 unless each is caught
"""
import re
import shutil
import sys
import tempfile
from pathlib import Path


def declared_deps(cmake_text):
    deps = {"base": set()}
    for m in re.finditer(r"vexa_layer\((\w+)\s+DEPS([^)]*)\)", cmake_text):
        deps[m.group(1)] = {d[len("vexa_"):] for d in m.group(2).split() if d.startswith("vexa_")}
    deps["app"] = set(deps) - {"app"}
    return deps


def closure(deps, layer):
    seen, todo = set(), [layer]
    while todo:
        for d in deps.get(todo.pop(), ()):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen | {layer, "base"}


def check(src):
    deps = declared_deps((src / "CMakeLists.txt").read_text())
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    wrong = []
    for f in sorted(src.rglob("*")):
        if f.suffix not in (".cpp", ".h"):
            continue
        layer = f.relative_to(src).parts[0]
        if layer not in deps:
            wrong.append(f"{f}: in no declared layer")
            continue
        allowed = closure(deps, layer)
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1).split("/")[0]
            if target in deps and target not in allowed:
                wrong.append(f"{f}:{n}: {layer} includes {m.group(1)}, "
                             f"but {layer} may use only {', '.join(sorted(allowed))}")
    return wrong


def self_test(src):
    # One include back up a layer, one sideways between two layers that do
    # not know each other, one from a layer the base may not use.
    plants = [("engine/vbmp3.h", "ui/form1.h"),
              ("ui/form1.h", "desktop/commandline.h"),
              ("base/uniquefd.h", "engine/vbmp3.h")]
    if check(src):
        print("layers self-test: the tree itself is not clean", file=sys.stderr)
        return 1
    for into, wrong_include in plants:
        with tempfile.TemporaryDirectory() as tmp:
            copy = Path(tmp) / "src"
            shutil.copytree(src, copy)
            with open(copy / into, "a") as f:
                f.write(f'\n#include "{wrong_include}"\n')
            if not check(copy):
                print(f"layers self-test: {into} including {wrong_include} went unnoticed",
                      file=sys.stderr)
                return 1
    print(f"layers self-test: all {len(plants)} planted includes caught")
    return 0


def main():
    default = Path(__file__).resolve().parent.parent / "src"
    if sys.argv[1:2] == ["--self-test"]:
        return self_test(default)
    src = Path(sys.argv[1] if len(sys.argv) > 1 else default)
    wrong = check(src)
    for w in wrong:
        print(w, file=sys.stderr)
    if wrong:
        print(f"layers: {len(wrong)} include(s) against the declared dependencies", file=sys.stderr)
        return 1
    print("layers: every include runs down a declared dependency")
    return 0


if __name__ == "__main__":
    sys.exit(main())
