"""en4.Pager against the command's pager (`en4 view`, which prints the lines
when not on a terminal) and `en4 text`: the same lines at every width,
searches, offsets, errors, and a reading thread that outlives nothing it
reads."""

import concurrent.futures
import errno
import gc
import os
import pathlib
import subprocess
import time

import pytest

import en4

EN4 = os.environ["EN4_EXE"]
EXAMPLES = pathlib.Path(os.environ["EN4_EXAMPLES"])
MAKE_DOCUMENTS = os.environ["EN4_MAKE_DOCUMENTS"]


def view(path, width, *options):
    """The lines `en4 view` prints at `width` columns, with its status and
    message."""
    run = subprocess.run([EN4, "view", "--fields", "placeholder", *options, str(path)], capture_output=True,
                         env={**os.environ, "COLUMNS": str(width)}, check=False)
    return run.returncode, run.stdout.decode().splitlines(), run.stderr.decode()


def all_lines(pager):
    assert pager.wait()
    return pager.lines()


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    """The examples, builder documents, a long one, a styled one and cut ones
    (damaged: their last record runs past the end)."""
    folder = tmp_path_factory.mktemp("documents")
    subprocess.run([MAKE_DOCUMENTS, "20", str(folder / "built")], check=True)
    subprocess.run([MAKE_DOCUMENTS, "long", str(folder / "long.en4")], check=True)
    subprocess.run([MAKE_DOCUMENTS, "styled", str(folder / "styled.en4")], check=True)
    found = {p.name: p for p in sorted(EXAMPLES.glob("*.en4"))}
    found.update({p.name: p for p in sorted((folder / "built").rglob("*.en4"))})
    for name in ("long.en4", "styled.en4"):
        found[name] = folder / name
    for name in ("letter.en4", "report.en4", "long.en4"):
        data = found[name].read_bytes()
        cut = folder / f"cut-{name}"
        cut.write_bytes(data[: len(data) * 2 // 3])
        found[cut.name] = cut
    return found


def test_the_documents_include_damaged_ones(documents):
    damaged = [name for name, path in documents.items() if en4.detect(path)[0] == "damaged"]
    assert "cut-letter.en4" in damaged and "cut-long.en4" in damaged


@pytest.mark.parametrize("width", [80, 60, 23])
def test_the_lines_are_those_en4_view_prints(documents, width):
    for name, path in documents.items():
        status, expected, _ = view(path, width)
        assert status == 0, name
        with en4.Pager(path, width, fields="placeholder") as pager:
            assert [line.text for line in all_lines(pager)] == expected, name
        with en4.Pager(memoryview(path.read_bytes()), width, fields="placeholder") as pager:
            assert [line.text for line in all_lines(pager)] == expected, name


def test_the_lines_hold_the_characters_of_en4_text(documents):
    for name in ("letter.en4", "fonts.en4", "styled.en4", "long.en4"):
        text = subprocess.run([EN4, "text", "--fields", "placeholder", str(documents[name])],
                              capture_output=True, check=True).stdout.decode()
        with en4.Pager(documents[name], 40, fields="placeholder") as pager:
            shown = "".join(line.text for line in all_lines(pager))
        assert "".join(shown.split()) == "".join(text.split()), name


def test_runs_carry_the_styles_and_make_up_the_text(documents):
    with en4.Pager(documents["styled.en4"]) as pager:
        first, second = all_lines(pager)
    assert first.runs == (
        ("plain ", frozenset()),
        ("bold", frozenset({"bold"})),
        (" ", frozenset()),
        ("under", frozenset({"underline"})),
        (" ", frozenset()),
        ("italic", frozenset({"italic"})),
        (" ", frozenset()),
        ("both", frozenset({"bold", "italic"})),
        (" ", frozenset()),
        ("up", frozenset({"superscript"})),
        (" end", frozenset()),
    )
    assert second.text == "box ─│┌ accents éèö ok"
    for path in documents.values():
        with en4.Pager(path) as pager:
            for line in all_lines(pager):
                assert "".join(text for text, _ in line.runs) == line.text
                assert all(text for text, _ in line.runs)
                assert all(a[1] != b[1] for a, b in zip(line.runs, line.runs[1:]))


@pytest.mark.parametrize("encoding", ["cp850", "iso-8859-1"])
def test_the_encoding_gives_the_characters_en4_view_shows(documents, encoding):
    path = documents["styled.en4"]
    status, expected, _ = view(path, 80, "--encoding", encoding)
    assert status == 0
    with en4.Pager(path, encoding=encoding, fields="placeholder") as pager:
        assert [line.text for line in all_lines(pager)] == expected
    assert expected[1].startswith("box \xc4\xb3\xda" if encoding == "iso-8859-1" else "box ─│┌")


@pytest.mark.parametrize("name", ["report.en4", "long.en4", "cut-long.en4"])
def test_find_gives_the_first_match_from_a_line_on_either_way(documents, name):
    with en4.Pager(documents[name], 50) as pager:
        texts = [line.text for line in all_lines(pager)]
        for needle in ("Paragraph 1", "the", "7 of", "e", "not in any line"):
            for start in (0, 1, len(texts) // 3, len(texts) - 1, len(texts) + 5):
                forward = next((n for n in range(start, len(texts)) if needle in texts[n]), None)
                back = next((n for n in range(min(start, len(texts) - 1), -1, -1) if needle in texts[n]), None)
                assert pager.find(needle, start) == forward, (needle, start)
                assert pager.find(needle, start, backward=True) == back, (needle, start)


def test_lines_from_anywhere_are_those_of_the_whole(documents):
    with en4.Pager(documents["long.en4"], 30) as pager:
        whole = all_lines(pager)
        for first, count in [(0, 1), (5, 3), (len(whole) // 2, 100), (len(whole) - 2, 10), (len(whole), 5)]:
            assert pager.lines(first, count) == whole[first:first + count]
        assert pager.lines(7) == whole[7:]
        assert pager.line_count == len(whole)


def test_a_new_width_lays_the_lines_out_again(documents):
    path = documents["long.en4"]
    with en4.Pager(path, 80, fields="placeholder") as pager:
        pager.lines(0, 10)
        for width in (25, 80, 1):
            pager.width = width
            assert pager.width == width
            assert [line.text for line in all_lines(pager)] == view(path, width)[1]
        with pytest.raises(ValueError, match="width"):
            pager.width = 0
        assert pager.width == 1


def test_line_at_offset_goes_forward_with_the_offset(documents):
    path = documents["long.en4"]
    size = path.stat().st_size
    with en4.Pager(path) as pager:
        total = len(all_lines(pager))
        at = [pager.line_at_offset(offset) for offset in range(0, size + 1, size // 20)]
        assert at[0] == 0
        assert at == sorted(at)
        assert at[len(at) // 2] > 0
        assert pager.line_at_offset(size * 10) == total - 1


def test_progress_tells_how_far_reading_has_come(documents):
    with en4.Pager(documents["long.en4"]) as pager:
        assert pager.wait(lines=100, timeout=60)
        assert pager.line_count >= 100
        assert pager.wait()
        progress = pager.progress()
        assert isinstance(progress, en4.Progress)
        assert progress.complete and pager.complete
        assert progress.error is None
        assert progress.lines == pager.line_count == len(pager.lines())
        assert 0 < progress.bytes <= documents["long.en4"].stat().st_size
        assert progress.index_bytes > 0
        # Nothing is left to wait for, whatever the timeout.
        for timeout in (0, 1e300, float("inf")):
            assert pager.wait(timeout=timeout)
            assert pager.wait(lines=10**9, timeout=timeout)


def test_a_wait_with_a_timeout_ends_when_the_time_runs_out(documents):
    with en4.Pager(documents["long.en4"].read_bytes()) as pager:
        start = time.monotonic()
        reached = pager.wait(timeout=0.05)
        elapsed = time.monotonic() - start
        if reached:
            assert pager.complete
        else:
            assert elapsed >= 0.05
        assert elapsed < 30
        assert pager.wait(timeout=60)
        assert pager.complete


@pytest.mark.parametrize("make,error,number,message", [
    (lambda d: d / "notes.txt", en4.NotADocument, None, "not an Enable Word Processor 4.x document"),
    (lambda d: d / "missing.en4", en4.FileError, errno.ENOENT, os.strerror(errno.ENOENT)),
    (lambda d: d, en4.FileError, errno.EISDIR, os.strerror(errno.EISDIR)),
], ids=["not a document", "missing", "folder"])
def test_an_input_that_cannot_be_paged_raises_as_en4_view_fails(tmp_path, make, error, number, message):
    (tmp_path / "notes.txt").write_text("plain notes, no document\n")
    path = make(tmp_path)
    status, _, err = view(path, 80)
    assert status == 1
    with pytest.raises(error) as raised:
        en4.Pager(path)
    assert err == f"en4: {raised.value}\n"
    assert raised.value.reason == message
    if number is not None:
        assert raised.value.errno == number


def test_a_read_error_raises_file_error_at_opening_and_stops_the_reading_later(failing_reads):
    status, err = failing_reads.en4(0, "view", "failing.en4")
    assert status == 1
    kind, number, message = failing_reads.python(0, "en4.Pager(PATH)")
    assert (kind, number) == ("FileError", errno.EIO)
    assert err == f"en4: {message}\n"
    # Opening reads some of the document; the reads fail once the file has
    # been read twice over, while the pager reads on.
    waited, progress = failing_reads.python(
        2 * failing_reads.size, "(lambda p: (p.wait(), p.progress()))(en4.Pager(PATH))")
    assert waited
    _, _, complete, error, _ = progress
    assert not complete
    assert error == f"cannot read: {os.strerror(errno.EIO)}"


@pytest.mark.parametrize("kwargs,message", [
    ({"width": 0}, "width"),
    ({"encoding": "no-such-code-page"}, "no-such-code-page"),
    ({"fields": "later"}, "fields"),
], ids=["width", "encoding", "fields"])
def test_bad_options_raise_value_error(kwargs, message):
    with pytest.raises(ValueError, match=message) as raised:
        en4.Pager(EXAMPLES / "letter.en4", **kwargs)
    assert not isinstance(raised.value, en4.Error)


def test_bad_arguments_of_the_methods_raise_value_error(documents):
    with en4.Pager(documents["letter.en4"]) as pager:
        for call in (lambda: pager.lines(-1), lambda: pager.lines(0, -1), lambda: pager.find(""),
                     lambda: pager.find("a", -1), lambda: pager.line_at_offset(-1),
                     lambda: pager.wait(timeout=-1), lambda: pager.wait(timeout=float("nan")),
                     lambda: pager.wait(lines=-1)):
            with pytest.raises(ValueError):
                call()


def test_a_closed_pager_lets_its_input_go_and_refuses_calls(documents):
    data = bytearray(documents["long.en4"].read_bytes())
    pager = en4.Pager(data)
    # The reading thread holds the bytes: they cannot change under it.
    with pytest.raises(BufferError):
        data.extend(b"more")
    pager.close()
    assert pager.closed
    data.extend(b"more")
    for call in (pager.progress, pager.wait, pager.lines, lambda: pager.find("x"),
                 lambda: pager.line_at_offset(0), lambda: pager.width, lambda: setattr(pager, "width", 9),
                 lambda: pager.line_count):
        with pytest.raises(ValueError, match="closed"):
            call()
    pager.close()  # again: nothing to do
    with en4.Pager(documents["letter.en4"]) as pager:
        assert not pager.closed
    assert pager.closed


def test_pagers_dropped_while_their_thread_reads_end_cleanly(documents):
    # Each pager goes, with the only reference to its bytes, while its thread
    # reads them; the thread must stop before the bytes are freed.
    for _ in range(20):
        pager = en4.Pager(bytes(documents["long.en4"].read_bytes()))
        pager.lines(0, 5)
        del pager
        gc.collect()
    with en4.Pager(documents["long.en4"]) as pager:
        assert len(all_lines(pager)) == 20000


def test_threads_sharing_a_pager_see_the_lines_one_thread_sees(documents):
    path = documents["long.en4"]
    with en4.Pager(path, 40) as alone:
        whole = all_lines(alone)
    pager = en4.Pager(path, 40)

    def ask(i):
        if i % 4 == 0:
            return pager.wait() and pager.progress().complete
        pager.wait(lines=(i * 37) % len(whole) + 5)
        first = (i * 37) % len(whole)
        got = pager.lines(first, 5)
        found = pager.find("Paragraph", first)
        return got == whole[first:first + 5] and found is not None and found >= first

    with concurrent.futures.ThreadPoolExecutor(8) as threads:
        assert all(threads.map(ask, range(200)))
        # A close while other threads still ask: each call either answers
        # or raises ValueError, none crashes.
        futures = [threads.submit(ask, i) for i in range(1, 100)]
        pager.close()
        for future in futures:
            try:
                future.result()
            except ValueError as e:
                assert "closed" in str(e)
