"""Enable Word Processor 4.x documents: identify, convert and page through them."""

import os
from types import TracebackType
from typing import Any, Iterator, Literal, NamedTuple, Optional, Union, overload

__version__: str

# A document in memory, or the path of one.
Input = Union[bytes, bytearray, memoryview, str, os.PathLike[str], os.PathLike[bytes]]

class Error(Exception):
    """A document could not be read or converted; str() is en4's message."""

    reason: str
    filename: str | None
    def __init__(self, reason: str, filename: str | None = ...) -> None: ...

class NotADocument(Error, ValueError):
    """The input is not an Enable Word Processor 4.x document."""

class FileError(Error, OSError):
    """The input file could not be opened or read."""

    def __init__(self, errno: int, reason: str, filename: str) -> None: ...

def identify(data_or_path: Input) -> bool:
    """True for an Enable Word Processor 4.x document, damaged ones included."""

def detect(data_or_path: Input) -> tuple[Literal["document", "damaged", "not-a-document"], str]:
    """What the input is, in the words of en4's manifest, and the reason."""

@overload
def convert(
    data_or_path: Input,
    to: Literal["text", "html", "rtf", "trace", "json", "info"] = ...,
    *,
    encoding: str | None = ...,
    fields: Literal["now", "placeholder"] | None = ...,
    paragraphs: bool = ...,
) -> str: ...
@overload
def convert(
    data_or_path: Input,
    to: Literal["odt", "epub"],
    *,
    encoding: str | None = ...,
    fields: Literal["now", "placeholder"] | None = ...,
    paragraphs: bool = ...,
) -> bytes: ...
def events(data_or_path: Input) -> Iterator[dict[str, Any]]:
    """The filter's output calls, one dict per call, as en4 json gives them."""

def filter_path() -> str:
    """The path of the filter library the module loaded."""

Style = Literal["bold", "italic", "underline", "superscript", "strikethrough"]

class Line(NamedTuple):
    """One screen line: its text, a character a column, and its runs of one style each."""

    text: str
    runs: tuple[tuple[str, frozenset[Style]], ...]

class Progress(NamedTuple):
    """How far a Pager has read."""

    lines: int
    bytes: int
    complete: bool
    error: Optional[str]
    index_bytes: int

class Pager:
    """A document as screen lines of `width` columns, read on a thread of its own."""

    def __init__(
        self,
        data_or_path: Input,
        width: int = ...,
        *,
        encoding: str = ...,
        fields: Literal["now", "placeholder"] = ...,
    ) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> Pager: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> None: ...
    width: int
    @property
    def line_count(self) -> int: ...
    @property
    def complete(self) -> bool: ...
    def progress(self) -> Progress: ...
    def wait(self, lines: int | None = ..., timeout: float | None = ...) -> bool: ...
    def lines(self, first: int = ..., count: int | None = ...) -> list[Line]: ...
    def line_at_offset(self, offset: int) -> int | None: ...
    def find(self, text: str, start: int = ..., *, backward: bool = ...) -> int | None: ...
