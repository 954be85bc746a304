#!/usr/bin/python3
"""Interop check of the parts that hang off a sheet: reports saved by our writer, opened by
LibreOffice Calc (headless).

    check_parts_libreoffice.py WRITER TEMPLATE.xlsx EXISTING.xlsx

WRITER (parts_writer) saves new.xlsx and existing.xlsx into a temporary folder. LibreOffice
converts each to flat OpenDocument, where this script finds the picture and the chart anchored
in their cells, the chart's series on the report sheet and the note on A1; and to PDF, rendered
by pdftoppm, where the logo's red shows in the top right of the first page. Exit status 0 when
everything matches.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "chart": "urn:oasis:names:tc:opendocument:xmlns:chart:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
LOGO = (200, 30, 30)


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def column_name(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def objects_by_cell(table):
    """What each cell holds besides its value: 'image', 'chart' frames and note texts."""
    found = {}
    row = 0
    for tr in table.iter(q("table", "table-row")):
        row += 1
        repeat_rows = int(tr.get(q("table", "number-rows-repeated"), "1"))
        col = 0
        for cell in tr:
            if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
                continue
            col += 1
            ref = "%s%d" % (column_name(col), row)
            for frame in cell.findall(q("draw", "frame")):  # a chart's frame also holds its picture
                if frame.find(q("draw", "object")) is not None:
                    found.setdefault(ref, []).append("chart")
                elif frame.find(q("draw", "image")) is not None:
                    found.setdefault(ref, []).append("image")
            for note in cell.findall(q("office", "annotation")):
                found.setdefault(ref, []).append("note:" + "".join(note.find(q("text", "p")).itertext()))
            col += int(cell.get(q("table", "number-columns-repeated"), "1")) - 1
        row += repeat_rows - 1
    return found


def check(errors, what, got, want):
    if got != want:
        errors.append("%s: got %r, want %r" % (what, got, want))


def check_flat(path, errors):
    doc = ET.parse(path).getroot()
    tables = {t.get(q("table", "name")): t for t in doc.iter(q("table", "table"))}
    if "Report" not in tables:
        errors.append("%s: no sheet Report among %s" % (path, list(tables)))
        return
    found = objects_by_cell(tables["Report"])
    check(errors, path + " E1", found.get("E1"), ["image"])
    check(errors, path + " D10", found.get("D10"), ["chart"])
    check(errors, path + " A1", found.get("A1"), ["note:Logo note"])
    ranges = sorted({s.get(q("chart", "values-cell-range-address")) for s in doc.iter(q("chart", "series"))})
    check(errors, path + " series", ranges, ["Report.B3:Report.B8"])


def check_page(png, errors):
    image = Image.open(png).convert("RGB")
    w, h = image.size
    red = [(x, y) for y in range(0, h // 3) for x in range(w // 4, w)
           if all(abs(a - b) < 40 for a, b in zip(image.getpixel((x, y)), LOGO))]
    if len(red) < 100:
        errors.append("%s: the logo's red is missing from the top right of the page (%d pixels)" % (png, len(red)))


def main():
    writer, template, existing = sys.argv[1:4]
    soffice = shutil.which("soffice") or "/usr/bin/soffice"
    if not os.path.exists(soffice) or not shutil.which("pdftoppm"):
        print("LibreOffice or pdftoppm is not installed (scripts/install-deps --interop)")
        return 1
    errors = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([writer, work, template, existing], check=True)
        profile = os.path.join(work, "profile")
        files = [os.path.join(work, n) for n in ("new.xlsx", "existing.xlsx")]
        for kind in ("fods", "pdf"):
            subprocess.run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                            "--nolockcheck", "--convert-to", kind, "--outdir", work] + files,
                           check=True, timeout=240, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ("new", "existing"):
            check_flat(os.path.join(work, name + ".fods"), errors)
            subprocess.run(["pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "1",
                            os.path.join(work, name + ".pdf"), os.path.join(work, name)], check=True)
            pages = sorted(n for n in os.listdir(work) if n.startswith(name + "-") and n.endswith(".png"))
            if not pages:
                errors.append(name + ".pdf: no page rendered")
            else:
                check_page(os.path.join(work, pages[0]), errors)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
