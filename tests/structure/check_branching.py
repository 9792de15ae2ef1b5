#!/usr/bin/env python3
"""Counts the places that choose between the cloud services by their type.

What differs between the services lives in their providers
(Peoplink/src/cloud/*Provider.h/.cpp, the factory among them); everywhere else
the code asks the provider. A branch is a comparison (== or !=) with a
Cloud:: value, a case label of one, a switch on a cloud type, a comparison of
a cloud type expression (cloudType, cloud_id, CLOUD_TYPE_ID) with a number,
or a comparison with an e-mail provider name ("google", "outlook").
Comments are left out; string literals are kept, as "cloud_id" in
value("cloud_id") names a cloud type.

Exits 1 and names every branch outside the providers when there is one.

usage: check_branching.py <repository root>
"""
import re
import sys

from sources import cpp_sources

SCANNED = ("Peoplink", "app")
PROVIDER = re.compile(r"(^|/)Peoplink/src/cloud/\w*Provider\.(h|cpp)$")

CLOUD_VALUE = r"Cloud::\w+|CLOUD_TYPE_ID::\w+"
CLOUD_TYPE = r"[\w.\->()\[\]\"]*(?:cloud_?[Tt]ype|cloud_id|cloudId|CLOUD_TYPE_ID)[\w.\->()\[\]\"]*"
BRANCHES = [
    re.compile(r"(?:==|!=)\s*(?:%s)\b" % CLOUD_VALUE),
    re.compile(r"\b(?:%s)\s*(?:==|!=)" % CLOUD_VALUE),
    re.compile(r"\bcase\s+(?:%s)\s*:" % CLOUD_VALUE),
    re.compile(r"\bswitch\s*\([^)]*(?:cloud_?[Tt]ype|cloud_id|CLOUD_TYPE_ID)"),
    re.compile(r"%s\s*(?:==|!=)\s*\d+\b" % CLOUD_TYPE),
    re.compile(r"\b\d+\s*(?:==|!=)\s*%s" % CLOUD_TYPE),
    re.compile(r"(?:==|!=)\s*(?:QLatin1String\(|QStringLiteral\()?\"(?:google|outlook)\""),
    re.compile(r"\"(?:google|outlook)\"\)?\s*(?:==|!=)"),
]


def without_comments(text):
    """The text with // and /* */ comments blanked, strings and line breaks kept."""
    out = []
    i, n = 0, len(text)
    quote = None
    while i < n:
        c = text[i]
        if quote:
            out.append(c)
            if c == "\\" and i + 1 < n:
                out.append(text[i + 1])
                i += 2
                continue
            if c == quote:
                quote = None
            i += 1
        elif c in "\"'":
            quote = c
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def branches_in(path):
    text = without_comments(open(path, encoding="utf-8", errors="replace").read())
    found = []
    for number, line in enumerate(text.split("\n"), 1):
        if any(pattern.search(line) for pattern in BRANCHES):
            found.append((number, line.strip()))
    return found


def main(root):
    problems = []
    scanned = 0
    for path, relative in cpp_sources(root, SCANNED, skip=PROVIDER):
        scanned += 1
        for number, line in branches_in(path):
            problems.append("%s:%d: %s" % (relative, number, line))
    for problem in sorted(problems):
        print(problem)
    if problems:
        print("branching: %d choice(s) between the services outside their providers; ask the provider" % len(problems))
        return 1
    print("branching: %d files, 0 choices between the services outside their providers" % scanned)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
