#!/usr/bin/env python3
"""Checks that the engine's folders depend on each other one way only.

Each folder of Peoplink/src may include headers of its own folder and of the
folders below it; never of a folder above. Includes are matched by file name,
as the build's include path finds them. Exits 1 and names every offending line.

usage: check_layers.py <repository root>
"""
import os
import re
import sys

from sources import cpp_sources

# folder -> folders it may include from, besides itself
BELOW = {
    "public": set(),
    "core": {"public"},
    "files": {"public", "core"},
    "duplicates": {"public", "core"},
    "cloud": {"public", "core", "files"},
    "facade": {"public", "core", "files", "cloud", "duplicates"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root):
    src = os.path.join(root, "Peoplink", "src")
    owner = {}
    files = []
    for layer in BELOW:
        for path, _ in cpp_sources(src, [layer]):
            owner.setdefault(os.path.basename(path), layer)
            files.append((layer, path))
    unknown = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)) and d not in BELOW)
    problems = ["%s: a folder with no place among the layers" % d for d in unknown]
    for layer, path in sorted(files):
        text = open(path, encoding="utf-8", errors="replace").read()
        for match in INCLUDE.finditer(text):
            target = owner.get(os.path.basename(match.group(1)))
            if target and target != layer and target not in BELOW[layer]:
                line = text.count("\n", 0, match.start()) + 1
                problems.append("%s:%d: %s/ includes %s from %s/" % (os.path.relpath(path, root), line, layer,
                                                                  match.group(1), target))
    for problem in problems:
        print(problem)
    if problems:
        print("layers: %d include(s) against the order public < core < files, duplicates < cloud < facade" % len(problems))
        return 1
    print("layers: %d files, every include runs downwards" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
