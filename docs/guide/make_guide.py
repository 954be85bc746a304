#!/usr/bin/env python3
"""Makes the pictures of the report author's guide (docs/guide.md): for every section a small
template, its drawing by `tarpan check --html` in headless Chromium, and the first page of its
report as LibreOffice prints it (tarpan's PDF output, then pdftoppm).

    docs/guide/make_guide.py TARPAN OUTPUT_FOLDER      (make docs runs it)

Each section's pictures are OUTPUT_FOLDER/<id>-template.png and OUTPUT_FOLDER/<id>-report.png.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.worksheet.pagebreak import Break

SALES = [
    ["Region", "City", "Product", "Amount"],
    ["North", "Leeds", "Espresso machine", 1249.0],
    ["South", "Brighton", "Grinder", 329.0],
    ["North", "York", "Tamper", 29.9],
    ["South", "Bath", "Milk frother", 89.9],
    ["North", "Leeds", "Cups (6)", 39.0],
    ["West", "Bristol", "Descaler", 12.5],
]


def head(ws, title):
    ws["A1"] = title
    ws["A1"].font = Font(bold=True, size=14)


def levels_and_bands(ws):
    head(ws, "Sales by region")
    rows = {"D1": "level0", "A2": "#Region", "D2": "level1", "B3": "#Product", "C3": "#Amount",
            "D3": "level2, \\level2", "A4": "end of region", "D4": "\\level1", "A5": "end of report", "D5": "\\level0"}
    return rows


def fields_and_names(ws):
    head(ws, "Fields")
    return {"E1": "level0", "A2": "#Region", "B2": "#Product", "C2": "#Amount", "D2": "#Unknown",
            "E2": "level1, \\level1", "E3": "\\level0"}


def keys_and_orders(ws):
    head(ws, "Keys")
    return {"D1": "level0", "A2": "#Region, asc", "D2": "level1", "B3": "#City, desc", "D3": "level2",
            "C4": "#Product", "D4": "level3, \\level3", "D5": "\\level2", "D6": "\\level1", "D7": "\\level0"}


def totals(ws):
    head(ws, "Totals")
    return {"D1": "level0", "A2": "#Region, asc", "D2": "level1", "B3": "#Product", "C3": "#Amount",
            "D3": "level2, \\level2", "A4": "Region total", "C4": "#Amount,sum", "D4": "\\level1",
            "A5": "Grand total", "C5": "#Amount,sum,sum", "D5": "\\level0"}


def counters(ws):
    head(ws, "Counters")
    return {"E1": "level0", "A2": "#Region, asc", "E2": "level1", "A3": "$counter", "B3": "$globalcounter",
            "C3": "#Product", "E3": "level2, \\level2", "E4": "\\level1", "E5": "\\level0"}


def values_outside(ws):
    head(ws, "Invoice")
    return {"D1": "level0", "A2": "Customer", "B2": "#Customer", "B3": "#Product", "C3": "#Amount",
            "D3": "level1, \\level1", "A4": "Total", "C4": "#Amount,sum", "D4": "\\level0"}


def collapsed(ws):
    rows = totals(ws)
    ws.row_dimensions[3].outlineLevel = 1
    ws.row_dimensions[3].hidden = True
    ws.row_dimensions[4].collapsed = True
    ws.sheet_properties.outlinePr.summaryBelow = True
    ws["A1"] = "Collapsed groups"
    return rows


def heights(ws):
    rows = totals(ws)
    ws["A1"] = "Heights"
    ws.row_dimensions[2].height = 30
    ws.row_dimensions[3].height = 12
    ws.column_dimensions["B"].width = 12
    return rows


def page_breaks(ws):
    rows = totals(ws)
    ws["A1"] = "Page breaks"
    ws.row_breaks.append(Break(id=1))  # a break after row 1: above the region's head, row 2
    return rows


def insert_rows(ws):
    rows = totals(ws)
    ws["A1"] = "Insert rows"
    return rows


def removal(ws):
    rows = totals(ws)
    ws["A1"] = "Without the deepest level"
    return rows


def chained(ws):
    rows = totals(ws)
    ws["A1"] = "Summary, then one report per region"
    rows["D6"] = "North, South"
    ws.parent.create_sheet("Region")
    region = ws.parent["Region"]
    for ref, value in {"A1": "#Title", "C1": "level0", "A2": "#Product", "B2": "#Amount", "C2": "level1, \\level1",
                       "A3": "Total", "B3": "#Amount,sum", "C3": "\\level0"}.items():
        region[ref] = value
    return rows


def protection(ws):
    rows = totals(ws)
    ws["A1"] = "Protected and printed"
    ws.page_setup.orientation = "landscape"
    ws.oddHeader.center.text = "Sales &D"
    return rows


# id, template builder, flags, values, data filter
SECTIONS = [
    ("levels", levels_and_bands, [], None),
    ("fields", fields_and_names, [], None),
    ("keys", keys_and_orders, [], None),
    ("totals", totals, [], None),
    ("counters", counters, [], None),
    ("values", values_outside, [], {"Customer": "Bolt & Nut Coffee Bar"}),
    ("collapsed", collapsed, [], None),
    ("heights", heights, ["AutoFitDeepLevel"], None),
    ("page-breaks", page_breaks, ["PageBreaks"], None),
    ("insert-rows", insert_rows, ["InsertRows"], None),
    ("removal", removal, ["RemoveDeepLevel"], None),
    ("chained", chained, [], None),
    ("protection", protection, ["ReportProtect"], None),
]


def make_template(build, path):
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Report"
    for ref, value in build(ws).items():
        ws[ref] = value
    ws.column_dimensions["A"].width = max(ws.column_dimensions["A"].width or 0, 16)
    for column in "BC":
        ws.column_dimensions[column].width = max(ws.column_dimensions[column].width or 0, 18)
    book.save(path)


def write_csv(rows, path):
    with open(path, "w", newline="") as f:
        csv.writer(f).writerows(rows)


def run(*args, env):
    result = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, args))} failed:\n{result.stderr}")
    return result


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        if path := shutil.which(name):
            return path
    raise SystemExit("make docs needs Chromium: scripts/install-deps --docs")


def page_size(html):
    columns = sum(int(w) for w in re.findall(r'<col style="width:(\d+)px">', html))
    rows = sum(int(h) for h in re.findall(r'<tr style="height:(\d+)px">', html))
    return max(columns + 24, 720), rows + 110


def screenshot(page, png, scratch):
    width, height = page_size(page.read_text())
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             f"--user-data-dir={scratch / 'chromium'}", f"--window-size={width},{height}", f"--screenshot={png}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    subprocess.run([chromium(), *flags, page.as_uri()], capture_output=True, timeout=120, check=True)


# The report page a section's picture shows when it is not the first.
REPORT_PAGE = {"page-breaks": 2}


def report_picture(pdf, png, page=1):
    stem = png.with_suffix("")
    # The upper part of the page, where these small reports stand.
    subprocess.run(["pdftoppm", "-r", "72", "-png", "-f", str(page), "-l", str(page), "-singlefile", "-x", "0",
                    "-y", "0",
                    "-W", "595", "-H", "400", str(pdf), str(stem)], check=True)


def make_section(tarpan, section, out, scratch, env):
    ident, build, flags, values = section
    template = scratch / f"{ident}.xlsx"
    make_template(build, template)
    data = scratch / f"{ident}.csv"
    write_csv(SALES, data)
    page = scratch / f"{ident}.html"
    run(tarpan, "check", template, "--template-sheet", "Report", "--html", page, env=env)
    screenshot(page, out / f"{ident}-template.png", scratch)
    args = [tarpan, "report", template, data, "--template-sheet", "Report", "-o", scratch / f"{ident}.pdf", "-q"]
    for f in flags:
        args += ["--flag", f]
    for name, value in (values or {}).items():
        args += ["--set", f"{name}={value}"]
    if ident == "chained":
        job = scratch / "job.json"
        north, south = scratch / "north.csv", scratch / "south.csv"
        write_csv([["Product", "Amount"], ["Espresso machine", 1249], ["Tamper", 29.9]], north)
        write_csv([["Product", "Amount"], ["Grinder", 329]], south)
        job.write_text('{"North": {"template_sheet": "Region", "data": "north.csv", "values": {"Title": "North"}},'
                       ' "South": {"template_sheet": "Region", "data": "south.csv", "values": {"Title": "South"}}}')
        args += ["--job", job]
    run(*args, env=env)
    report_picture(scratch / f"{ident}.pdf", out / f"{ident}-report.png", REPORT_PAGE.get(ident, 1))


def main():
    tarpan, out = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tarpan-guide-") as folder:
        scratch = Path(folder)
        env = dict(os.environ, TARPAN_REGISTRY=str(scratch / "registry"))
        for section in SECTIONS:
            make_section(tarpan, section, out, scratch, env)
            print(f"guide: {section[0]}")


if __name__ == "__main__":
    main()
