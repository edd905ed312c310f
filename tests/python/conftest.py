"""In a sanitized build the interpreter is started with the sanitizer's
runtime preloaded, so that it can load the sanitized module; the programs the
tests run carry their own runtime, and must not be given that one too."""

import os

if os.environ.get("LD_PRELOAD") and os.environ.get("LD_PRELOAD") == os.environ.get("EN4_SANITIZER_RUNTIME"):
    del os.environ["LD_PRELOAD"]
