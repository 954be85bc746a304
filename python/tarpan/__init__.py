"""tarpan: spreadsheet reports from templates and tables.

A report author marks up an ordinary worksheet (a level column, field cells such as
"#Amount,sum", counters); tarpan groups and sorts the records and writes the report workbook.

>>> import pandas, tarpan
>>> sales = pandas.read_csv("sales.csv")
>>> tarpan.report("sales.xlsx", sales, "report.xlsx", report_sheet="Sales")

Data is a pandas DataFrame, a list of dicts (names in the order they first appear) or a
sequence of rows whose first row holds the names. Values map to the engine's types: int, float,
Decimal, str, bool, None (Null), datetime, date and time (dates), pandas NA/NaT (Null) and numpy
scalars; anything else is written as its str().
"""
import collections.abc

from . import _tarpan
from ._errors import ReportCancelled, ReportError
from ._values import EMPTY

__all__ = ["report", "fields", "check", "Gannet", "ReportError", "ReportCancelled", "FLAGS"]

#: The engine's flags by name (without the ploverFlag prefix), for the flags argument.
FLAGS = dict(_tarpan.flag_names())

_REPORT_SAVE = FLAGS["ReportSave"]


def _flags(flags):
    if isinstance(flags, (int, str)):
        flags = [flags]
    value = 0
    for f in flags:
        if isinstance(f, bool) or not isinstance(f, (int, str)):
            raise TypeError(f"a flag is a name or a number, not {f!r}")
        if isinstance(f, str):
            value |= _tarpan.flag_value(f)
        elif 0 <= f <= 0x7FFFFFFF:
            value |= f
        else:
            raise ValueError(f"{f} is not a flag set")
    return value


def _is_dataframe(data):
    return hasattr(data, "columns") and hasattr(data, "iloc") and hasattr(data, "dtypes")


def _frame_column(series):
    kind = series.dtype.kind
    if kind in "fiub" and type(series.dtype).__module__.startswith("numpy"):
        return series.to_numpy()
    if kind == "M" and getattr(series.dtype, "tz", None) is None:
        return series.to_numpy(dtype="datetime64[ns]")
    return series.astype(object).tolist()


def _table(data):
    """(names, columns) of a table given as a DataFrame, a list of dicts or rows."""
    if _is_dataframe(data):
        if getattr(data.columns, "nlevels", 1) > 1:
            raise ValueError("the frame's columns are a MultiIndex: give them one name each first, "
                             "for example frame.columns = ['_'.join(c) for c in frame.columns]")
        names = [str(c) for c in data.columns]
        return names, [_frame_column(data.iloc[:, i]) for i in range(len(names))]
    if isinstance(data, (str, bytes)):
        raise TypeError(f"the data is a table, not a {type(data).__name__}")
    if isinstance(data, collections.abc.Mapping):
        raise TypeError("the data is a table, not a dict of columns: pass pandas.DataFrame(data) "
                        "or a list of dicts")
    rows = list(data)
    if not rows:
        raise ValueError("the data is empty: it needs at least the names")
    if all(isinstance(r, dict) for r in rows):
        names = list(dict.fromkeys(str(k) for r in rows for k in r))
        if not names:
            raise ValueError("the records have no members (no names)")
        keyed = [{str(k): v for k, v in r.items()} for r in rows]
        return names, [[r.get(n, EMPTY) for r in keyed] for n in names]
    if any(isinstance(r, dict) for r in rows):
        raise ValueError("the data mixes records (dicts) with rows")
    names = [str(n) for n in rows[0]]
    for i, r in enumerate(rows[1:], start=2):
        if len(r) != len(names):
            raise ValueError(f"row {i} has {len(r)} values where the names row has {len(names)}")
    return names, [list(c) for c in zip(*rows[1:])] if len(rows) > 1 else [[] for _ in names]


def _values(values):
    if values is None:
        return []
    if not isinstance(values, dict):
        raise TypeError("values is a dict of names and values")
    return [(str(k), v) for k, v in values.items()]


def _files(template, template_sheet=None, report_sheet=None):
    import os
    return _tarpan.Files(report_sheet or "", "", template_sheet or "", os.path.abspath(os.fspath(template)))


def report(template, data, output, *, template_sheet=None, report_sheet=None, values=None, flags=(),
           overwrite=False, jobs=None, progress=None, pdf=None):
    """Writes the report of `data` on the template into the workbook `output` (.xlsx), or, for
    an output ending in .pdf, the PDF of the report sheet alone; pdf= writes that PDF as well as
    the workbook. PDF output needs LibreOffice (Debian's libreoffice-calc-nogui).

    The report is written beside OUTPUT and renamed over it at the end: when the run fails or is
    cancelled, OUTPUT is as it was. Without overwrite an existing OUTPUT keeps its other sheets.

    values: a dict of the values outside the table. flags: names (as in FLAGS) or numbers;
    ReportSave is always set. jobs: chained reports, {key: {"data": ..., "template": path,
    "template_sheet": name, "values": {...}}}, run when the template lists the key.
    progress: called with the percent; returning False cancels (ReportCancelled).

    >>> tarpan.report("invoice.xlsx", [{"Item": "Tamper", "Amount": 29.9}], "invoice.xlsx",
    ...               values={"Customer": "Bolt & Nut"}, flags=["PageBreaks"])
    """
    import os
    output = os.path.abspath(os.fspath(output))
    if not output.lower().endswith((".xlsx", ".pdf")):
        raise ValueError(f"output must be an .xlsx or a .pdf file: {output}")
    if pdf is not None:
        pdf = os.path.abspath(os.fspath(pdf))
        if output.lower().endswith(".pdf") or not pdf.lower().endswith(".pdf"):
            raise ValueError("pdf= names a .pdf file beside an .xlsx output")
    names, columns = _table(data)
    run_values = _values(values)
    engine = _tarpan.Engine()
    engine.flags = _flags(flags) | _REPORT_SAVE
    engine.creating = progress
    engine.create_next_report = _chained(engine, jobs or {}, template)
    engine.report_into(output, overwrite, names, columns, _files(template, template_sheet, report_sheet),
                       run_values, pdf or "")


