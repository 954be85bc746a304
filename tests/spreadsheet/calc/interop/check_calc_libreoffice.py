#!/usr/bin/python3
"""Differential check of the evaluator against LibreOffice Calc (headless).

    check_calc_libreoffice.py RECALCULATE

Writes the formula workbook (make_formula_workbook.py, openpyxl: no cached values), has
RECALCULATE (calc_recalculate) evaluate and save it, has LibreOffice convert the same
workbook to .xlsx (computing every formula), and compares the values both files hold, read
with openpyxl data_only=True: numbers within 1e-12 relative, texts, booleans and error values
equal (a boolean of ours against LibreOffice's 1 or 0). Exit status 0 when every formula matches.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from openpyxl import load_workbook

HERE = os.path.dirname(os.path.abspath(__file__))


def convert(soffice, work, path):
    out = os.path.join(work, "libreoffice")
    subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--norestore", "--nolockcheck", "--convert-to", "xlsx", "--outdir", out, path],
                   check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(out, os.path.basename(path))


def same(ours, theirs):
    if isinstance(ours, bool):
        # LibreOffice keeps a boolean as the number 1 or 0 with a boolean format.
        return theirs is ours or (type(theirs) in (int, float) and theirs == int(ours))
    if isinstance(ours, (int, float)) and isinstance(theirs, (int, float)):
        if ours == theirs:
            return True
        return math.isclose(ours, theirs, rel_tol=1e-12, abs_tol=1e-300)
    return ours == theirs


def main():
    recalculate = sys.argv[1]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice):
        print("LibreOffice is not installed: run scripts/install-deps --interop (make interop does)")
        return 1
    work = tempfile.mkdtemp(prefix="tarpan-calc-interop-")
    try:
        fixture = os.path.join(work, "formulas.xlsx")
        subprocess.run([sys.executable, os.path.join(HERE, "make_formula_workbook.py"), fixture], check=True)
        ours_path = os.path.join(work, "ours.xlsx")
        subprocess.run([recalculate, fixture, ours_path], check=True)
        theirs_path = convert(soffice, work, fixture)
        ours = load_workbook(ours_path, data_only=True)
        theirs = load_workbook(theirs_path, data_only=True)
        texts = load_workbook(fixture)["Formulas"]
        failures = 0
        count = 0
        for sheet in ("Formulas", "Data"):
            a, b = ours[sheet], theirs[sheet]
            for row in texts.parent[sheet].iter_rows():
                for cell in row:
                    if not (isinstance(cell.value, str) and cell.value.startswith("=")):
                        continue
                    count += 1
                    x, y = a[cell.coordinate].value, b[cell.coordinate].value
                    if not same(x, y):
                        failures += 1
                        print("FAIL %s!%s %s: ours %r, LibreOffice %r" % (sheet, cell.coordinate, cell.value, x, y))
        print("%d formulas compared, %d differ" % (count, failures))
        return 1 if failures or count < 200 else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
