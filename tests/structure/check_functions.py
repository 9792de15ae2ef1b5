#!/usr/bin/env python3
"""Checks that no function of the engine (Peoplink/) or the program (app/) is
longer than LIMIT lines, from the first line of its signature to its closing
brace; lambdas count in the function that holds them.

A function that stays longer is named in ALLOWED with the reason; an entry
whose file is there but whose function is gone or no longer long is refused
too, so the list stays true. Exits 1 and names every long function not allowed.

usage: check_functions.py <repository root> [--all]   (--all: list every function over the limit)
"""
import os
import re
import sys

from sources import cpp_sources

LIMIT = 80
FOLDERS = ["Peoplink", "app"]

# "path::function": why it stays longer.
ALLOWED = {
}

NAME = re.compile(r"((?:[A-Za-z_~][\w]*\s*(?:<[^<>()]*>)?\s*::\s*)*(?:operator\s*\S+?|~?[A-Za-z_]\w*))\s*$")
CLASS = re.compile(r"\b(namespace|class|struct|union|enum)\b")
# A macro on its own line (Q_ENUM(Mode), Q_PROPERTY(...)): a statement without a semicolon.
MACRO_LINE = re.compile(r"^[ \t]*[A-Z][A-Z0-9_]*[ \t]*\((?:[^()]|\([^()]*\))*\)[ \t]*$", re.M)


def strip(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked out; line breaks stay where they were."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20]) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            close = ")" + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            out.append('""' + re.sub(r"[^\n]", "", text[i:end]))
            i = end
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def top_level(header, wanted):
    """Whether `wanted` (a regex) matches header outside any brackets."""
    depth = 0
    flat = []
    for c in header:
        if c in "([<":
            depth += 1 if c != "<" else 0
        if c in ")]":
            depth -= 1
        flat.append(c if depth == 0 else " ")
    return re.search(wanted, "".join(flat)) is not None


def function_name(header):
    """The name before the parameter list of a function's header, or None."""
    depth = 0
    for i, c in enumerate(header):
        if c == "(" and depth == 0:
            match = NAME.search(header[:i])
            return re.sub(r"\s+", "", match.group(1)) if match else None
        if c in "[<":
            depth += 1 if c == "[" else 0
        if c == "]":
            depth -= 1
    return None


def functions(text):
    """Yields (name, first line, last line) of every function defined in text."""
    code = strip(text)
    header_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c in ";}":
            header_start = i + 1
        elif c == "{":
            for macro in MACRO_LINE.finditer(code, header_start, i):
                header_start = macro.end()
            header = code[header_start:i]
            kind = "data"
            if CLASS.search(header) and not top_level(header, r"\)"):
                kind = "scope"
            elif top_level(header, r"(?<![=!<>+\-*/%&|^])=(?!=)"):
                kind = "data"
            elif top_level(header, r"\)"):
                # A constructor's member initialised with braces is not its body.
                if top_level(header, r"\)\s*:(?!:)") and not re.search(r"[)}]\s*$", header):
                    close = match_brace(code, i)
                    i = close + 1
                    continue
                kind = "function"
            elif re.search(r"\b(extern)\b", header):
                kind = "scope"
            if kind == "scope":
                header_start = i + 1
                i += 1
                continue
            close = match_brace(code, i)
            if kind == "function":
                name = function_name(header)
                first = code.count("\n", 0, header_start + len(header) - len(header.lstrip())) + 1
                last = code.count("\n", 0, close) + 1
                if name:
                    yield name, first, last
            header_start = close + 1
            i = close + 1
            continue
        i += 1


def match_brace(code, open_at):
    depth = 0
    for j in range(open_at, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code) - 1


def main(root, show_all=False):
    long_ones = {}
    count = 0
    for path, rel in cpp_sources(root, FOLDERS):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name, first, last in functions(text):
            count += 1
            length = last - first + 1
            if length > LIMIT:
                long_ones["%s::%s" % (rel, name)] = (rel, first, length)
    problems = []
    for key, (rel, first, length) in sorted(long_ones.items()):
        allowed = key in ALLOWED
        if show_all or not allowed:
            print("%s:%d: %s is %d lines%s" % (rel, first, key.split("::", 1)[1], length,
                                               " (allowed: %s)" % ALLOWED[key] if allowed else ""))
        if not allowed:
            problems.append(key)
    stale = sorted(key for key in set(ALLOWED) - set(long_ones)
                   if os.path.isfile(os.path.join(root, key.split("::", 1)[0])))
    for key in stale:
        print("%s: allowed to be long but is not (or is gone): take it off the list" % key)
    if problems or stale:
        print("functions: %d longer than %d lines, %d allowed entries stale" % (len(problems), LIMIT, len(stale)))
        return 1
    print("functions: %d read, none longer than %d lines but the %d allowed" % (count, LIMIT, len(ALLOWED)))
    return 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--all"]
    sys.exit(main(args[0] if args else ".", "--all" in sys.argv))
