"""Enable Word Processor 4.x documents: identify and convert them."""

import os
from typing import Any, Iterator, Literal, Union, overload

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
    encoding: str = ...,
    fields: Literal["now", "placeholder"] = ...,
    paragraphs: bool = ...,
) -> str: ...
@overload
def convert(
    data_or_path: Input,
    to: Literal["odt", "epub"],
    *,
    encoding: str = ...,
    fields: Literal["now", "placeholder"] = ...,
    paragraphs: bool = ...,
) -> bytes: ...
def events(data_or_path: Input) -> Iterator[dict[str, Any]]:
    """The filter's output calls, one dict per call, as en4 json gives them."""

def filter_path() -> str:
    """The path of the filter library the module loaded."""
