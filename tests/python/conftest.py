"""In a sanitized build the interpreter is started with the sanitizer's
runtime preloaded, so that it can load the sanitized module; the programs the
tests run carry their own runtime, and must not be given that one too.

The fixture failing_reads runs en4 and Python code over a document whose
reads fail, as from a failing disk."""

import json
import os
import subprocess
import sys

import pytest

if os.environ.get("LD_PRELOAD") and os.environ.get("LD_PRELOAD") == os.environ.get("EN4_SANITIZER_RUNTIME"):
    del os.environ["LD_PRELOAD"]

FAILING_NAME = "failing.en4"


class FailingReads:
    """Runs in `folder`, where the reads of the files named failing.en4 fail
    with EIO once `after` bytes of them have been read."""

    def __init__(self, folder):
        self.folder = folder
        self.size = (folder / FAILING_NAME).stat().st_size

    def _env(self, after, interpreter):
        # The interpreter that loads a sanitized module needs the sanitizer's
        # runtime first; en4 carries its own.
        runtime = os.environ.get("EN4_SANITIZER_RUNTIME") if interpreter else None
        preload = ":".join(p for p in (runtime, os.environ["EN4_CRASHING_READ"]) if p)
        return {**os.environ, "LD_PRELOAD": preload, "EN4_FAIL_READ_OF": FAILING_NAME,
                "EN4_FAIL_READ_AFTER": str(after),
                "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}

    def en4(self, after, *args):
        """en4 with `args`: its status and standard error."""
        run = subprocess.run([os.environ["EN4_EXE"], *args], cwd=self.folder, env=self._env(after, False),
                             capture_output=True, check=False)
        return run.returncode, run.stderr.decode()

    def python(self, after, code):
        """What the expression `code` (over the name PATH, "failing.en4")
        raises as (type name, errno, str), or what it gives when it raises
        nothing (as JSON makes it)."""
        script = (f"import en4, json\nPATH = {FAILING_NAME!r}\ntry:\n    result = {code}\n"
                  "except en4.Error as e:\n    result = [type(e).__name__, getattr(e, 'errno', None), str(e)]\n"
                  "print(json.dumps(result))\n")
        run = subprocess.run([sys.executable, "-c", script], cwd=self.folder, env=self._env(after, True),
                             capture_output=True, check=False)
        assert run.returncode == 0, run.stderr.decode()
        return json.loads(run.stdout)


@pytest.fixture
def failing_reads(tmp_path):
    """A folder holding failing.en4, a document of 20,000 paragraphs, and the
    runs over it (see FailingReads)."""
    subprocess.run([os.environ["EN4_MAKE_DOCUMENTS"], "long", str(tmp_path / FAILING_NAME)], check=True)
    return FailingReads(tmp_path)
