#!/usr/bin/python3
"""Interop check: the formulas of a finished report carry their values in the saved file.

    check_formula_report.py MAKER

Writes the template (openpyxl): a title, one record row with the fields Product, Amount and
Price and the formulas =B2*C2, =IF(B2>5,"big","small") and =B2/SUM(B:B), a "Total" row with a
sum field and a SUM under the records; MAKER (plover_formula_report) runs the report with
inserted rows and saves it. openpyxl reads the report with data_only=True: every formula
cell must hold a value, equal to what LibreOffice computes when it converts the same report
(numbers within 1e-12 relative), and the record formulas must be amount times price.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from openpyxl import Workbook, load_workbook

LINES = {"Pears": (7.5, 1.2), "Apples": (10, 0.35), "Plums": (3, 2.05), "Figs": (2.5, 3.1), "Kiwis": (12, 0.1)}

failures = []


def check(what, ok, detail=""):
    print("%-4s %s%s" % ("ok" if ok else "FAIL", what, "" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def template(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Lines"
    cells = {
        "A1": "Lines", "H1": "level0",
        "A2": "#Product, asc", "B2": "#Amount", "C2": "#Price", "D2": "=B2*C2",
        "E2": '=IF(B2>5,"big","small")', "G2": "=B2/SUM(B:B)", "H2": "level1, \\level1",
        "A3": "Total", "B3": "#Amount,sum", "H3": "\\level0",
        "A5": "Value", "D5": "=SUM(D1:D4)", "E5": '="n="&COUNT(D1:D4)',
    }
    for ref, v in cells.items():
        ws[ref] = v
    wb.save(path)


def same(a, b):
    if isinstance(a, bool):
        return b is a or (type(b) in (int, float) and b == int(a))
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300)
    return a == b


def main():
    maker = sys.argv[1]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice):
        print("LibreOffice is not installed: run scripts/install-deps --interop (make interop does)")
        return 1
    work = tempfile.mkdtemp(prefix="tarpan-formula-report-")
    try:
        templ = os.path.join(work, "template.xlsx")
        template(templ)
        report = os.path.join(work, "report.xlsx")
        subprocess.run([maker, report, templ], check=True)
        out = os.path.join(work, "libreoffice")
        subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                        "--norestore", "--nolockcheck", "--convert-to", "xlsx", "--outdir", out, report],
                       check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        formulas = load_workbook(report)["Report"]
        ours = load_workbook(report, data_only=True)["Report"]
        theirs = load_workbook(os.path.join(out, "report.xlsx"), data_only=True)["Report"]
        cells = [c for row in formulas.iter_rows() for c in row
                 if isinstance(c.value, str) and c.value.startswith("=")]
        check("the report holds formulas", len(cells) >= 3 * len(LINES) + 2, "%d formula cells" % len(cells))
        for c in cells:
            x, y = ours[c.coordinate].value, theirs[c.coordinate].value
            check("%s %s = %r" % (c.coordinate, c.value, x), x is not None and same(x, y),
                  "LibreOffice shows %r" % (y,))
        records = 0
        for r in range(1, ours.max_row + 1):
            product = ours.cell(r, 1).value
            if product in LINES:
                amount, price = LINES[product]
                records += 1
                check("row %d %s: amount * price" % (r, product),
                      same(ours.cell(r, 4).value, amount * price), repr(ours.cell(r, 4).value))
        check("every record written", records == len(LINES), "%d records" % records)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all formula report checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
