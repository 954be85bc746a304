#!/usr/bin/python3
"""Writes the workbook of the LibreOffice comparison of the evaluator (openpyxl, no cached
values): a sheet "Data" of inputs (numbers, numeric texts, texts, booleans, an error, empty
cells, a hidden row, sorted lookup tables) and a sheet "Formulas" with one formula per row in
column A. Left out are formulas whose results LibreOffice and the evaluator rightly differ on:
volatile functions, XLOOKUP (not in LibreOffice 7), and the places where LibreOffice treats
booleans as numbers or differs from Excel in the error it gives, which the evaluator follows
(TRUE&"" is "TRUE", TRUE=1 is FALSE, COUNT skips booleans in ranges, 0^0 is #NUM!, a column
index beyond the table is #REF!, scalar texts count in PRODUCT, arrays of
different sizes give #N/A where one has no element, times round to the second shown,
1E+15 and -1.5E+20 turn into those texts); the unit tests hold those cases.

    make_formula_workbook.py OUT.xlsx
"""
import itertools
import sys

from openpyxl import Workbook
from openpyxl.workbook.defined_name import DefinedName

DATA = [
    # A       B          C      D        E      F   G
    (1, "x", 10, "a", 1.5, 10, "ten"),
    (2, True, 20, "b", -2.25, 20, "twenty"),
    ("3", "#DIV/0!", 30, "a", 3.125, 30, "thirty"),
    (None, 10, 40, "c", 0, 40, "forty"),
    (5, "abc", 50, "A", 1e-3, 50, "fifty"),
    (-7, False, 60, "b", 123456.789, 60, "sixty"),
    (0.1, "12", 70, "c", 2.675, 70, "seventy"),
    (8, " 4 ", 80, "a", -0.5, 80, "eighty"),
]

