#!/usr/bin/python3
"""Interop check of reports made from a template with a logo, a chart and notes: LibreOffice
Calc (headless) opens each report, where the logo and the chart stand in their cells, the
chart's series lies on the report sheet and the notes are on their cells; the first page
rendered through PDF and pdftoppm shows the logo's red in its top right.

    check_parts_report.py MAKER TEMPLATE.xlsx EXISTING.xlsx

MAKER (plover_parts_report) writes the four reports into a temporary folder. Exit status 0 when
everything matches.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "spreadsheet", "interop"))
from check_parts_libreoffice import check, check_page, objects_by_cell, q  # noqa: E402
import xml.etree.ElementTree as ET  # noqa: E402

# report -> (cell of the chart, its series)
REPORTS = {
    "new-0": ("E7", "Report.B3:Report.B4"),
    "new-insert": ("E8", "Report.B3:Report.B5"),
    "existing-0": ("E7", "Report.B3:Report.B4"),
    "existing-insert": ("E8", "Report.B3:Report.B5"),
}


def check_flat(path, chart_cell, series, errors):
    doc = ET.parse(path).getroot()
    tables = {t.get(q("table", "name")): t for t in doc.iter(q("table", "table"))}
    if "Report" not in tables:
        errors.append("%s: no sheet Report among %s" % (path, list(tables)))
        return
    found = objects_by_cell(tables["Report"])
    check(errors, path + " E1", found.get("E1"), ["image"])
    check(errors, path + " " + chart_cell, found.get(chart_cell), ["chart"])
    check(errors, path + " A1", found.get("A1"), ["note:Title note"])
    for cell in ("A3", "A7"):
        check(errors, path + " " + cell, found.get(cell), ["note:Record note"])
    ranges = sorted({s.get(q("chart", "values-cell-range-address")) for s in doc.iter(q("chart", "series"))})
    check(errors, path + " series", ranges, [series])


def main():
    maker, template, existing = sys.argv[1:4]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice) or not shutil.which("pdftoppm"):
        print("LibreOffice or pdftoppm is not installed (scripts/install-deps --interop)")
        return 1
    errors = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([maker, work, template, existing], check=True)
        profile = os.path.join(work, "profile")
        files = [os.path.join(work, n + ".xlsx") for n in REPORTS]
        for kind in ("fods", "pdf"):
            subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                            "--nolockcheck", "--convert-to", kind, "--outdir", work] + files,
                           check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, (chart_cell, series) in REPORTS.items():
            check_flat(os.path.join(work, name + ".fods"), chart_cell, series, errors)
            subprocess.run(["pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "1",
                            os.path.join(work, name + ".pdf"), os.path.join(work, name + "-page")], check=True)
            pages = sorted(n for n in os.listdir(work) if n.startswith(name + "-page") and n.endswith(".png"))
            if not pages:
                errors.append(name + ".pdf: no page rendered")
            else:
                check_page(os.path.join(work, pages[0]), errors)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
