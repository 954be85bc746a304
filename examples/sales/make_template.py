#!/usr/bin/env python3
"""Makes the sales report template: three levels (report, region, product record), a counter,
region totals and a grand total, styled, with the product rows in an outline that the report
shows collapsed under each region total.

Usage: make_template.py OUTPUT.xlsx
"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

HEAD_FILL = PatternFill("solid", fgColor="1F4E78")
REGION_FILL = PatternFill("solid", fgColor="DDEBF7")
TOTAL_FILL = PatternFill("solid", fgColor="FFF2CC")
THIN = Side(style="thin", color="808080")


def main(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Sales"
    rows = [
        # A             B            C                    D: the level column
        ("Sales report", None, None, "level0"),
        ("No.", "Product", "Amount", None),
        ("#Region, asc", None, None, "level1"),
        ("$counter", "#Product", "#Amount", "level2, \\level2"),
        ("Region total", None, "#Amount,sum", "\\level1"),
        ("Grand total", None, "#Amount,sum,sum", "\\level0"),
    ]
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values, start=1):
            if v is not None:
                ws.cell(row=r, column=c, value=v)

    ws["A1"].font = Font(bold=True, size=16, color="1F4E78")
    for cell in ws[2][:3]:
        cell.font = Font(bold=True, color="FFFFFF")
        cell.fill = HEAD_FILL
        cell.alignment = Alignment(horizontal="center")
    ws["A3"].font = Font(bold=True, size=12)
    for cell in ws[3][:3]:
        cell.fill = REGION_FILL
    ws["C4"].number_format = "#,##0.00"
    for cell in ws[5][:3]:
        cell.font = Font(italic=True, bold=True)
        cell.fill = TOTAL_FILL
        cell.border = Border(top=THIN)
    ws["C5"].number_format = "#,##0.00"
    for cell in ws[6][:3]:
        cell.font = Font(bold=True, size=12)
        cell.border = Border(top=THIN, bottom=Side(style="double"))
    ws["C6"].number_format = "#,##0.00"

    # The product rows form an outline group under the region total, collapsed.
    ws.row_dimensions[4].outline_level = 1
    ws.row_dimensions[4].hidden = True
    ws.row_dimensions[5].collapsed = True
    ws.sheet_properties.outlinePr.summaryBelow = True

    ws.column_dimensions["A"].width = 16
    ws.column_dimensions["B"].width = 22
    ws.column_dimensions["C"].width = 14
    ws.row_dimensions[1].height = 24
    wb.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
