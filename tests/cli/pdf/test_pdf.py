"""PDF output of `tarpan report`, end to end: the built command, real LibreOffice, and poppler's
pdfinfo, pdftotext and pdftoppm reading what it wrote.

Run by ctest (label pdf) with TARPAN_BIN naming the command and EXAMPLES the examples folder;
`scripts/install-deps --pdf` installs LibreOffice and poppler-utils.
"""
import csv
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import openpyxl
import pytest

TARPAN = os.environ.get("TARPAN_BIN", "tarpan")
EXAMPLES = Path(os.environ.get("EXAMPLES", Path(__file__).resolve().parents[3] / "examples"))
PYTHON = "/usr/bin/python3"


@pytest.fixture
def env(tmp_path):
    e = dict(os.environ)
    e["TARPAN_REGISTRY"] = str(tmp_path / "registry")
    e.pop("TARPAN_SOFFICE", None)
    e.pop("TARPAN_PDF_TIMEOUT", None)
    return e


def tarpan(env, *args, **kw):
    return subprocess.run([TARPAN, *map(str, args)], env=env, capture_output=True, text=True,
                          timeout=kw.pop("timeout", 300), **kw)


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
    width, _, height = fields["Page size"].split()[:3]
    return int(fields["Pages"]), float(width), float(height)


def pdf_text(pdf, page=None):
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", "-layout", *pages, str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout


def make_template(script, folder):
    out = folder / (script.parent.name + "-template.xlsx")
    subprocess.run([PYTHON, str(script), str(out)], check=True)
    return out


@pytest.fixture
def invoice(tmp_path, env):
    template = make_template(EXAMPLES / "invoice" / "make_template.py", tmp_path)
    args = [template, EXAMPLES / "invoice" / "lines.csv", "--values", EXAMPLES / "invoice" / "head.json",
            "--flag", "PageBreaks", "-q"]
    return args


