"""examples/dask_convert.py on a LocalCluster of 4 worker processes against
`en4 text -o ... --manifest` over the same 1,000 builder documents: the same
outputs byte for byte, and the same manifest records (order and seconds
aside)."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

EN4 = os.environ["EN4_EXE"]
SCRIPT = os.environ["EN4_DASK_SCRIPT"]


def command_has_manifest():
    return "--manifest" in subprocess.run([EN4, "text", "--help"], capture_output=True, text=True).stdout


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    work = tmp_path_factory.mktemp("dask")
    subprocess.run([os.environ["EN4_MAKE_DOCUMENTS"], "1000", str(work / "docs")], check=True)
    manifest = ["--manifest", "en4.jsonl"] if command_has_manifest() else []
    en4 = subprocess.run([EN4, "text", "-q", "--fields", "placeholder", "-o", "out-en4", *manifest, "docs"],
                         cwd=work, capture_output=True, text=True)
    dask = subprocess.run([sys.executable, SCRIPT, "--workers", "4", "--batch", "40", "--fields", "placeholder",
                           "--manifest", "dask.jsonl", "-o", "out-dask", "docs"],
                          cwd=work, capture_output=True, text=True, timeout=240)
    # No input fails: damaged documents convert, and files found in a folder
    # that are no documents are only noted.
    assert dask.returncode == 0, dask.stderr
    assert en4.returncode in (0, 1), en4.stderr
    return work


def files(folder):
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def test_the_outputs_are_the_commands_byte_for_byte(runs):
    made = files(runs / "out-dask")
    assert len(made) > 900
    assert made == files(runs / "out-en4")


def records(path):
    lines = [json.loads(line) for line in path.read_text().splitlines()]
    for record in lines:
        record.pop("seconds", None)
    return lines[0], sorted(lines[1:], key=lambda r: r["input"])


@pytest.mark.skipif(not command_has_manifest(), reason="en4 has no --manifest yet")
def test_the_manifest_holds_the_records_of_the_commands(runs):
    first, dask = records(runs / "dask.jsonl")
    assert (first, dask) == records(runs / "en4.jsonl")
    assert {r["status"] for r in dask} == {"converted", "damaged", "not-a-document"}
    assert len(dask) == 1000