BASE = [
    # operators and conversions
    "1+2*3", "(1+2)*3", "-2^2", "2^3^2", "10/4", "1/0", "7-2-1", "2*-3", "50%", "1+50%",
    "Data!A1+Data!A2", "Data!A3+1", "Data!B1+1", "Data!A4+1", "Data!A4*2", "Data!B2+1", "Data!B8*2",
    "\"3\"*\"4\"", "\"1.5\"+1", "Data!E7*100", "0.1+0.2", "1/3", "2/3*3", "1E+300*1E+300",
    "1&2", "\"a\"&Data!A1", "Data!A4&\"x\"", "1/3&\"\"", "Data!E6&\"\"", "-Data!A6",
    "1=1", "1<2", "\"a\"=\"A\"", "\"b\">\"a\"", "1<\"a\"", "Data!A4=0", "Data!A4=\"\"",
    "Data!B3=1", "2<>2", "3>=3", "\"abc\"<\"abd\"", "Data!E1>Data!E2",
    # aggregates
    "SUM(Data!A1:A8)", "SUM(Data!C:C)", "SUM(Data!A1:A8,3,TRUE)", "SUM(Data!B1:B8)",
    "SUM(Data!E1:E8)", "SUM(Data!A1,Data!C1:C3,5)", "AVERAGE(Data!C1:C8)", "AVERAGE(Data!A1:A8)",
    "AVERAGE(Data!G1:G8)", "COUNT(Data!A1:A8,Data!C1:D8)", "COUNT(Data!A:A)", "COUNTA(Data!A1:B8)",
    "COUNTA(Data!A1:A8)", "COUNTBLANK(Data!A1:A10)", "MIN(Data!E1:E8)", "MAX(Data!E1:E8)",
    "MIN(Data!A1:A8)", "MAX(Data!G1:G8)", "PRODUCT(Data!A1:A2,Data!C1:C2)", "PRODUCT(Data!E1:E3)",
    "SUMPRODUCT(Data!C1:C8,Data!F1:F8)", "SUMPRODUCT(Data!C1:C8*Data!F1:F8)",
    "SUMPRODUCT((Data!D1:D8=\"a\")*Data!C1:C8)", "SUMPRODUCT(--(Data!C1:C8>20))",
    "SUMPRODUCT((Data!C1:C8>20)*(Data!D1:D8<>\"b\"),Data!E1:E8)", "SUMPRODUCT(Data!C1:C8/10)",
    "SUM(Data!A1:A8)/COUNT(Data!A1:A8)",
    "SUBTOTAL(9,Data!C1:C8)", "SUBTOTAL(109,Data!C1:C8)", "SUBTOTAL(101,Data!C1:C8)",
    "SUBTOTAL(1,Data!C1:C8)", "SUBTOTAL(2,Data!A1:A8)", "SUBTOTAL(3,Data!A1:A8)",
    "SUBTOTAL(103,Data!A1:A8)", "SUBTOTAL(4,Data!E1:E8)", "SUBTOTAL(5,Data!E1:E8)",
    "SUBTOTAL(104,Data!C1:C8)", "SUBTOTAL(6,Data!C1:C3)", "SUBTOTAL(7,Data!C1:C8)",
    "SUBTOTAL(8,Data!C1:C8)", "SUBTOTAL(10,Data!C1:C8)", "SUBTOTAL(11,Data!C1:C8)",
    "SUBTOTAL(9,Data!H1:H4)", "SUBTOTAL(109,Data!H1:H4)",
    # rounding and arithmetic functions
    "ROUND(2.675,2)", "ROUND(-2.5,0)", "ROUND(1234.5678,-2)", "ROUND(Data!E6,1)", "ROUND(1/3,5)",
    "ROUNDUP(1.21,1)", "ROUNDUP(-1.21,1)", "ROUNDUP(Data!E6,-2)", "ROUNDDOWN(1.29,1)",
    "ROUNDDOWN(-1.29,1)", "ROUNDDOWN(0.3*3,1)", "INT(-1.5)", "INT(2.7)", "INT(Data!E6)", "ABS(-3)",
    "ABS(Data!E2)", "MOD(7,3)", "MOD(-7,3)", "MOD(7,-3)", "MOD(1,0)", "MOD(5.5,2)", "MOD(Data!E6,7)",
    # criteria
    "SUMIF(Data!D1:D8,\"a\",Data!C1:C8)", "SUMIF(Data!C1:C8,\">20\")", "SUMIF(Data!D1:D8,\"<>a\",Data!C1:C8)",
    "SUMIF(Data!C1:C8,\">=30\",Data!E1:E8)", "SUMIF(Data!D1:D8,\"b\",Data!E1:E8)",
    "COUNTIF(Data!D1:D8,\"a\")", "COUNTIF(Data!G1:G8,\"t*\")", "COUNTIF(Data!G1:G8,\"?i*\")",
    "COUNTIF(Data!C1:C8,30)", "COUNTIF(Data!C1:C8,\">=30\")", "COUNTIF(Data!C1:C8,\"<45\")",
    "COUNTIF(Data!E1:E8,\"<0\")", "COUNTIF(Data!D:D,\"c\")",
    "COUNTIFS(Data!D1:D8,\"a\",Data!C1:C8,\">10\")", "COUNTIFS(Data!D1:D8,\"b\",Data!E1:E8,\"<0\")",
    "SUMIFS(Data!C1:C8,Data!D1:D8,\"a\",Data!C1:C8,\"<50\")", "SUMIFS(Data!E1:E8,Data!D1:D8,\"c\")",
    "AVERAGEIF(Data!D1:D8,\"a\",Data!C1:C8)", "AVERAGEIF(Data!C1:C8,\">35\")",
    "AVERAGEIF(Data!D1:D8,\"z\",Data!C1:C8)",
    # logic and types
    "IF(Data!A1>0,\"pos\",\"neg\")", "IF(Data!A4,1,2)", "IF(Data!B3,1,2)", "IF(FALSE,1)", "IF(TRUE,,2)",
    "IF(1,1/0,2)", "IF(0,1/0,2)", "IF(Data!C2>15,Data!C2*2,Data!C2/2)", "IFERROR(1/0,\"e\")",
    "IFERROR(4,\"e\")", "IFERROR(Data!B3,-1)", "_xlfn.IFNA(NA(),1)", "_xlfn.IFNA(1/0,1)", "AND(TRUE,1)",
    "AND(Data!C1:C8)", "OR(Data!A4,0)", "OR(Data!C1>5,Data!C2>50)", "NOT(0)", "NOT(Data!B2)",
    "ISBLANK(Data!A4)", "ISBLANK(Data!A1)", "ISNUMBER(Data!A3)", "ISNUMBER(Data!A1)",
    "ISTEXT(Data!A3)", "ISTEXT(Data!A1)", "ISERROR(Data!B3)", "ISERROR(Data!A1)", "ISERROR(1/0)",
    # texts
    "CONCATENATE(\"a\",1,\"b\")", "CONCATENATE(Data!D1,Data!G1)", "_xlfn.CONCAT(Data!D1:D8)",
    "_xlfn.TEXTJOIN(\"-\",TRUE,Data!A1:A8)", "_xlfn.TEXTJOIN(\", \",FALSE,Data!D1:D4)", "LEFT(\"hello\",2)",
    "LEFT(\"hello\")", "RIGHT(\"hello\",3)", "RIGHT(Data!G2,4)", "MID(\"hello\",2,3)",
    "MID(Data!G7,3,10)", "MID(\"hello\",9,3)", "LEN(\"hello\")", "LEN(Data!G3)", "LEN(Data!A4)",
    "LEN(Data!E6)", "UPPER(\"abc\")", "UPPER(Data!G1)", "LOWER(\"ABC\")", "TRIM(\"  a   b  \")",
    "TRIM(Data!B8)", "VALUE(\"1.5\")", "VALUE(Data!B7)", "VALUE(\"x\")", "VALUE(\"-12.5\")",
    "TEXT(1234.567,\"0.00\")", "TEXT(1234.567,\"#,##0\")", "TEXT(1234.5,\"#,##0.00\")",
    "TEXT(0.256,\"0%\")", "TEXT(0.256,\"0.0%\")", "TEXT(-5,\"0\")", "TEXT(12345,\"0.00E+00\")",
    "TEXT(45322,\"yyyy-mm-dd\")", "TEXT(45322,\"dd.mm.yyyy\")", "TEXT(45322,\"mmm d, yyyy\")",
    "TEXT(45322,\"dddd\")", "TEXT(0.75,\"hh:mm\")", "TEXT(45322.5,\"hh:mm:ss\")", "TEXT(Data!E6,\"0.0\")",
    "TEXT(Data!C3,\"000\")", "TEXT(45322,\"mmmm\")", "TEXT(45322,\"ddd\")",
    # dates
    "DATE(2024,1,31)", "DATE(2024,13,1)", "DATE(2024,3,0)", "DATE(2023,2,29)", "DATE(1999,12,31)",
    "YEAR(45322)", "MONTH(45322)", "DAY(45322)", "YEAR(DATE(2030,6,15))", "MONTH(DATE(2030,6,15))",
    "DAY(DATE(2030,6,15)+20)", "DATE(2024,1,31)-DATE(2023,1,31)",
    # lookups
    "VLOOKUP(30,Data!F1:G8,2,FALSE)", "VLOOKUP(35,Data!F1:G8,2)", "VLOOKUP(5,Data!F1:G8,2)",
    "VLOOKUP(\"t*\",Data!G1:G8,1,FALSE)", "VLOOKUP(80,Data!F1:G8,2)",
    "VLOOKUP(1000,Data!F1:G8,2)", "VLOOKUP(\"b\",Data!D1:E8,2,FALSE)",
    "HLOOKUP(\"x\",Data!B1:C8,2,FALSE)", "MATCH(30,Data!F1:F8,0)", "MATCH(25,Data!F1:F8)",
    "MATCH(\"c\",Data!D1:D8,0)", "MATCH(\"zz\",Data!D1:D8,0)", "MATCH(100,Data!F1:F8,1)",
    "INDEX(Data!F1:G8,2,2)", "INDEX(Data!F1:F8,3)", "SUM(INDEX(Data!F1:G8,0,1))",
    "SUM(Data!F1:INDEX(Data!F1:F8,4))", "INDEX(Data!C1:C8,MATCH(\"c\",Data!D1:D8,0))",
    # positions and references
    "ROW()", "COLUMN()", "ROW(Data!C7)", "COLUMN(Data!D1:F1)", "ROWS(Data!A1:C5)", "COLUMNS(Data!A1:C5)",
    "INDIRECT(\"Data!C2\")", "SUM(INDIRECT(\"Data!C1:C3\"))", "INDIRECT(\"Data!R2C3\",FALSE)",
    "OFFSET(Data!C1,2,0)", "SUM(OFFSET(Data!C1,1,0,3,1))", "SUM(OFFSET(Data!C1:C2,2,0))",
    "Rate*2", "SUM(Amounts)", "Rate+Data!A1",
    # more edge cases: rounding of negatives and halves, texts of numbers, criteria forms
    "ROUND(-2.675,2)", "ROUND(0.5,0)", "ROUND(1.005,2)", "ROUNDUP(-0.1,0)", "ROUNDDOWN(-0.9,0)",
    "ROUND(123.456,-1)", "ROUNDUP(123.456,-1)", "ROUNDDOWN(987.65,-2)", "INT(-0.5)", "MOD(-5.5,2)",
    "MOD(5,-2.5)", "123456789012345&\"\"", "0.0001&\"\"", 
    "2/7&\"\"", "1000000*3&\"\"", "SUMIF(Data!B1:B8,\"12\",Data!C1:C8)", "COUNTIF(Data!D1:D8,\"<>a\")",
    "COUNTIF(Data!D1:D8,\">b\")", "COUNTIF(Data!D1:D8,\"<=b\")", "COUNTIF(Data!G1:G8,\"*e*\")",
    "COUNTIF(Data!G1:G8,\"????\")", "COUNTIF(Data!A1:A8,\">0\")", "COUNTIF(Data!A1:A8,\"<>\")",
    "COUNTIF(Data!A1:A8,\"\")", "SUMIF(Data!E1:E8,\"<0\")", "SUMIF(Data!E1:E8,\">=1.5\",Data!C1:C8)",
    "AVERAGEIF(Data!E1:E8,\"<>0\")", "COUNTIFS(Data!C1:C8,\">20\",Data!C1:C8,\"<70\")",
    "SUMIFS(Data!C1:C8,Data!E1:E8,\">0\",Data!D1:D8,\"<>c\")",
    "MATCH(\"b\",Data!D1:D3)", "MATCH(45,Data!F1:F8,1)", "MATCH(\"t*\",Data!G1:G8,0)",
    "VLOOKUP(\"forty\",Data!G1:G8,1,FALSE)", "VLOOKUP(79.9,Data!F1:G8,2,TRUE)",
    "HLOOKUP(10,Data!C1:F8,3,FALSE)", "INDEX(Data!A1:G8,4,7)", "INDEX(Data!C1:C8,0)+0",
    "IF(\"\",1,2)", "IF(Data!E4,\"y\",\"n\")", "IF(Data!E5,\"y\",\"n\")", "AND(Data!D1:D8,TRUE)",
    "OR(Data!E1:E8>100)", "NOT(Data!A4)", "ISBLANK(Data!H5)", "ISNUMBER(Data!H3)", "ISTEXT(Data!B7)",
    "LEFT(Data!E6,3)", "RIGHT(Data!A6,1)", "MID(Data!E7,2,2)", "LEN(123.5)", "UPPER(Data!B1)&LOWER(\"Q\")",
    "TRIM(\" x \")&\"|\"", "VALUE(\"  7 \")", "VALUE(\"1e3\")", "VALUE(\"50%\")", "VALUE(\"1,234.5\")",
    "TEXT(0,\"0.00\")", "TEXT(-0.004,\"0.00\")", "TEXT(1234567.891,\"#,##0.00\")", "TEXT(0.5,\"0%\")",
    "TEXT(7,\"000\")", "TEXT(3.14159,\"0.000\")", "TEXT(1,\"0.0E+00\")", "TEXT(45000,\"d/m/yy\")",
    "TEXT(45000.25,\"yyyy-mm-dd hh:mm\")", "TEXT(45000,\"mmm\")",
    "TEXT(-1234.5,\"#,##0.00;(#,##0.00)\")", "TEXT(0,\"0;-0;\"\"zero\"\"\")", "TEXT(12.5,\"$#,##0.00\")",
    "DATE(2024,0,1)", "DATE(2024,-1,15)", "DATE(2024,2,30)", "DATE(99,12,31)", "YEAR(45322.9)",
    "DAY(DATE(2024,2,29))", "MONTH(\"2024-07-04\")", "DATE(2024,1,31)+30",
    "SUM(Data!C1:C8)/COUNTA(Data!D1:D8)", "MAX(Data!A1:A8,100)",
    "MIN(-5,Data!E1:E8)", "AVERAGE(Data!E1:E8,10)", "COUNTA(Data!A1:H8)", "COUNT(Data!E1:E8,\"x\",5)",
    "SUBTOTAL(9,Data!E1:E8)", "SUBTOTAL(109,Data!E1:E8)", "SUBTOTAL(3,Data!D1:D8)", "SUBTOTAL(103,Data!D1:D8)",
    "ROWS(Data!A:A)", "COLUMNS(Data!1:1)", "ROW(Data!A5:A9)", "COLUMN(Data!G3)", "SUM(Data!C:C)-SUM(Data!C1:C8)",
    "(Data!C1+Data!C2)*Data!E3^2", "-Data!E2^2", "2^-1", "-(2^2)", "5%%", "100*-50%",
    # chains and cross-sheet reads of other formulas
    "A1+A2", "SUM(A1:A10)", "A5*2+A6", "IF(A7,A8,A9)",
]

