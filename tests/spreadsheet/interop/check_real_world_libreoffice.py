#!/usr/bin/python3
"""Interop check: workbooks written the way other programs write them (prefixed and Strict
namespaces, rich text after plain text, UTF-16 parts), loaded and saved by our writer, then
opened by LibreOffice Calc (headless) and converted to CSV: a user sees the same texts and
number formats as in the originals.

    check_real_world_libreoffice.py RESAVE FIXTURES_DIR
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = {
    # file: {(row, column): text as LibreOffice shows it}
    "prefixed.xlsx": {(1, 1): "Plain", (1, 2): "1.500", (2, 1): "Bold and plain"},
    "strict.xlsx": {(1, 1): "Strict text", (1, 2): "42", (1, 3): "84"},
    "texts.xlsx": {(1, 1): "tvalrval1rval2", (1, 2): "_X0000_", (1, 3): "_x0041_", (1, 6): "inline rich"},
    "lenient.xlsx": {(1, 1): "7", (1, 5): "utf-16 \u00e9t\u00e9"},
}


def main():
    resave, fixtures = sys.argv[1], sys.argv[2]
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if not office:
        print("LibreOffice is not installed")
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        saved = os.path.join(tmp, "saved")
        os.makedirs(saved)
        subprocess.run([resave, saved] + [os.path.join(fixtures, f) for f in EXPECTED], check=True)
        profile = "file://" + os.path.join(tmp, "profile")
        for name, cells in EXPECTED.items():
            subprocess.run([office, "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                            "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", tmp,
                            os.path.join(saved, name)], check=True, capture_output=True, timeout=240)
            path = os.path.join(tmp, name.replace(".xlsx", ".csv"))
            if not os.path.exists(path):
                failures.append(f"{name}: LibreOffice could not open it")
                continue
            with open(path, encoding="utf-8") as f:
                rows = list(csv.reader(f))
            for (r, c), want in cells.items():
                got = rows[r - 1][c - 1] if r <= len(rows) and c <= len(rows[r - 1]) else None
                if got != want:
                    failures.append(f"{name} R{r}C{c}: {got!r}, expected {want!r}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
