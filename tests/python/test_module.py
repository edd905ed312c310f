"""The Python module en4 against the en4 command: the same outputs, the same
messages, every kind of input, events, and threads."""

import ast
import concurrent.futures
import errno
import json
import os
import pathlib
import subprocess
import time

import pytest

import en4

EN4 = os.environ["EN4_EXE"]
EXAMPLES = pathlib.Path(os.environ["EN4_EXAMPLES"])
DOCUMENTS = sorted(EXAMPLES.glob("*.en4"))
MAKE_DOCUMENTS = os.environ["EN4_MAKE_DOCUMENTS"]


def command(*args, stdin=None):
    run = subprocess.run([EN4, *args], input=stdin, capture_output=True, check=False)
    return run.returncode, run.stdout, run.stderr.decode()


# (format as en4.convert names it, keyword arguments, the command's arguments)
FORMATS = [
    ("text", {"fields": "placeholder"}, ["text", "--fields", "placeholder"]),
    ("text", {"fields": "placeholder", "encoding": "cp850"}, ["text", "--fields", "placeholder", "--encoding", "cp850"]),
    ("html", {"fields": "placeholder"}, ["html", "--fields", "placeholder"]),
    ("rtf", {"fields": "placeholder"}, ["rtf", "--fields", "placeholder"]),
    ("trace", {}, ["trace"]),
    ("json", {}, ["json"]),
    ("json", {"paragraphs": True, "fields": "placeholder"}, ["json", "--paragraphs", "--fields", "placeholder"]),
    ("info", {}, ["info"]),
]


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda p: p.name)
@pytest.mark.parametrize("to,kwargs,args", FORMATS, ids=lambda v: str(v))
def test_a_path_converts_as_the_command_converts_the_file(document, to, kwargs, args):
    status, out, _ = command(*args, str(document))
    assert status == 0
    assert en4.convert(document, to, **kwargs) == out.decode()


@pytest.mark.parametrize("to,kwargs,args", FORMATS, ids=lambda v: str(v))
def test_bytes_convert_as_the_command_converts_standard_input(to, kwargs, args):
    data = (EXAMPLES / "report.en4").read_bytes()
    status, out, _ = command(*args, "-", stdin=data)
    assert status == 0
    assert en4.convert(data, to, **kwargs) == out.decode()


