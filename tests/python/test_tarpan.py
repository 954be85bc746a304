"""The Python package: reports from DataFrames, lists of dicts and rows, checked against the
command's own report of the same data and read back with openpyxl.

Run by ctest with PYTHONPATH naming the build tree's python folder, TARPAN_BIN the command and
EXAMPLES the examples folder.
"""
import datetime as dt
import decimal
import os
import shutil
import signal
import subprocess
import threading
from pathlib import Path

import numpy as np
import openpyxl
import pandas as pd
import pytest

import tarpan

EXAMPLES = Path(os.environ.get("EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))
TARPAN = os.environ.get("TARPAN_BIN", "tarpan")
PYTHON = "/usr/bin/python3"


@pytest.fixture(autouse=True)
def registry(tmp_path, monkeypatch):
    monkeypatch.setenv("TARPAN_REGISTRY", str(tmp_path / "registry"))


def example_template(name, folder, sheet_edit=None):
    out = folder / f"{name}.xlsx"
    subprocess.run([PYTHON, str(EXAMPLES / name / "make_template.py"), str(out)], check=True)
    return out


def cells(path, sheet=None):
    book = openpyxl.load_workbook(path)
    ws = book[sheet] if sheet else book.active
    return [list(r) for r in ws.iter_rows(values_only=True)]


def one_level_template(folder, up=("Report", "#Title")):
    """A1.. the level-0 head, row 2 a record (#Kind, #Value), row 3 the foot; level column D."""
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "T"
    ws["A1"], ws["B1"], ws["D1"] = up[0], up[1], "level0"
    ws["A2"], ws["B2"], ws["D2"] = "#Kind", "#Value", "level1, \\level1"
    ws["A3"], ws["D3"] = "end", "\\level0"
    path = folder / "one.xlsx"
    book.save(path)
    return path


def test_a_dataframe_gives_the_commands_report_of_its_csv(tmp_path):
    template = example_template("sales", tmp_path)
    csv = EXAMPLES / "sales" / "sales.csv"
    by_command = tmp_path / "command.xlsx"
    subprocess.run([TARPAN, "report", template, csv, "-o", by_command, "--report-sheet", "Sales", "-q"],
                   check=True, env=os.environ)
    texts = pd.read_csv(csv, dtype=str, keep_default_na=False)
    by_frame = tmp_path / "frame.xlsx"
    tarpan.report(template, texts, by_frame, report_sheet="Sales")
    assert cells(by_frame, "Sales") == cells(by_command, "Sales")
    numbers = tmp_path / "numbers.xlsx"
    tarpan.report(template, pd.read_csv(csv), numbers, report_sheet="Sales")
    for got, want in zip(cells(numbers, "Sales"), cells(by_command, "Sales")):
        assert got == pytest.approx(want) if all(isinstance(v, (int, float)) for v in want if v) else got == want


class Opaque:
    def __str__(self):
        return "opaque thing"


TYPES = [
    ("int", 42, 42),
    ("big int", 2**40, float(2**40)),
    ("float", 2.5, 2.5),
    ("nan", float("nan"), None),
    ("decimal", decimal.Decimal("1234.5678"), 1234.5678),
    ("long decimal", decimal.Decimal("0.123456789"), 0.123456789),
    ("text", "Grüße, \"quoted\"", "Grüße, \"quoted\""),
    ("formula text", "=1+1", "=1+1"),
    ("true", True, True),
    ("none", None, None),
    ("datetime", dt.datetime(2026, 12, 18, 6, 30), dt.datetime(2026, 12, 18, 6, 30)),
    ("date", dt.date(1999, 12, 31), dt.datetime(1999, 12, 31)),
    ("pandas NA", pd.NA, None),
    ("pandas NaT", pd.NaT, None),
    ("timestamp", pd.Timestamp("2024-02-29 12:00"), dt.datetime(2024, 2, 29, 12)),
    ("numpy int", np.int64(7), 7),
    ("numpy float", np.float32(0.5), 0.5),
    ("numpy bool", np.bool_(False), False),
    ("other", Opaque(), "opaque thing"),
]


def test_every_type_reaches_the_cell(tmp_path):
    template = one_level_template(tmp_path)
    rows = [["Kind", "Value"]] + [["kind " + kind, value] for kind, value, _ in TYPES]
    out = tmp_path / "types.xlsx"
    tarpan.report(template, rows, out)
    written = {r[0]: r[1] for r in cells(out)[1:-1]}
    for kind, _, want in TYPES:
        got = written["kind " + kind]
        if isinstance(want, float):
            assert got == pytest.approx(want, rel=1e-12), kind
        else:
            assert got == want, kind


def test_numpy_columns_of_a_frame_keep_their_types(tmp_path):
    template = one_level_template(tmp_path)
    frame = pd.DataFrame({
        "Kind": ["a", "b", "c"],
        "Value": pd.to_datetime(["2026-01-02", None, "2026-03-04 05:06"]),
    })
    out = tmp_path / "dates.xlsx"
    tarpan.report(template, frame, out)
    assert [r[1] for r in cells(out)[1:-1]] == [dt.datetime(2026, 1, 2), None, dt.datetime(2026, 3, 4, 5, 6)]
    for column, want in [([1.5, np.nan, 3.0], [1.5, None, 3]), ([1, 2, 3], [1, 2, 3]),
                         ([True, False, True], [True, False, True]),
                         (pd.array([1, None, 3], dtype="Int64"), [1, None, 3])]:
        frame = pd.DataFrame({"Kind": ["a", "b", "c"], "Value": column})
        tarpan.report(template, frame, out, overwrite=True)
        assert [r[1] for r in cells(out)[1:-1]] == want


def test_records_as_dicts_and_values_and_flags(tmp_path):
    template = one_level_template(tmp_path)
    out = tmp_path / "dicts.xlsx"
    records = [{"Kind": "x", "Value": 1}, {"Kind": "y"}, {"Value": 3, "Kind": "z"}]
    tarpan.report(template, records, out, values={"Title": "December"}, flags=["InsertRows", 32])
    assert [r[:2] for r in cells(out)] == [["Report", "December"], ["x", 1], ["y", None], ["z", 3], ["end", None]]
    with pytest.raises(ValueError, match="unknown flag"):
        tarpan.report(template, records, out, flags=["NoSuchFlag"])
    with pytest.raises(ValueError, match="row 3 has 1 values"):
        tarpan.report(template, [["Kind", "Value"], ["a", 1], ["b"]], out)


def test_progress_reaches_100_and_false_cancels_leaving_output_as_it_was(tmp_path):
    template = one_level_template(tmp_path)
    rows = [["Kind", "Value"]] + [[f"k{i}", i] for i in range(2000)]
    seen = []
    out = tmp_path / "progress.xlsx"
    tarpan.report(template, rows, out, progress=seen.append)
    assert seen[-1] == 100 and seen == sorted(seen)
    before = out.read_bytes()
    with pytest.raises(tarpan.ReportCancelled) as cancelled:
        tarpan.report(template, rows, out, progress=lambda percent: percent < 30)
    assert cancelled.value.number == 10010
    assert out.read_bytes() == before
    assert not [p for p in tmp_path.iterdir() if ".tarpan-" in p.name]


def test_keyboard_interrupt_cancels(tmp_path):
    template = one_level_template(tmp_path)
    rows = [["Kind", "Value"]] + [[f"k{i}", i] for i in range(20000)]
    out = tmp_path / "interrupted.xlsx"

    def interrupt_once(percent, sent=[]):
        if not sent:
            sent.append(percent)
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt) as interrupted:
        tarpan.report(template, rows, out, progress=interrupt_once)
    assert isinstance(interrupted.value, tarpan.ReportCancelled)
    assert not out.exists()
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler, "Python's handler is back"

    def raise_interrupt(percent):
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        tarpan.report(template, rows, out, progress=raise_interrupt)
    assert not out.exists()


def test_report_error_carries_number_source_and_text(tmp_path):
    broken = openpyxl.Workbook()
    broken.active["A1"] = "no level column here"
    path = tmp_path / "broken.xlsx"
    broken.save(path)
    with pytest.raises(tarpan.ReportError) as error:
        tarpan.report(path, [["A"], [1]], tmp_path / "out.xlsx")
    assert error.value.number == 10002
    assert "Tarpan" in error.value.source
    assert error.value.text
    with pytest.raises(tarpan.ReportError) as check_error:
        tarpan.check(path)
    assert check_error.value.number == 10002
    assert not (tmp_path / "out.xlsx").exists()


def test_fields_and_check_describe_the_template(tmp_path):
    template = example_template("sales", tmp_path)
    assert tarpan.fields(template) == {"Region": 1, "Product": 2, "Amount": 2}
    description = tarpan.check(template)
    assert description["level_column"] == "D"
    assert [lv["level"] for lv in description["levels"]] == [0, 1, 2]
    assert description["levels"][1]["key"] == "Region, ascending"


def test_chained_jobs_with_data_as_objects(tmp_path):
    template = example_template("chained", tmp_path)
    summary = pd.read_csv(EXAMPLES / "chained" / "summary.csv", dtype=str)
    jobs = {
        "North": {"template_sheet": "Region", "data": pd.read_csv(EXAMPLES / "chained" / "north.csv", dtype=str),
                  "values": {"Title": "North"}},
        "south": {"template_sheet": "Region", "data": [{"Product": "Milk frother", "Amount": 89.9}],
                  "values": {"Title": "South"}},
    }
    out = tmp_path / "chained.xlsx"
    tarpan.report(template, summary, out, template_sheet="Summary", report_sheet="Regions", jobs=jobs)
    text = [c for row in cells(out, "Regions") for c in row if c is not None]
    assert "North" in text and "South" in text and "Milk frother" in text
    assert "West" in text  # the summary's own row; West has no job entry and is skipped


def test_two_threads_run_reports_at_once(tmp_path):
    template = example_template("sales", tmp_path)
    frame = pd.read_csv(EXAMPLES / "sales" / "sales.csv", dtype=str)
    big = pd.concat([frame] * 500, ignore_index=True)
    errors, outs = [], [tmp_path / f"thread{i}.xlsx" for i in range(2)]

    def run(out):
        try:
            tarpan.report(template, big, out, report_sheet="Sales")
        except Exception as e:  # noqa: BLE001 - handed to the main thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(o,)) for o in outs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert cells(outs[0], "Sales") == cells(outs[1], "Sales")


def test_gannet_as_the_component(tmp_path):
    template = one_level_template(tmp_path)
    g = tarpan.Gannet()
    g.Flags = ["ReportSave"]
    assert g.Flags == tarpan.FLAGS["ReportSave"]
    seen = []
    g.Creating = seen.append
    out = tmp_path / "gannet.xlsx"
    g.CreateReport([["Kind", "Value"], ["a", 1]], ("R", str(out), "T", str(template)), {"Title": "t"})
    assert seen[-1] == 100
    assert cells(out, "R")[1][:2] == ["a", 1]
    assert g.Fields(("", "", "T", str(template))) == {"Title": 0, "Kind": 1, "Value": 1}


@pytest.mark.skipif(not (shutil.which("soffice") and shutil.which("pdftotext")),
                    reason="PDF output needs LibreOffice and poppler-utils (scripts/install-deps --pdf)")
def test_pdf_output_alone_and_beside_the_workbook(tmp_path):
    template = example_template("sales", tmp_path)
    frame = pd.read_csv(EXAMPLES / "sales" / "sales.csv", dtype=str)
    alone = tmp_path / "sales.pdf"
    tarpan.report(template, frame, alone)
    assert alone.read_bytes().startswith(b"%PDF-")
    assert not list(tmp_path.glob(".*tarpan*")), "no work file stays behind"
    text = subprocess.run(["pdftotext", str(alone), "-"], capture_output=True, text=True, check=True).stdout
    assert "Grand total" in text
    beside, workbook = tmp_path / "beside.pdf", tmp_path / "beside.xlsx"
    tarpan.report(template, frame, workbook, pdf=beside)
    assert workbook.exists() and beside.read_bytes().startswith(b"%PDF-")
    with pytest.raises(ValueError, match="pdf="):
        tarpan.report(template, frame, alone, pdf=beside)


def test_a_gannet_without_handlers_runs_and_refuses_other_threads(tmp_path):
    template = one_level_template(tmp_path)
    g = tarpan.Gannet()
    g.Flags = ["ReportSave"]
    out = tmp_path / "plain.xlsx"
    g.CreateReport([["Kind", "Value"], ["a", 1]], ("R", str(out), "T", str(template)))
    assert cells(out, "R")[1][:2] == ["a", 1]
    failures = []

    def from_another_thread():
        try:
            g.CreateReport([["Kind", "Value"], ["b", 2]], ("R", str(tmp_path / "other.xlsx"), "T", str(template)))
        except tarpan.ReportError as e:
            failures.append(e)

    thread = threading.Thread(target=from_another_thread)
    thread.start()
    thread.join()
    assert len(failures) == 1 and "another thread" in failures[0].text
    assert not (tmp_path / "other.xlsx").exists()


VALUE_EDGES = [
    ("int beyond a double", 10**400, str(10**400)),
    ("largest uint64", np.uint64(2**64 - 1), float(2**64 - 1)),
]


def test_values_at_the_edges_of_their_types(tmp_path):
    template = one_level_template(tmp_path)
    out = tmp_path / "edges.xlsx"
    rows = [["Kind", "Value"]] + [[kind, value] for kind, value, _ in VALUE_EDGES]
    tarpan.report(template, rows, out)
    written = {r[0]: r[1] for r in cells(out)[1:-1]}
    for kind, _, want in VALUE_EDGES:
        assert written[kind] == (want if isinstance(want, str) else pytest.approx(want, rel=1e-14)), kind
    frame = pd.DataFrame({"Kind": ["u"], "Value": np.array([2**64 - 1], dtype=np.uint64)})
    tarpan.report(template, frame, out, overwrite=True)
    assert cells(out)[1][1] == pytest.approx(float(2**64 - 1), rel=1e-14)
    with pytest.raises(UnicodeEncodeError):
        tarpan.report(template, [["Kind", "Value"], ["lone surrogate \udcff", 1]], out, overwrite=True)


@pytest.mark.parametrize("data, message", [
    ("Kind,Value", "a str"),
    ({"Kind": ["a"], "Value": [1]}, "a dict of columns"),
    (pd.DataFrame([["a", 1]], columns=pd.MultiIndex.from_tuples([("x", "Kind"), ("x", "Value")])),
     "MultiIndex"),
])
def test_data_of_a_shape_the_package_does_not_take_is_refused(tmp_path, data, message):
    template = one_level_template(tmp_path)
    out = tmp_path / "refused.xlsx"
    with pytest.raises((TypeError, ValueError), match=message):
        tarpan.report(template, data, out)
    assert not out.exists()


def test_a_report_cannot_be_started_from_its_own_progress_handler(tmp_path):
    template = one_level_template(tmp_path)
    rows = [["Kind", "Value"]] + [[f"k{i}", i] for i in range(2000)]
    g = tarpan.Gannet()
    g.Flags = ["ReportSave"]
    refused = []

    def start_another(percent):
        if not refused:
            try:
                g.CreateReport(rows[:3], ("R", str(tmp_path / "inner.xlsx"), "T", str(template)))
            except tarpan.ReportError as e:
                refused.append(e)

    g.Creating = start_another
    out = tmp_path / "outer.xlsx"
    g.CreateReport(rows, ("R", str(out), "T", str(template)))
    assert refused and "CreateNextReport" in refused[0].text
    assert len(cells(out, "R")) == len(rows) + 1
