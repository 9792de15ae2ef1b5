#!/usr/bin/env python3
"""Finds network access managers the engine makes outside NetworkAccess.

Every request of the engine goes through NetworkAccess
(Peoplink/src/core/NetworkAccess.h/.cpp), which applies the trusted roots and
refuses to send while a configured bundle cannot be read. A plain
QNetworkAccessManager anywhere else in Peoplink/src would send without them.

Exits 1 and names every use outside NetworkAccess when there is one.

usage: check_network.py <repository root>
"""
import re
import sys

from sources import cpp_sources

ALLOWED = re.compile(r"(^|/)Peoplink/src/core/NetworkAccess\.(h|cpp)$")
RAW = re.compile(r"\bQNetworkAccessManager\b(?!::)")


def main(root):
    found = []
    for path, rel in cpp_sources(root, ["Peoplink/src"], skip=ALLOWED):
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if RAW.search(line.split("//", 1)[0]):
                    found.append("%s:%d: %s" % (rel, number, line.strip()))
    for line in found:
        print(line)
    print("network access managers outside NetworkAccess: %d" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