# Combinations that exercise errors and conversions through every binary operator.
OPERANDS = ["Data!A1", "Data!A3", "Data!A4", "Data!B1", "Data!B3", "Data!E2", "Data!G3", "\"2\""]
OPERATORS = ["+", "-", "*", "/", "^", "&", "=", "<"]


def main():
    out = sys.argv[1]
    wb = Workbook()
    data = wb.active
    data.title = "Data"
    for r, row in enumerate(DATA, start=1):
        for c, v in enumerate(row, start=1):
            if v == "#DIV/0!":
                data.cell(row=r, column=c, value="=1/0")
            elif v is not None:
                data.cell(row=r, column=c, value=v)
    # A nested SUBTOTAL in column H; row 4 hidden.
    data["H1"], data["H2"], data["H3"] = 1, 2, "=SUBTOTAL(9,H1:H2)"
    data["H4"] = "=SUBTOTAL(9,H1:H3)"
    data.row_dimensions[4].hidden = True
    wb.defined_names.append(DefinedName("Rate", attr_text="Data!$C$3"))
    wb.defined_names.append(DefinedName("Amounts", attr_text="Data!$E$1:$E$8"))

    formulas = wb.create_sheet("Formulas")
    texts = list(BASE)
    for a, op, b in itertools.product(OPERANDS, OPERATORS, OPERANDS[:4]):
        if not (op == "^" and a == b == "Data!A4"):
            texts.append(a + op + b)
    for r, text in enumerate(texts, start=1):
        formulas.cell(row=r, column=1, value="=" + text)
        formulas.cell(row=r, column=2, value=text)
    wb.save(out)
    print(len(texts), "formulas")


if __name__ == "__main__":
    main()
