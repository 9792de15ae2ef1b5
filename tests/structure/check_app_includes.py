#!/usr/bin/env python3
"""Checks that the program (app/) reaches the engine through its public headers only.

The engine's public header set is the facade's folder (Peoplink/src/facade) and
Peoplink/src/public; only those are on the program's include path. An include in
app/ that names any other engine header, by file name as the include path would
find it, is refused, also when a relative path reaches it. The models are given
the engine: only the start-up and EngineRef (a model's engine, the shared one
when it was given none) look the shared engine up. Exits 1 and names every
offending line.

usage: check_app_includes.py <repository root>
"""
import os
import re
import sys

from sources import cpp_sources

PUBLIC = ("public", "facade")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LOOKUP = re.compile(r'\bshareInstance\s*\(')
MAY_LOOK_UP = ("AppStartup.cpp", os.path.join("models", "EngineRef.cpp"))


def main(root):
    src = os.path.join(root, "Peoplink", "src")
    app = os.path.join(root, "app")
    public = set()
    inner = set()
    for path, rel in cpp_sources(src, ["."]):
        if path.endswith(".h"):
            (public if rel.split("/")[0] in PUBLIC else inner).add(os.path.basename(path))
    problems = []
    count = 0
    for path, _ in cpp_sources(app, ["."]):
        count += 1
        parent = os.path.dirname(path)
        text = open(path, encoding="utf-8", errors="replace").read()
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            own = any(os.path.isfile(os.path.join(base, target)) and
                      os.path.realpath(os.path.join(base, target)).startswith(os.path.realpath(app) + os.sep)
                      for base in (parent, app))
            base = os.path.basename(target)
            if not own and base in inner and base not in public:
                line = text.count("\n", 0, match.start()) + 1
                problems.append("%s:%d: app/ includes %s, an engine header outside its public set"
                                % (os.path.relpath(path, root), line, target))
        if os.path.relpath(path, app) in MAY_LOOK_UP:
            continue
        for match in LOOKUP.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            problems.append("%s:%d: app/ looks the shared engine up; give the model its engine (EngineRef)"
                            % (os.path.relpath(path, root), line))
    for problem in problems:
        print(problem)
    if problems:
        print("app includes: %d place(s) past the engine's public headers (%s) or its given engine"
              % (len(problems), ", ".join(PUBLIC)))
        return 1
    print("app includes: %d files, the engine only through %d public headers" % (count, len(public)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
