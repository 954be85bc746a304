#!/usr/bin/env python3
"""Makes the chained-report template: a sheet Summary (one row per region and the total) whose
keys below the template ask for one more report per region, written below the summary from the
sheet Region with the data the job file names for each key.

Usage: make_template.py OUTPUT.xlsx
"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Border, Font, PatternFill, Side

THIN = Side(style="thin", color="808080")


def put_rows(ws, rows):
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values, start=1):
            if v is not None:
                ws.cell(row=r, column=c, value=v)


def summary(ws):
    put_rows(ws, [
        # A               B                C: the level column
        ("Sales by region", None, "level0"),
        ("#Region, asc", "#Amount", "level1, \\level1"),
        ("All regions", "#Amount,sum", "\\level0"),
        (None, None, "North, South, West"),  # the keys: one chained report each
    ])
    ws["A1"].font = Font(bold=True, size=16)
    ws["B2"].number_format = "#,##0.00"
    ws["A3"].font = ws["B3"].font = Font(bold=True)
    ws["B3"].number_format = "#,##0.00"
    ws["B3"].border = Border(top=THIN, bottom=Side(style="double"))
    ws.column_dimensions["A"].width = 24
    ws.column_dimensions["B"].width = 14


def region(ws):
    put_rows(ws, [
        (None, None, "level0"),
        ("#Title", None, None),
        ("#Product", "#Amount", "level1, \\level1"),
        ("Total", "#Amount,sum", "\\level0"),
    ])
    ws["A2"].font = Font(bold=True, size=12, color="FFFFFF")
    ws["A2"].fill = ws["B2"].fill = PatternFill("solid", fgColor="1F4E78")
    ws["B3"].number_format = "#,##0.00"
    ws["A4"].font = ws["B4"].font = Font(italic=True)
    ws["B4"].number_format = "#,##0.00"
    ws["B4"].border = Border(top=THIN)


def main(path):
    wb = Workbook()
    wb.active.title = "Summary"
    summary(wb.active)
    region(wb.create_sheet("Region"))
    wb.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
