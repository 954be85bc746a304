"""A report of N records from a pandas DataFrame through tarpan.report, against the same
report from the same data as CSV through the tarpan command (which reads the file itself).
Runs alternate; the figure to watch is the ratio of the medians (target: at most 1.2).

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python/bench_dataframe.py BUILD [N]
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pandas as pd

import tarpan

HERE = Path(__file__).resolve().parent


def records(n):
    rng = random.Random(7)
    regions = ["North", "South", "East", "West", "Central"]
    products = ["Espresso machine", "Grinder", "Tamper", "Cups (6)", "Descaler", "Milk frother"]
    return pd.DataFrame({
        "Region": [rng.choice(regions) for _ in range(n)],
        "Product": [rng.choice(products) for _ in range(n)],
        "Amount": [round(rng.uniform(5, 1500), 2) for _ in range(n)],
    })


def main():
    build = Path(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        os.environ["TARPAN_REGISTRY"] = str(folder / "registry")
        template = folder / "sales.xlsx"
        subprocess.run(["/usr/bin/python3", str(HERE.parents[1] / "examples/sales/make_template.py"), str(template)],
                       check=True)
        frame = records(n)
        csv = folder / "data.csv"
        frame.to_csv(csv, index=False)
        command = [str(build / "bin/tarpan"), "report", str(template), str(csv), "-o", str(folder / "cmd.xlsx"),
                   "--overwrite", "-q"]
        subprocess.run(command, check=True)  # registers the components once
        frame_times, command_times = [], []
        for _ in range(5):
            start = time.perf_counter()
            tarpan.report(template, frame, folder / "frame.xlsx", overwrite=True)
            frame_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run(command, check=True)
            command_times.append(time.perf_counter() - start)
        f, c = statistics.median(frame_times), statistics.median(command_times)
        print(f"{n} records: DataFrame {f:.3f} s, CSV command {c:.3f} s, ratio {f / c:.2f}")


if __name__ == "__main__":
    main()
