#!/usr/bin/python3
"""Interop check: workbooks saved by our writer, opened by LibreOffice Calc (headless).

    check_libreoffice.py WRITER TEMPLATE.xlsx

WRITER (interop_writer) saves report.xlsx and new.xlsx into a temporary folder; LibreOffice
converts them to flat OpenDocument, and this script checks what a user would see there: values,
computed formulas, hidden and grouped rows, collapsed groups, manual page breaks, header text,
merged cells. Exit status 0 when everything matches.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def text_of(el):
    return "".join(el.itertext()) if el is not None else ""


class Sheet:
    def __init__(self, table, doc):
        self.name = table.get(q("table", "name"))
        self.rows = {}  # 1-based row -> dict
        self.row_styles = {}
        for st in doc.iter(q("style", "style")):
            if st.get(q("style", "family")) == "table-row":
                props = st.find(q("style", "table-row-properties"))
                self.row_styles[st.get(q("style", "name"))] = props.attrib if props is not None else {}
        self.master = None
        for st in doc.iter(q("style", "style")):
            if st.get(q("style", "name")) == table.get(q("table", "style-name")):
                self.master = st.get(q("style", "master-page-name"))
        self._row = 1
        self._walk(table, 0, [])

    def _walk(self, el, depth, displays):
        for child in el:
            if child.tag == q("table", "table-row-group"):
                self._walk(child, depth + 1, displays + [child.get(q("table", "display"), "true")])
            elif child.tag == q("table", "table-rows"):
                self._walk(child, depth, displays)
            elif child.tag == q("table", "table-row"):
                repeat = int(child.get(q("table", "number-rows-repeated"), "1"))
                cells = []
                for cell in child:
                    if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
                        continue
                    n = int(cell.get(q("table", "number-columns-repeated"), "1"))
                    for _ in range(min(n, 64 - len(cells))):
                        cells.append({
                            "value": cell.get(q("office", "value")),
                            "string": cell.get(q("office", "string-value")),
                            "text": "".join(text_of(p) for p in cell.findall(q("text", "p"))),
                            "formula": cell.get(q("table", "formula")),
                            "span": cell.get(q("table", "number-columns-spanned")),
                        })
                    if len(cells) >= 64:
                        break
                style = self.row_styles.get(child.get(q("table", "style-name")), {})
                info = {"cells": cells, "hidden": child.get(q("table", "visibility")) == "collapse",
                        "depth": depth, "collapsed_group": "false" in displays,
                        "break": style.get(q("fo", "break-before")) == "page",
                        "height": style.get(q("style", "row-height"))}
                for i in range(min(repeat, 10)):
                    self.rows[self._row + i] = info
                self._row += repeat

    def cell(self, ref):
        col = ord(ref[0]) - ord("A")
        row = int(ref[1:])
        cells = self.rows.get(row, {}).get("cells", [])
        return cells[col] if col < len(cells) else {}


def header_regions(doc, master):
    for mp in doc.iter(q("style", "master-page")):
        if mp.get(q("style", "name")) == master:
            h = mp.find(q("style", "header"))
            if h is None:
                return {}
            regions = {}
            for k in ("left", "center", "right"):
                r = h.find(q("style", "region-" + k))
                regions[k] = "".join(text_of(p) for p in r.findall(q("text", "p"))) if r is not None else ""
            return regions
    return {}


failures = []


def check(what, got, want):
    ok = got == want
    if isinstance(want, float) and got is not None:
        try:
            ok = abs(float(got) - want) < 1e-6 * max(1.0, abs(want))
        except ValueError:
            ok = False
    print("%-4s %s: %r%s" % ("ok" if ok else "FAIL", what, got, "" if ok else " (want %r)" % (want,)))
    if not ok:
        failures.append(what)


def height_points(text):
    if not text:
        return None
    for unit, factor in (("cm", 72 / 2.54), ("in", 72.0), ("mm", 72 / 25.4), ("pt", 1.0)):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * factor
    return None


def main():
    writer, template = sys.argv[1], sys.argv[2]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice):
        print("LibreOffice is not installed: run scripts/install-deps --interop (make interop does)")
        return 1
    work = tempfile.mkdtemp(prefix="tarpan-interop-")
    try:
        subprocess.run([writer, work, template], check=True)
        profile = os.path.join(work, "profile")
        files = [os.path.join(work, n) for n in ("report.xlsx", "new.xlsx")]
        subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                        "--nolockcheck", "--convert-to", "fods", "--outdir", work] + files,
                       check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        docs = {}
        for n in ("report", "new"):
            path = os.path.join(work, n + ".fods")
            if not os.path.exists(path):
                print("FAIL LibreOffice did not open %s.xlsx" % n)
                return 1
            docs[n] = ET.parse(path).getroot()

        doc = docs["new"]
        s = Sheet(doc.find(".//" + q("table", "table")), doc)
        check("new: sheet name", s.name, "Data")
        check("new: A1", s.cell("A1")["text"], "Name")
        check("new: B3", s.cell("B3")["value"], 21.0)
        check("new: B5 computed SUM", s.cell("B5")["value"], 63.0)
        check("new: C5 computed IF", s.cell("C5")["text"], "big")
        check("new: rows 2-4 hidden", [s.rows[r]["hidden"] for r in (2, 3, 4)], [True, True, True])
        check("new: rows 2-4 grouped", [s.rows[r]["depth"] for r in (1, 2, 3, 4, 5)], [0, 1, 1, 1, 0])
        check("new: group collapsed", s.rows[3]["collapsed_group"], True)
        check("new: row 5 visible", s.rows[5]["hidden"], False)
        check("new: page break before row 6", [r for r in range(1, 8) if s.rows[r]["break"]], [6])
        h = height_points(s.rows[6]["height"])
        check("new: row 6 height about 30 pt", h is not None and abs(h - 30) < 1, True)
        check("new: header", header_regions(doc, s.master),
              {"left": "Left text", "center": "Center text", "right": "Right text"})

        doc = docs["report"]
        s = Sheet(doc.find(".//" + q("table", "table")), doc)
        total = 1000 + 80 + 99.25 + 45 + 10
        check("report: sheet name", s.name, "Report")
        check("report: A1 title", s.cell("A1")["text"], "Sales report")
        check("report: A1 merged over 4 columns", s.cell("A1")["span"], "4")
        check("report: C3", s.cell("C3")["value"], 1000.0)
        check("report: E3 computed", s.cell("E3")["value"], 2000.0)
        check("report: C9 computed SUM", s.cell("C9")["value"], total)
        check("report: D3 computed share", s.cell("D3")["value"], 1000 / total)
        check("report: E4 computed", s.cell("E4")["value"], 1080 / total)
        check("report: D9 computed IF", s.cell("D9")["text"], "ok")
        check("report: A12", s.cell("A12")["text"], "Grand total")
        check("report: hidden rows", [r for r in range(1, 13) if s.rows[r]["hidden"]], [5, 6])
        check("report: outline levels", [s.rows[r]["depth"] for r in range(2, 10)], [0, 1, 1, 2, 2, 1, 0, 0])
        check("report: inner group collapsed", s.rows[5]["collapsed_group"], True)
        check("report: page breaks", [r for r in range(1, 14) if s.rows[r]["break"]], [9, 11])
        regions = header_regions(doc, s.master)
        check("report: header left", regions.get("left"), "Tarpan 4.0")
        check("report: header center", regions.get("center"), "Sales")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all interop checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
