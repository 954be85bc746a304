"""The exceptions of tarpan."""


class ReportError(Exception):
    """A report failed: the engine's error number, its source and its text.

    number is the engine's (or the spreadsheet application's) error number, 0 for a failure of
    an input file; source names the operation, for example "Tarpan (v.4.0) - Create".

    >>> try:
    ...     tarpan.report("missing.xlsx", rows, "out.xlsx")
    ... except tarpan.ReportError as e:
    ...     print(e.number, e.source, e.text)
    """

    def __init__(self, text, number=0, source=""):
        super().__init__(text)
        self.text = text
        self.number = number
        self.source = source

    def __str__(self):
        where = f", source {self.source!r}" if self.source else ""
        return f"{self.text} (error {self.number}{where})"


class ReportCancelled(ReportError, KeyboardInterrupt):
    """The report was cancelled (error 10010): by the progress callback, CancelCreateReport or
    Ctrl-C. It is a KeyboardInterrupt too, so a Ctrl-C still ends a program that does not catch
    it."""
