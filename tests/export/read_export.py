"""Reads an exported contacts file with an independent reader and prints
what it found as JSON, for the export tests to compare.

usage: read_export.py csv|vcard|xlsx FILE
       read_export.py --serve   (reads "KIND<TAB>FILE" lines on standard input and
                                 answers each with one line of JSON; a file it
                                 cannot read gets {"error": ...})
"""
import json
import sys


def read_csv(path):
    import csv
    with open(path, encoding="utf-8-sig", newline="") as f:
        return {"rows": [row for row in csv.reader(f)]}


def text(value):
    if isinstance(value, list):
        return ",".join(value)
    return value


def read_vcard(path):
    import vobject
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    cards = []
    for card in vobject.readComponents(data, validate=True):
        out = {}
        c = card.contents
        if "n" in c:
            n = c["n"][0].value
            out["n"] = {k: text(getattr(n, k)) for k in ("family", "given", "additional", "prefix", "suffix")}
        for key in ("fn", "nickname", "title", "note", "bday", "url"):
            if key in c:
                out[key] = [line.value for line in c[key]]
        if "org" in c:
            out["org"] = [line.value for line in c["org"]]
        for key in ("tel", "email"):
            if key in c:
                out[key] = [{"value": line.value, "type": line.params.get("TYPE", [])} for line in c[key]]
        if "adr" in c:
            out["adr"] = []
            for line in c["adr"]:
                a = line.value
                entry = {k: text(getattr(a, k)) for k in
                         ("box", "extended", "street", "city", "region", "code", "country")}
                entry["type"] = line.params.get("TYPE", [])
                out["adr"].append(entry)
        cards.append(out)
    return {"cards": cards}


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=sheet.max_column):
        rows.append([{"v": cell.value, "t": cell.data_type} for cell in row])
    return {"sheets": book.sheetnames, "rows": rows}


READERS = {"csv": read_csv, "vcard": read_vcard, "xlsx": read_xlsx}


def serve():
    # One interpreter for many files: its start and the readers' imports
    # cost more than reading a small file.
    for line in sys.stdin:
        kind, _, path = line.rstrip("\n").partition("\t")
        try:
            answer = READERS[kind](path)
        except Exception as e:  # the caller fails the test with this text
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer, ensure_ascii=True) + "\n")
        sys.stdout.flush()


def main():
    if sys.argv[1] == "--serve":
        serve()
        return
    kind, path = sys.argv[1], sys.argv[2]
    json.dump(READERS[kind](path), sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
