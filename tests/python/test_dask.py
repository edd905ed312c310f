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


# The documents' folder, and beside it inputs that fail: a file named
# directly that is no document, a missing one, one given twice and one given
# again under another name.
INPUTS = ["docs", "docs/reports/notes-7.txt", "missing.en4", "docs/doc-0.en4", "docs/./doc-0.en4"]


def run_both(work, run):
    """Runs en4 and the script over INPUTS into out-en4 and out-dask, with the
    manifests en4-RUN.jsonl and dask-RUN.jsonl."""
    manifest = ["--manifest", f"en4-{run}.jsonl"] if command_has_manifest() else []
    en4 = subprocess.run([EN4, "text", "-q", "--fields", "placeholder", "-o", "out-en4", *manifest, *INPUTS],
                         cwd=work, capture_output=True, text=True)
    dask = subprocess.run([sys.executable, SCRIPT, "--workers", "4", "--batch", "40", "--fields", "placeholder",
                           "--manifest", f"dask-{run}.jsonl", "-o", "out-dask", *INPUTS],
                          cwd=work, capture_output=True, text=True, timeout=240)
    assert en4.returncode == 1, en4.stderr
    assert dask.returncode == 1, dask.stderr


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    work = tmp_path_factory.mktemp("dask")
    subprocess.run([os.environ["EN4_MAKE_DOCUMENTS"], "1000", str(work / "docs")], check=True)
    run_both(work, "first")
    # Again into the same folders: what exists is kept.
    run_both(work, "again")
    return work


def files(folder):
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def test_the_outputs_are_the_commands_byte_for_byte(runs):
    made = files(runs / "out-dask")
    assert len(made) > 950
    assert made == files(runs / "out-en4")


def records(path, out):
    """The format line, and the records in a fixed order with the output
    folder named OUT and without their seconds."""
    lines = [json.loads(line) for line in path.read_text().splitlines()]
    for record in lines[1:]:
        del record["seconds"]
        if record["output"] is not None:
            record["output"] = "OUT" + record["output"][len(out):]
    return lines[0], sorted(lines[1:], key=lambda r: json.dumps(r, sort_keys=True))


@pytest.mark.skipif(not command_has_manifest(), reason="en4 has no --manifest yet")
@pytest.mark.parametrize("run,statuses", [
    ("first", {"converted", "damaged", "not-a-document", "failed"}),
    ("again", {"skipped", "not-a-document", "failed"}),
])
def test_the_manifest_holds_the_records_of_the_commands(runs, run, statuses):
    first, dask = records(runs / f"dask-{run}.jsonl", "out-dask")
    assert (first, dask) == records(runs / f"en4-{run}.jsonl", "out-en4")
    assert {r["status"] for r in dask} == statuses
    assert len(dask) == 1000 + len(INPUTS) - 1
