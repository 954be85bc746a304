#!/usr/bin/env python3
"""Makes the invoice template: a head filled from values outside the table (customer, invoice
number, date), the invoice lines grouped by order with a running number per order, an order
total and a manual page break after each order, and the invoice total.

Usage: make_template.py OUTPUT.xlsx
"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.pagebreak import Break

THIN = Side(style="thin", color="808080")


def main(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Invoice"
    rows = [
        # A          B          C        D           E            F: the level column
        ("INVOICE", None, None, "No.", "#Number", "level0"),
        ("#Customer", None, None, "Date", "#Date", None),
        ("#Address", None, None, None, None, None),
        (None, None, None, None, None, None),
        ("Order", "#Order, asc", None, None, None, "level1"),
        ("Pos.", "Item", "Qty", "Price", "Amount", None),
        ("$counter", "#Item", "#Qty", "#Price", "#Amount", "level2, \\level2"),
        ("Order total", None, None, None, "#Amount,sum", None),
        (None, None, None, None, None, "\\level1"),
        ("Invoice total", None, None, None, "#Amount,sum,sum", None),
        ("Payable within 30 days. Thank you for your order.", None, None, None, None, "\\level0"),
    ]
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values, start=1):
            if v is not None:
                ws.cell(row=r, column=c, value=v)

    ws["A1"].font = Font(bold=True, size=18)
    ws["A2"].font = Font(bold=True)
    ws["E1"].alignment = ws["E2"].alignment = Alignment(horizontal="right")
    ws["E2"].number_format = "yyyy-mm-dd"
    ws["B5"].font = Font(bold=True)
    for cell in ws[6][:5]:
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="E7E6E6")
        cell.border = Border(bottom=THIN)
    for col in "DE":
        ws[f"{col}7"].number_format = "#,##0.00"
    ws["E8"].number_format = ws["E10"].number_format = "#,##0.00"
    ws["E8"].font = Font(bold=True)
    ws["E8"].border = Border(top=THIN)
    ws["A10"].font = ws["E10"].font = Font(bold=True, size=12)
    ws["E10"].border = Border(top=THIN, bottom=Side(style="double"))
    ws["A11"].font = Font(italic=True, color="595959")

    # Each order ends its page: a manual break between the order total and the blank row
    # that closes the order's rows (a break belongs to the row below it, here row 9 of level 1).
    ws.row_breaks.append(Break(id=8))

    for col, width in zip("ABCDE", (14, 28, 8, 12, 14)):
        ws.column_dimensions[col].width = width
    wb.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