def _chained(engine, jobs, main_template):
    def run(key):
        entry = jobs.get(key)
        if entry is None:
            lowered = {str(k).lower(): v for k, v in jobs.items()}
            entry = lowered.get(key.lower())
        if entry is None:
            return
        unknown = set(entry) - {"data", "template", "template_sheet", "values"}
        if unknown or "data" not in entry:
            raise ValueError(f"job {key!r}: needs 'data' and takes only template, template_sheet, values"
                             + (f" (not {', '.join(sorted(unknown))})" if unknown else ""))
        names, columns = _table(entry["data"])
        files = _files(entry.get("template", main_template), entry.get("template_sheet"))
        engine.create_report(names, columns, files, _values(entry.get("values")))
    return run


def fields(template, sheet=None):
    """The template's field names, each with the lowest level it occurs on.

    >>> tarpan.fields("sales.xlsx")
    {'Region': 1, 'Product': 2, 'Amount': 1}
    """
    return dict(_tarpan.Engine().fields(_files(template, sheet)))


def check(template, sheet=None):
    """What the engine reads from a template: its level column, levels with their bands, fields,
    totals, counters and key, the chained-report keys and the flags. A malformed template raises
    ReportError, whose text names the cells concerned.

    >>> tarpan.check("sales.xlsx")["levels"][1]["key"]
    'Region, ascending'
    """
    return _parse_description(_tarpan.Engine().describe(_files(template, sheet)))


def _parse_description(text):
    result = {"levels": []}
    level = None
    for line in text.splitlines():
        if not line.strip():
            continue
        name, _, value = line.strip().partition(": ")
        if line.startswith("Level ") and not line.startswith("Level column"):
            number, _, bands = line[len("Level "):].partition(": ")
            up, _, down = bands.partition(", down band rows ")
            level = {"level": int(number), "up_rows": up.replace("up band rows ", ""), "down_rows": down}
            result["levels"].append(level)
        elif line.startswith("  ") and level is not None:
            level[name.replace(" ", "_").replace("(", "").replace(")", "").replace(",", "")] = value
        else:
            level = None
            result[name.lower().replace(" ", "_")] = value
    return result


class Gannet:
    """The report component itself, for programs that drive it step by step.

    Members as the component has them: Flags, CreateReport, Fields, TemplateOpen and
    CancelCreateReport; the events Creating (called with the percent; returning False cancels)
    and CreateNextReport (called with a key; may call CreateReport to chain a report). A Gannet
    belongs to the thread that made it.

    >>> g = tarpan.Gannet()
    >>> g.Flags = tarpan.FLAGS["ReportSave"]
    >>> g.CreateReport(rows, ("Report", "/tmp/out.xlsx", "", "/tmp/sales.xlsx"))
    """

    def __init__(self):
        self._engine = _tarpan.Engine()
        self._creating = None
        self._next = None

    @property
    def Flags(self):
        return self._engine.flags

    @Flags.setter
    def Flags(self, value):
        self._engine.flags = _flags(value)

    @property
    def Creating(self):
        return self._creating

    @Creating.setter
    def Creating(self, handler):
        self._creating = handler
        self._engine.creating = handler

    @property
    def CreateNextReport(self):
        return self._next

    @CreateNextReport.setter
    def CreateNextReport(self, handler):
        self._next = handler
        self._engine.create_next_report = handler

    @staticmethod
    def _files(files):
        import os
        if isinstance(files, dict):
            files = (files.get("report_sheet", ""), files.get("report_workbook", ""),
                     files.get("template_sheet", ""), files.get("template_workbook", ""))
        report_sheet, report_workbook, template_sheet, template_workbook = (str(f or "") for f in files)
        absolute = (lambda p: os.path.abspath(p) if p else "")
        return _tarpan.Files(report_sheet, absolute(report_workbook), template_sheet, absolute(template_workbook))

    def CreateReport(self, data, files, no_table=None):
        """Runs one report: data as for report(); files the four names (report sheet, report
        workbook, template sheet, template workbook) as a tuple or a dict; no_table a dict."""
        names, columns = _table(data)
        self._engine.create_report(names, columns, self._files(files), _values(no_table))

    def Fields(self, files):
        return dict(self._engine.fields(self._files(files)))

    def TemplateOpen(self, files):
        self._engine.template_open(self._files(files))

    def CancelCreateReport(self):
        self._engine.cancel_create_report()
