#!/usr/bin/env python3
"""Names the Debian packages of the QML modules the program imports.

Reads every `import` of the QML under qml/ and kit/ (and of QML text in app/), leaves out the program's own
modules (those it registers in app/ and the kit's module), finds each other
module's qmldir in the system's QML folder as the QML engine would (the version
in the folder name first) and asks dpkg which package holds it. Prints one
"module package" line per module; exits 1 naming any module that is neither the
program's own nor installed from a package.

usage: qml_packages.py <repository root> <system QML folder>
"""
import os
import re
import subprocess
import sys

IMPORT = re.compile(r'^\s*import\s+([A-Za-z][A-Za-z0-9_.]*)\s+(\d+)(?:\.(\d+))?', re.M)
REGISTERED = re.compile(r'(?:qmlRegister\w*|register\w+)<[^>]*>\(\s*"([^"]+)"')
MODULE = re.compile(r'^\s*module\s+(\S+)', re.M)


def sources(root, folders, suffixes):
    for folder in folders:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(suffixes):
                    yield os.path.join(base, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def own_modules(root):
    own = set()
    for path in sources(root, ["app"], (".cpp", ".h")):
        own.update(REGISTERED.findall(read(path)))
    for path in sources(root, ["kit"], ("qmldir",)):
        own.update(MODULE.findall(read(path)))
    return own


def imports(root):
    found = {}
    # The QML files, and the small windows the program loads from its own text.
    for path in list(sources(root, ["qml", "kit"], (".qml", ".js"))) + list(sources(root, ["app"], (".cpp",))):
        for uri, major, minor in IMPORT.findall(read(path)):
            found.setdefault(uri, (major, minor or "0"))
    return found


def qmldir(qml_root, uri, major, minor):
    parts = uri.split(".")
    for suffix in (".%s.%s" % (major, minor), "." + major, ""):
        for at in range(len(parts) - 1, -1, -1):
            path = parts[:at] + [parts[at] + suffix] + parts[at + 1:]
            candidate = os.path.join(qml_root, *path, "qmldir")
            if os.path.isfile(candidate):
                return candidate
    return None


def main(root, qml_root):
    own = own_modules(root)
    problems = []
    for uri, (major, minor) in sorted(imports(root).items()):
        if uri in own:
            continue
        path = qmldir(qml_root, uri, major, minor)
        if not path:
            problems.append("%s %s: not the program's own and not in %s" % (uri, major, qml_root))
            continue
        owner = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
        if owner.returncode != 0:
            problems.append("%s: %s belongs to no package" % (uri, path))
            continue
        print("%s %s" % (uri, owner.stdout.split(":")[0].strip()))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
