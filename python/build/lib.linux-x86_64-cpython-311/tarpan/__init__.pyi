from collections.abc import Callable, Iterable, Mapping, Sequence
from os import PathLike
from typing import Any, Union

_Path = Union[str, PathLike[str]]
_Data = Any  # a pandas DataFrame, a list of dicts, or rows whose first row holds the names
_Flags = Union[int, str, Iterable[Union[int, str]]]
_Files = Union[Sequence[str], Mapping[str, str]]

FLAGS: dict[str, int]
EMPTY: object

class ReportError(Exception):
    text: str
    number: int
    source: str
    def __init__(self, text: str, number: int = ..., source: str = ...) -> None: ...

class ReportCancelled(ReportError, KeyboardInterrupt): ...

def report(template: _Path, data: _Data, output: _Path, *, template_sheet: str | None = ...,
           report_sheet: str | None = ..., values: Mapping[str, Any] | None = ..., flags: _Flags = ...,
           overwrite: bool = ..., jobs: Mapping[str, Mapping[str, Any]] | None = ...,
           progress: Callable[[int], Any] | None = ..., pdf: _Path | None = ...) -> None: ...
def fields(template: _Path, sheet: str | None = ...) -> dict[str, int]: ...
def check(template: _Path, sheet: str | None = ...) -> dict[str, Any]: ...

class Gannet:
    Flags: int
    Creating: Callable[[int], Any] | None
    CreateNextReport: Callable[[str], Any] | None
    def __init__(self) -> None: ...
    def CreateReport(self, data: _Data, files: _Files, no_table: Mapping[str, Any] | None = ...) -> None: ...
    def Fields(self, files: _Files) -> dict[str, int]: ...
    def TemplateOpen(self, files: _Files) -> None: ...
    def CancelCreateReport(self) -> None: ...
