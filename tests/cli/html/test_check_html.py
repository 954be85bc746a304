"""`tarpan check --html` in a real browser: headless Chromium renders each page, and the
screenshot shows the bands, the field cells by kind and the red outline of a broken template
at the cells they belong to. The pages parse as HTML5 without an error, make no network
request, and show hostile template texts as text.

Run by ctest (label browser) with TARPAN_BIN and EXAMPLES; `scripts/install-deps --browser`
installs Chromium and html5lib.
"""
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import html5lib
import openpyxl
import pytest

TARPAN = os.environ.get("TARPAN_BIN", "tarpan")
EXAMPLES = Path(os.environ.get("EXAMPLES", Path(__file__).resolve().parents[3] / "examples"))
PYTHON = "/usr/bin/python3"
HEADER_HEIGHT, LABEL_WIDTH = 20, 110  # the grid's header row and label columns, in pixels
BAND_TINT = ["#dcebff", "#ddf5e3", "#fff1cc"]
KIND = {"field": "#ffe066", "key": "#ff9f43", "total": "#7bd389", "total of totals": "#2e9e5b",
        "counter": "#b892ff", "mark": "#c8c8c8", "keys": "#9ad0f5", "flags": "#f5b99a"}
ERROR = "#e00000"


@pytest.fixture
def env(tmp_path):
    e = dict(os.environ)
    e["TARPAN_REGISTRY"] = str(tmp_path / "registry")
    return e


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        if path := shutil.which(name):
            return path
    pytest.skip("no Chromium on PATH")


def check_html(env, template, page, *extra):
    return subprocess.run([TARPAN, "check", str(template), "--html", str(page), *extra], env=env,
                          capture_output=True, text=True, timeout=120)


def screenshot(page, folder, width=1000, height=700):
    """The page as Chromium shows it, and the URLs its network log saw."""
    png, netlog = folder / (page.stem + ".png"), folder / (page.stem + ".netlog.json")
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             f"--user-data-dir={folder / 'chromium-profile'}", f"--window-size={width},{height}",
             f"--log-net-log={netlog}", f"--screenshot={png}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    subprocess.run([chromium(), *flags, page.as_uri()], capture_output=True, timeout=120, check=True)
    return png, requested_urls(netlog)


def requested_urls(netlog):
    """The URLs of requests a page made: Chromium's own background requests (updates, time,
    accounts) have the priority IDLE; a page's loads have another one."""
    text = netlog.read_text(errors="replace").rstrip().rstrip(",")
    if not text.endswith("}"):
        text += "]}"
    events = json.loads(text).get("events", [])
    return sorted({e["params"]["url"] for e in events
                   if isinstance(e.get("params"), dict) and "url" in e["params"]
                   and e["params"].get("priority", "IDLE") != "IDLE"})


def pixels(png):
    """A PNG as rows of (r, g, b): decoded with zlib, as Chromium writes it (8-bit RGB/RGBA)."""
    import struct
    import zlib
    data = png.read_bytes()
    at, chunks, width, height, kind = 8, [], 0, 0, 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8
        elif tag == b"IDAT":
            chunks.append(body)
        at += 12 + length
    raw, step = zlib.decompress(b"".join(chunks)), {2: 3, 6: 4}[kind]
    stride, rows, previous = width * step, [], bytearray(width * step)
    for y in range(height):
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        f = raw[y * (stride + 1)]
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if f == 1:
                line[i] = (line[i] + left) & 255
            elif f == 2:
                line[i] = (line[i] + up) & 255
            elif f == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif f == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return rows


def geometry(page):
    html = page.read_text()
    columns = [int(w) for w in re.findall(r'<col style="width:(\d+)px">', html)][2:]
    rows = [int(h) for h in re.findall(r'<tr style="height:(\d+)px"><th>\d', html)]
    return columns, rows


