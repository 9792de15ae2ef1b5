#!/usr/bin/env python3
"""Checks that what the program writes to its log and to the terminal is English.

Looks at every line of the program's own code (the engine, the update library,
the program and its QML) that writes a log line or a Qt or QML message, and at
the line after it (a message may continue there), for letters of scripts the
program's messages are never written in. Data tables (header names in many
languages) are not output and are not looked at. Exits 1 and names every line.

usage: check_english.py <repository root>
"""
import re
import sys

from sources import source_files

FOLDERS = ["Peoplink/src", "Tessora", "app", "qml", "kit"]
SUFFIXES = (".cpp", ".h", ".qml", ".js")
OUTPUT = re.compile(r"\b(qDebug|qInfo|qWarning|qCritical|qFatal|splog_d|splog_debug|uiLog|spdlog_msg|"
                    r"logReplyError|console\.(log|debug|info|warn|error))\b")
# Han, kana, Hangul and full-width forms: what earlier messages were written in.
FOREIGN = re.compile("[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uff00-\uffef]")


def main(root):
    problems = []
    for path, rel in source_files(root, FOLDERS, SUFFIXES):
        lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
        for i, line in enumerate(lines):
            if not OUTPUT.search(line):
                continue
            for j in (i, i + 1):
                if j < len(lines) and FOREIGN.search(lines[j]):
                    problems.append("%s:%d: %s" % (rel, j + 1, lines[j].strip()))
    for problem in sorted(set(problems)):
        print(problem)
    if problems:
        print("english: %d output line(s) not in English" % len(set(problems)))
        return 1
    print("english: every log and terminal message is English")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