class FsPath:
    """An os.PathLike that is not a pathlib path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


LETTER = EXAMPLES / "letter.en4"
INPUTS = {
    "bytes": lambda: LETTER.read_bytes(),
    "bytearray": lambda: bytearray(LETTER.read_bytes()),
    "memoryview": lambda: memoryview(LETTER.read_bytes()),
    "a slice of a memoryview": lambda: memoryview(b"xx" + LETTER.read_bytes())[2:],
    "str": lambda: str(LETTER),
    "pathlib.Path": lambda: LETTER,
    "os.PathLike of bytes": lambda: FsPath(os.fsencode(LETTER)),
}


@pytest.mark.parametrize("kind", INPUTS)
def test_every_kind_of_input_gives_the_same_text(kind):
    expected = (pathlib.Path(os.environ["EN4_EXPECTED"]) / "letter.txt").read_text()
    data = INPUTS[kind]()
    assert en4.identify(data)
    assert en4.convert(data, fields="placeholder") == expected
    assert [e["type"] for e in en4.events(data)][-1] == "SoBreak"


@pytest.mark.parametrize("to", ["odt", "epub"])
def test_packages_are_bytes_of_a_zip_whose_first_entry_is_the_stored_mimetype(to):
    package = en4.convert(LETTER, to)
    assert isinstance(package, bytes)
    assert package[:4] == b"PK\x03\x04"
    assert package[30:38] == b"mimetype"


@pytest.fixture(scope="module")
def long_document(tmp_path_factory):
    path = tmp_path_factory.mktemp("long") / "long.en4"
    subprocess.run([MAKE_DOCUMENTS, "long", str(path)], check=True)
    return path


@pytest.mark.parametrize("name", ["fonts.en4", "long"])
def test_events_are_the_json_lines_of_the_command_without_the_format_line(name, long_document):
    path = long_document if name == "long" else EXAMPLES / name
    status, out, _ = command("json", str(path))
    assert status == 0
    lines = out.decode().splitlines()
    assert json.loads(lines[0])["type"] == "format"
    assert list(en4.events(path)) == [json.loads(line) for line in lines[1:]]


def test_an_iterator_dropped_half_read_ends_its_reading(long_document):
    # Its thread waits with a block of calls for the iterator; dropping the
    # iterator must end the reading rather than wait for ever.
    for _ in range(3):
        events = en4.events(long_document)
        assert [next(events)["type"] for _ in range(2)] == ["SoSectionType", "SoMargins"]
        del events
    assert sum(1 for _ in en4.events(long_document)) > 20000


def not_a_document(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("plain notes, no document\n")
    return path


def missing(tmp_path):
    return tmp_path / "missing.en4"


# (what the input is, the exception, its other base, errno)
PATH_ERRORS = [
    (not_a_document, en4.NotADocument, ValueError, None),
    (missing, en4.FileError, OSError, errno.ENOENT),
]


@pytest.mark.parametrize("make,error,base,number", PATH_ERRORS, ids=lambda v: getattr(v, "__name__", str(v)))
@pytest.mark.parametrize("call", [lambda p: en4.convert(p), lambda p: en4.events(p)], ids=["convert", "events"])
def test_a_bad_path_raises_with_the_message_of_the_command(tmp_path, make, error, base, number, call):
    path = make(tmp_path)
    status, _, err = command("text", str(path))
    assert status == 1
    with pytest.raises(error) as raised:
        call(path)
    assert isinstance(raised.value, base)
    assert isinstance(raised.value, en4.Error)
    assert f"en4: {raised.value}\n" == err
    assert raised.value.filename == str(path)
    assert err.endswith(f": {raised.value.reason}\n")
    if number is not None:
        assert raised.value.errno == number


# Calls over a document whose reads fail (EIO), with the en4 command that
# fails alike (None: none reads as much), and where a part-way failure comes,
# in sizes of the file read before it: past the judging of the file for the
# conversions, inside it for the others.
READ_ERROR_CALLS = [
    ("en4.convert(PATH)", ["text"], 1.1),
    ("en4.convert(PATH, 'odt')", ["odt"], 1.1),
    ("list(en4.events(PATH))", ["json"], 1.1),
    ("en4.convert(PATH, 'info')", ["info"], 0.5),
    ("en4.detect(PATH)", None, 0.5),
    ("en4.identify(PATH)", None, 0.5),
]


@pytest.mark.parametrize("call,args,part_way", READ_ERROR_CALLS, ids=lambda v: str(v))
@pytest.mark.parametrize("at_once", [True, False], ids=["at once", "part-way"])
def test_a_read_error_raises_file_error_with_its_errno(failing_reads, call, args, part_way, at_once):
    after = 0 if at_once else int(failing_reads.size * part_way)
    kind, number, message = failing_reads.python(after, call)
    assert (kind, number) == ("FileError", errno.EIO)
    assert message.startswith("failing.en4: ") and message.endswith(os.strerror(errno.EIO))
    if args is not None:
        status, err = failing_reads.en4(after, *args, "failing.en4")
        assert status == 1
        assert err == f"en4: {message}\n"


@pytest.mark.parametrize("data", [b"", b"plain text, no document", bytes(11)[:10]], ids=["empty", "text", "short"])
def test_bytes_that_are_no_document_raise_not_a_document(data):
    _, _, err = command("text", "-", stdin=data)
    with pytest.raises(en4.NotADocument) as raised:
        en4.convert(data)
    assert err == f"en4: standard input: {raised.value}\n"
    assert raised.value.filename is None
    assert not en4.identify(data)
    with pytest.raises(en4.NotADocument):
        en4.events(data)


@pytest.mark.parametrize(
    "call", [en4.identify, en4.convert, en4.events], ids=["identify", "convert", "events"]
)
def test_a_folder_is_a_file_error(tmp_path, call):
    with pytest.raises(en4.FileError) as raised:
        call(tmp_path)
    assert raised.value.errno == errno.EISDIR
    assert str(raised.value) == f"{tmp_path}: {os.strerror(errno.EISDIR)}"


def test_identify_and_detect_tell_documents_damaged_ones_and_anything_else_apart(tmp_path):
    data = LETTER.read_bytes()
    cut = tmp_path / "cut.en4"
    cut.write_bytes(data[: len(data) // 2])
    _, info, _ = command("info", str(cut))
    kind, reason = en4.detect(cut)
    assert kind == "damaged"
    assert f"verdict: damaged: {reason}" in info.decode().splitlines()
    assert en4.identify(cut)
    assert en4.detect(data) == ("document", "")
    assert en4.identify(data)
    assert en4.detect(not_a_document(tmp_path))[0] == "not-a-document"
    assert not en4.identify(not_a_document(tmp_path))
    for call in (en4.identify, en4.detect):
        with pytest.raises(en4.FileError):
            call(missing(tmp_path))


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda: en4.convert(LETTER, "pdf"), ValueError),
        (lambda: en4.convert(LETTER, encoding="no-such-code-page"), ValueError),
        (lambda: en4.convert(LETTER, fields="later"), ValueError),
        (lambda: en4.convert(LETTER, "text", paragraphs=True), ValueError),
        (lambda: en4.convert(42), TypeError),
        (lambda: en4.identify(None), TypeError),
        (lambda: en4.events(3.5), TypeError),
    ],
    ids=["format", "encoding", "fields", "paragraphs", "convert int", "identify None", "events float"],
)
def test_bad_arguments_raise_before_anything_is_read(call, error):
    with pytest.raises(error) as raised:
        call()
    assert not isinstance(raised.value, en4.Error)


@pytest.mark.parametrize("to,option,value", [
    ("trace", "encoding", "cp850"),
    ("trace", "fields", "placeholder"),
    ("info", "encoding", "cp437"),
    ("json", "encoding", "cp437"),
    ("json", "fields", "now"),
])
def test_an_option_the_format_does_not_take_is_refused_as_the_command_refuses_it(to, option, value):
    status, _, err = command(to, f"--{option}", value, str(LETTER))
    assert status == 2
    assert f"--{option}" in err
    with pytest.raises(ValueError, match=f"^{option} ") as raised:
        en4.convert(LETTER, to, **{option: value})
    assert not isinstance(raised.value, en4.Error)
    # Where the format takes it, it is taken.
    assert en4.convert(LETTER, "json", paragraphs=True, **{option: value}) == command(
        "json", "--paragraphs", f"--{option}", value, str(LETTER))[1].decode()


@pytest.fixture
def styled(tmp_path):
    path = tmp_path / "styled.en4"
    subprocess.run([MAKE_DOCUMENTS, "styled", str(path)], check=True)
    return path


@pytest.mark.parametrize("encoding", ["cp437", "iso-8859-1"])
@pytest.mark.parametrize("to", ["text", "html"])
def test_characters_of_every_width_convert_as_the_command_converts_them(styled, to, encoding):
    # cp437 gives box drawing characters beyond Latin-1, ISO-8859-1 accented
    # ones within it: Python keeps the two kinds of str differently.
    status, out, _ = command(to, "--fields", "placeholder", "--encoding", encoding, str(styled))
    assert status == 0
    assert max(out.decode()) > "\x7f"
    assert en4.convert(styled, to, encoding=encoding, fields="placeholder") == out.decode()
    _, piped, _ = command(to, "--fields", "placeholder", "--encoding", encoding, "-", stdin=styled.read_bytes())
    assert en4.convert(styled.read_bytes(), to, encoding=encoding, fields="placeholder") == piped.decode()


def command_at(when, *args):
    run = subprocess.run([EN4, *args], capture_output=True, check=False,
                         env={**os.environ, "SOURCE_DATE_EPOCH": when})
    return run.returncode, run.stdout, run.stderr.decode()


@pytest.fixture
def away_from_utc(monkeypatch):
    """This process in a time zone five hours behind UTC, for one test."""
    monkeypatch.setenv("TZ", "EST5")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


@pytest.mark.parametrize("to", ["text", "html", "odt", "epub"])
def test_source_date_epoch_gives_the_moment_in_utc_as_the_command_gives_it(monkeypatch, away_from_utc, to):
    # The command shows the moment in UTC whatever the time zone; so must the
    # module, without changing the time zone of the process it runs in.
    for when, date in (("1700000000", "2023-11-14"), ("0", "1970-01-01"), ("-60", "1969-12-31")):
        status, out, _ = command_at(when, to, str(LETTER))
        assert status == 0
        monkeypatch.setenv("SOURCE_DATE_EPOCH", when)
        got = en4.convert(LETTER, to)
        assert (got if isinstance(got, bytes) else got.encode()) == out, when
        if to == "text":
            assert date in got
    assert time.localtime(0).tm_hour == 19


@pytest.mark.parametrize("value,reason", [
    ("soon", "not a whole number of seconds since 1970-01-01 00:00 UTC"),
    ("1.5", "not a whole number of seconds since 1970-01-01 00:00 UTC"),
    ("253402300800", "out of range (the years 0 to 9999)"),
])
def test_a_malformed_source_date_epoch_is_refused_where_the_time_is_shown(monkeypatch, value, reason):
    status, _, err = command_at(value, "html", str(LETTER))
    assert status == 2
    monkeypatch.setenv("SOURCE_DATE_EPOCH", value)
    with pytest.raises(ValueError) as raised:
        en4.convert(LETTER, "html")
    assert str(raised.value) == f"SOURCE_DATE_EPOCH={value}: {reason}"
    assert f"en4: {raised.value}\n" in err
    # Placeholders and the formats without fields do not look at it.
    assert en4.convert(LETTER, "text", fields="placeholder")
    assert en4.convert(LETTER, "trace")


def test_the_message_of_an_unknown_encoding_is_the_commands():
    _, _, err = command("text", "--encoding", "no-such-code-page", str(LETTER))
    with pytest.raises(ValueError) as raised:
        en4.convert(LETTER, encoding="no-such-code-page")
    assert f": {raised.value}\n" in err


def test_threads_converting_at_once_give_what_one_thread_gives(tmp_path):
    subprocess.run([MAKE_DOCUMENTS, "200", str(tmp_path)], check=True)
    inputs = sorted(p for p in tmp_path.rglob("doc-*.en4"))
    datas = [p.read_bytes() for p in inputs]

    def each(data):
        return en4.convert(data, "html", fields="placeholder"), list(en4.events(data))

    alone = [each(d) for d in datas]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert list(pool.map(each, datas)) == alone


def test_the_stubs_beside_the_module_name_its_public_names():
    stubs = pathlib.Path(en4.__file__).with_name("en4.pyi")
    tree = ast.parse(stubs.read_text())
    declared = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(en4) if not name.startswith("_")}
    assert declared == public

