#!/usr/bin/python3
"""Interop check: a finished report, re-saved by LibreOffice Calc (headless), read back with
openpyxl for what a user would see.

    check_report.py MAKER TEMPLATE.xlsx

MAKER (plover_interop_report) runs a three-level report on TEMPLATE and saves it; LibreOffice
opens it and saves it again as .xlsx; this script checks the values and totals, the outline
levels and hidden rows of the collapsed product rows, the manual page breaks and the sheet
protection. Exit status 0 when everything matches.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from openpyxl import load_workbook

# Column A and B of the report, row by row: regions and products in order, totals per region.
EXPECTED = [
    ("Sales by region", None),
    ("East", None), ("Plums", 3), ("Region total", 3),
    ("North", None), ("Apples", 10), ("Cherries", 20), ("Region total", 30),
    ("South", None), ("Figs", 2.5), ("Pears", 7.5), ("Region total", 10),
    ("Grand total", 43),
]
PRODUCT_ROWS = [3, 6, 7, 10, 11]

failures = []


def check(what, got, want):
    ok = got == want
    print("%-4s %s: %r%s" % ("ok" if ok else "FAIL", what, got, "" if ok else " (want %r)" % (want,)))
    if not ok:
        failures.append(what)


def totals_add_up(ws):
    """Each region total is the sum of its products; the grand total the sum of the regions."""
    group, regions = 0.0, 0.0
    for r in range(2, len(EXPECTED) + 1):
        label, amount = ws.cell(r, 1).value, ws.cell(r, 2).value
        if label == "Region total":
            if amount != group:
                return False
            regions, group = regions + amount, 0.0
        elif label == "Grand total":
            return amount == regions
        elif amount is not None:
            group += amount
    return False


def resave(soffice, work, report):
    out = os.path.join(work, "resaved")
    subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--norestore", "--nolockcheck", "--convert-to", "xlsx", "--outdir", out, report],
                   check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(out, os.path.basename(report))


def main():
    maker, template = sys.argv[1], sys.argv[2]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice):
        print("LibreOffice is not installed: run scripts/install-deps --interop (make interop does)")
        return 1
    work = tempfile.mkdtemp(prefix="tarpan-report-interop-")
    try:
        report = os.path.join(work, "report.xlsx")
        subprocess.run([maker, report, template], check=True)
        resaved = resave(soffice, work, report)
        if not os.path.exists(resaved):
            print("FAIL LibreOffice did not re-save the report")
            return 1
        wb = load_workbook(resaved, data_only=True)
        check("sheet names", wb.sheetnames, ["Report"])
        ws = wb["Report"]
        rows = [(ws.cell(r, 1).value, ws.cell(r, 2).value) for r in range(1, len(EXPECTED) + 1)]
        check("values", rows, EXPECTED)
        check("totals add up", totals_add_up(ws), True)
        check("level column wiped", [ws.cell(r, 3).value for r in range(1, len(EXPECTED) + 3)],
              [None] * (len(EXPECTED) + 2))
        last = len(EXPECTED)
        check("outline levels", [ws.row_dimensions[r].outlineLevel for r in range(1, last + 1)],
              [1 if r in PRODUCT_ROWS else 0 for r in range(1, last + 1)])
        check("hidden rows", [r for r in range(1, last + 2) if ws.row_dimensions[r].hidden], PRODUCT_ROWS)
        check("summary rows below", ws.sheet_properties.outlinePr.summaryBelow, True)
        check("page breaks after rows", sorted(b.id for b in ws.row_breaks.brk), [3, 7, 11])
        p = ws.protection
        check("protection (sheet, objects, scenarios)", (p.sheet, p.objects, p.scenarios), (True, True, True))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all interop checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