def invoice_orders():
    with open(EXAMPLES / "invoice" / "lines.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    orders = {}
    for r in rows:
        orders[r["Order"]] = orders.get(r["Order"], 0) + float(r["Qty"]) * float(r["Price"])
    return orders


def test_invoice_pdf_has_a_page_per_order_with_its_total(tmp_path, env, invoice):
    pdf = tmp_path / "invoice.pdf"
    run = tarpan(env, "report", *invoice[:2], "-o", pdf, *invoice[2:])
    assert run.returncode == 0, run.stderr
    orders = invoice_orders()
    pages, width, height = pdf_pages(pdf)
    # A page per order (its page break ends it), and the invoice total after the last one.
    assert pages == len(orders) + 1
    assert height > width
    for page, (order, total) in enumerate(sorted(orders.items()), start=1):
        text = pdf_text(pdf, page)
        assert order in text
        assert f"{total:,.2f}" in text
    assert f"{sum(orders.values()):,.2f}" in pdf_text(pdf, pages)
    assert not list(tmp_path.glob(".*tarpan*")), "no work file stays behind"
    assert not (tmp_path / "invoice.xlsx").exists(), "a PDF alone keeps no workbook"


def test_pdf_beside_the_workbook_shows_the_report_sheet_only(tmp_path, env, invoice):
    out = tmp_path / "invoice.xlsx"
    book = openpyxl.Workbook()
    book.active.title = "Notes"
    book.active["A1"] = "PRIVATE NOTES OF THE USER"
    book.save(out)
    pdf = tmp_path / "invoice.pdf"
    run = tarpan(env, "report", *invoice[:2], "-o", out, "--pdf", pdf, "--report-sheet", "Invoice",
                 *invoice[2:])
    assert run.returncode == 0, run.stderr
    assert sorted(openpyxl.load_workbook(out).sheetnames) == ["Invoice", "Notes"]
    text = pdf_text(pdf)
    assert "INVOICE" in text
    assert "PRIVATE NOTES" not in text


def test_the_pdf_shows_the_report_sheet_only_when_the_run_quit_the_application(tmp_path, env, invoice):
    out = tmp_path / "invoice.xlsx"
    book = openpyxl.Workbook()
    book.active.title = "Notes"
    book.active["A1"] = "PRIVATE NOTES OF THE USER"
    book.save(out)
    pdf = tmp_path / "invoice.pdf"
    run = tarpan(env, "report", *invoice[:2], "-o", out, "--pdf", pdf, "--report-sheet", "Invoice",
                 "--flag", "ExcelQuitOnComplete", "--flag", "ReportSave", *invoice[2:])
    assert run.returncode == 0, run.stderr
    assert sorted(openpyxl.load_workbook(out).sheetnames) == ["Invoice", "Notes"]
    text = pdf_text(pdf)
    assert "INVOICE" in text
    assert "PRIVATE NOTES" not in text


def test_landscape_template_gives_landscape_pages(tmp_path, env):
    template = make_template(EXAMPLES / "sales" / "make_template.py", tmp_path)
    book = openpyxl.load_workbook(template)
    book.active.page_setup.orientation = "landscape"
    book.active.page_setup.paperSize = book.active.PAPERSIZE_A4
    book.save(template)
    pdf = tmp_path / "sales.pdf"
    run = tarpan(env, "report", template, EXAMPLES / "sales" / "sales.csv", "-o", pdf, "-q")
    assert run.returncode == 0, run.stderr
    pages, width, height = pdf_pages(pdf)
    assert pages >= 1 and width > height


def test_collapsed_groups_stay_hidden_and_the_page_is_not_blank(tmp_path, env):
    template = make_template(EXAMPLES / "sales" / "make_template.py", tmp_path)
    pdf = tmp_path / "sales.pdf"
    run = tarpan(env, "report", template, EXAMPLES / "sales" / "sales.csv", "-o", pdf, "-q")
    assert run.returncode == 0, run.stderr
    with open(EXAMPLES / "sales" / "sales.csv", newline="") as f:
        sales = list(csv.DictReader(f))
    text = pdf_text(pdf)
    assert "Grand total" in text
    for region in {s["Region"] for s in sales}:
        assert region in text
    for product in {s["Product"] for s in sales}:
        assert product not in text, "records of a collapsed group are not printed"
    subprocess.run(["pdftoppm", "-r", "40", "-gray", "-f", "1", "-l", "1", str(pdf), str(tmp_path / "page")],
                   check=True)
    (image,) = tmp_path.glob("page*.pgm")
    assert dark_pixels(image) > 50


def dark_pixels(pgm):
    data = pgm.read_bytes()
    header, fields = 0, []
    while len(fields) < 4:  # P5, width, height, maximum
        end = data.index(b"\n", header)
        fields += [f for f in data[header:end].split() if not f.startswith(b"#")]
        header = end + 1
    return sum(1 for value in data[header:] if value < 128)


def fake_office(folder, body):
    script = folder / "fake-soffice"
    script.write_text("#!/bin/sh\n" + body + "\n")
    script.chmod(0o755)
    return script


FAILING_OFFICES = [
    ("killed", "kill -9 $$", None),
    ("fails", "echo 'conversion failed' >&2; exit 3", None),
    ("writes nothing", "exit 0", None),
    ("hangs", "sleep 60", "1"),
    ("writes a cut-off PDF",
     'while [ $# -gt 0 ]; do [ "$1" = --outdir ] && out="$2"; shift; done; '
     "printf '%%PDF-1.4 cut off' > \"$out/report.pdf\"", None),
]


@pytest.mark.parametrize("name,body,timeout", FAILING_OFFICES, ids=[c[0] for c in FAILING_OFFICES])
def test_failing_conversion_leaves_no_file_and_the_old_pdf_intact(tmp_path, env, invoice, name, body,
                                                                  timeout):
    pdf = tmp_path / "invoice.pdf"
    pdf.write_bytes(b"%PDF-1.4 an older report\n")
    out = tmp_path / "invoice.xlsx"
    env["TARPAN_SOFFICE"] = str(fake_office(tmp_path, body))
    if timeout:
        env["TARPAN_PDF_TIMEOUT"] = timeout
    started = time.monotonic()
    run = tarpan(env, "report", *invoice[:2], "-o", out, "--pdf", pdf, *invoice[2:])
    assert run.returncode == 1
    assert "PDF" in run.stderr
    assert pdf.read_bytes() == b"%PDF-1.4 an older report\n"
    assert not out.exists(), "a run whose PDF failed writes no workbook either"
    assert not list(tmp_path.glob(".*tarpan*"))
    assert time.monotonic() - started < 30


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_ctrl_c_or_a_stop_during_the_conversion_cancels(tmp_path, env, invoice, stop):
    pdf = tmp_path / "invoice.pdf"
    env["TARPAN_SOFFICE"] = str(fake_office(tmp_path, f"echo $$ > {tmp_path}/started; exec sleep 60"))
    proc = subprocess.Popen([TARPAN, "report", *map(str, invoice[:2]), "-o", str(pdf), *map(str, invoice[2:])],
                            env=env, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not (tmp_path / "started").exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.1)
    proc.send_signal(stop)
    _, err = proc.communicate(timeout=30)
    assert proc.returncode == 1
    assert "error 10010" in err
    assert not pdf.exists()
    assert not list(tmp_path.glob(".*tarpan*"))
    office = int((tmp_path / "started").read_text())
    with pytest.raises(ProcessLookupError):  # the conversion's process group was stopped
        os.kill(office, 0)


def test_a_pdf_target_that_is_a_folder_stops_the_run_before_anything_is_written(tmp_path, env, invoice):
    (tmp_path / "invoice.pdf").mkdir()
    out = tmp_path / "invoice.xlsx"
    run = tarpan(env, "report", *invoice[:2], "-o", out, "--pdf", tmp_path / "invoice.pdf", *invoice[2:])
    assert run.returncode == 1
    assert "is a folder" in run.stderr
    assert not out.exists(), "the workbook is not written when its PDF cannot be"
    assert not list(tmp_path.glob(".*tarpan*"))


def test_without_libreoffice_the_error_names_the_package(tmp_path, env, invoice):
    env["PATH"] = str(tmp_path)
    pdf = tmp_path / "invoice.pdf"
    run = tarpan(env, "report", *invoice[:2], "-o", pdf, *invoice[2:])
    assert run.returncode == 1
    assert "libreoffice-calc-nogui" in run.stderr
    assert not pdf.exists()


@pytest.mark.parametrize("args,message", [
    (["-o", "report.txt"], "OUTPUT must be"),
    (["-o", "r.xlsx", "--pdf", "r.txt"], "--pdf must name"),
    (["-o", "r.pdf", "--pdf", "s.pdf"], "--pdf goes with"),
])
def test_usage_errors(tmp_path, env, invoice, args, message):
    run = tarpan(env, "report", *invoice[:2], *args, cwd=tmp_path)
    assert run.returncode == 2
    assert message in run.stderr


def test_the_guides_page_break_example_puts_each_region_on_a_page_of_its_own(tmp_path, env):
    sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "docs" / "guide"))
    import make_guide
    template, data, pdf = tmp_path / "breaks.xlsx", tmp_path / "sales.csv", tmp_path / "breaks.pdf"
    make_guide.make_template(make_guide.page_breaks, template)
    make_guide.write_csv(make_guide.SALES, data)
    run = tarpan(env, "report", template, data, "--template-sheet", "Report", "--flag", "PageBreaks",
                 "-o", pdf, "-q")
    assert run.returncode == 0, run.stderr
    pages = [pdf_text(pdf, page) for page in range(1, pdf_pages(pdf)[0] + 1)]
    regions = {"North": "Tamper", "South": "Grinder", "West": "Descaler"}
    for region, product in regions.items():
        (page,) = [p for p in pages if region in p]
        assert product in page and "Region total" in page
        assert not [other for other in regions if other != region and other in page], page


def test_the_conversion_works_in_any_temporary_folder(tmp_path, env, invoice):
    odd = tmp_path / "tmp ü 'q'%20"
    odd.mkdir()
    env["TMPDIR"] = str(odd)
    pdf = tmp_path / "invoice.pdf"
    run = tarpan(env, "report", *invoice[:2], "-o", pdf, *invoice[2:])
    assert run.returncode == 0, run.stderr
    assert pdf_pages(pdf)[0] >= 1
    assert not list(odd.iterdir()), "the scratch folder is removed"
    env["TMPDIR"] = str(tmp_path / "no such folder")
    run = tarpan(env, "report", *invoice[:2], "-o", pdf, *invoice[2:])
    assert run.returncode == 1, run.stderr
    assert "no such folder" in run.stderr


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-v"]))