def centre(page, cell):
    col = openpyxl.utils.column_index_from_string(re.match(r"[A-Z]+", cell).group())
    row = int(re.search(r"\d+", cell).group())
    columns, rows = geometry(page)
    x = LABEL_WIDTH + sum(columns[:col - 1]) + columns[col - 1] // 2
    y = HEADER_HEIGHT + sum(rows[:row - 1]) + rows[row - 1] // 2
    return x, y


def colour(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def cell_background(image, page, cell):
    """The commonest colour of the cell's top strip, above its bottom-aligned text."""
    x, y = centre(page, cell)
    columns, rows = geometry(page)
    col = openpyxl.utils.column_index_from_string(re.match(r"[A-Z]+", cell).group())
    half_width, top = columns[col - 1] // 2, y - rows[int(re.search(r"\d+", cell).group()) - 1] // 2
    strip = [image[top + dy][x + dx] for dy in (2, 3) for dx in range(-half_width + 3, half_width - 3)]
    return max(set(strip), key=strip.count)


def plain_template(path):
    """Three levels without fills, a chained-report keys cell and a page break."""
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Plain"
    cells = {"A1": "Report", "E1": "level0", "A2": "#Region, asc", "E2": "level1", "A3": "$counter",
             "B3": "#Product", "C3": "#Amount", "E3": "level2, \\level2", "A4": "Total", "C4": "#Amount,sum",
             "E4": "\\level1", "A5": "All", "C5": "#Amount,sum,sum", "E5": "\\level0", "E6": "North, South"}
    for ref, value in cells.items():
        ws[ref] = value
    ws.row_breaks.append(openpyxl.worksheet.pagebreak.Break(id=3))
    book.save(path)
    return path


def test_bands_and_field_kinds_are_drawn_at_their_cells(tmp_path, env):
    template = plain_template(tmp_path / "plain.xlsx")
    page = tmp_path / "plain.html"
    run = check_html(env, template, page)
    assert run.returncode == 0, run.stderr
    png, urls = screenshot(page, tmp_path)
    image = pixels(png)
    expected = {"D1": BAND_TINT[0], "D2": BAND_TINT[1], "D3": BAND_TINT[2], "D4": BAND_TINT[1],
                "A2": KIND["key"], "B3": KIND["field"], "A3": KIND["counter"], "C4": KIND["total"],
                "C5": KIND["total of totals"], "E1": KIND["mark"], "E6": KIND["keys"]}
    for cell, want in expected.items():
        got = cell_background(image, page, cell)
        assert near(got, colour(want)), f"{cell}: {got} is not {want}"
    assert all(u.startswith(("file:", "data:", "about:")) for u in urls), urls
    # The same check sees the loads of a page that does make requests.
    probe = tmp_path / "probe.html"
    probe.write_text('<!DOCTYPE html><img src="http://127.0.0.1:9/tarpan-probe.png">')
    _, probe_urls = screenshot(probe, tmp_path)
    assert "http://127.0.0.1:9/tarpan-probe.png" in probe_urls


def test_a_broken_template_outlines_the_cells_in_red_and_exits_1(tmp_path, env):
    book = openpyxl.Workbook()
    ws = book.active
    ws["A1"], ws["B1"] = "Title", "level0"
    ws["A2"], ws["B2"] = "#Name", "level1"  # level 1 never ends, level 0 neither
    template = tmp_path / "broken.xlsx"
    book.save(template)
    page = tmp_path / "broken.html"
    run = check_html(env, template, page)
    assert run.returncode == 1
    html = page.read_text()
    cells = re.search(r"cells: ([A-Z]+\d+(?::[A-Z]+\d+)?)", html)
    assert cells, "the page names the cells"
    assert re.search(r"Error 1000[23]", html)
    first = cells.group(1).split(":")[0]
    png, _ = screenshot(page, tmp_path)
    image = pixels(png)
    x, y = centre(page, first)
    columns, rows = geometry(page)
    col = openpyxl.utils.column_index_from_string(re.match(r"[A-Z]+", first).group())
    left = LABEL_WIDTH + sum(columns[:col - 1])
    edge = [image[y][left + dx] for dx in range(0, 4)]
    assert any(near(p, colour(ERROR), 40) for p in edge), edge


@pytest.mark.parametrize("example,sheet", [("sales", None), ("invoice", None), ("chained", "Summary"),
                                           ("chained", "Region")])
def test_example_pages_are_valid_html5(tmp_path, env, example, sheet):
    template = tmp_path / f"{example}.xlsx"
    subprocess.run([PYTHON, str(EXAMPLES / example / "make_template.py"), str(template)], check=True)
    page = tmp_path / f"{example}.html"
    run = check_html(env, template, page, *(["--template-sheet", sheet] if sheet else []))
    assert run.returncode == 0, run.stderr
    parser = html5lib.HTMLParser(strict=True)
    parser.parse(page.read_bytes())  # raises on the first parse error
    assert "<script" not in page.read_text().lower()
    assert not re.search(r"(src|href)\s*=|url\(|@import", page.read_text())


HOSTILE = ["<script>alert(1)</script>", "\"onmouseover=\"alert(2)", "'><img src=x onerror=alert(3)>",
           "&amp; &lt;b&gt;", "a\x01b\x7fc"]


def test_hostile_template_texts_are_shown_as_text(tmp_path, env):
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "<b>sheet"
    ws["C1"] = "level0"
    for i, text in enumerate(HOSTILE, start=1):
        ws.cell(row=i, column=1, value=text.replace("\x01", "").replace("\x7f", "") if i < 5 else "ab c")
    ws["A5"] = "x\u2028y"
    ws["B2"] = "noncharacters \ufdd0\U0010ffff and a C1 control \x85"  # not allowed in HTML text
    ws["B1"] = "#" + HOSTILE[0]
    ws["C2"] = "\\level0"
    template = tmp_path / "hostile.xlsx"
    book.save(template)
    page = tmp_path / "hostile.html"
    run = check_html(env, template, page)
    html = page.read_text()
    html5lib.HTMLParser(strict=True).parse(html)
    document = html5lib.parse(html, namespaceHTMLElements=False)
    assert not document.findall(".//script") and not document.findall(".//img")
    assert not [e for e in document.iter() if any(a.startswith("on") for a in e.attrib)]
    texts = "".join(document.itertext())
    for text in HOSTILE[:4]:
        assert text in texts
    assert run.returncode in (0, 1)


# (cell, fill colour as the file gives it, the background the page draws)
FILLS = [
    ("A1", {"indexed": 10}, "#ff0000"),
    ("A2", {"indexed": 44}, "#99ccff"),
    ("A3", {"indexed": 63}, "#333333"),
    ("A4", {"theme": 4}, "#4472c4"),
    ("A5", {"rgb": "FF70AD47"}, "#70ad47"),
]


def test_indexed_theme_and_rgb_fills_are_drawn_in_their_colours(tmp_path, env):
    from openpyxl.styles import PatternFill
    from openpyxl.styles.colors import Color
    book = openpyxl.Workbook()
    ws = book.active
    ws["C1"], ws["C6"] = "level0", "\\level0"
    for cell, colour, _ in FILLS:
        ws[cell] = "filled"
        ws[cell].fill = PatternFill("solid", fgColor=Color(**colour))
    template = tmp_path / "fills.xlsx"
    book.save(template)
    page = tmp_path / "fills.html"
    run = check_html(env, template, page)
    assert run.returncode == 0, run.stderr
    document = html5lib.parse(page.read_text(), namespaceHTMLElements=False)
    styles = {td.get("title", "").split(" ")[0]: td.get("style", "") for td in document.iter("td")}
    for cell, _, want in FILLS:
        assert f"background:{want};" in styles[cell], (cell, styles[cell])
