#!/usr/bin/python3
"""Converts folders of Enable Word Processor 4.x documents on a Dask cluster.

    dask_convert.py [options] -o OUT INPUT...

Each INPUT is a document or a folder, walked recursively as `en4 -o` walks it.
The documents are converted through the Python module en4, one Dask task per
batch of documents, and every result is written into OUT at the path that
`en4 <format> -o OUT INPUT...` gives it (the extension replaced), complete or
not at all: each is written beside its target under a temporary name and
renamed when whole. An output that exists is kept unless --force.

With --manifest FILE a JSON Lines manifest is written as `en4 --manifest`
writes it: a format line, then one record per input as its batch finishes
(input, size, sha256, status, output, error, seconds).

Options:
  -o OUT              the output folder
  --to FORMAT         text (default), html, rtf, trace, json, odt or epub
  --encoding NAME     code page of the documents' characters (default cp437)
  --fields WHEN       now (default) or placeholder
  --force             replace outputs that exist
  --manifest FILE     write the manifest
  --files-from FILE   also the inputs named in FILE, one a line
  --batch N           documents per task (default 64)
  --scheduler ADDR    the scheduler of a running cluster (tcp://host:8786);
                      without it a LocalCluster is started on this machine
  --workers N         worker processes of that LocalCluster (default: cores)

Every worker needs the module en4 (package python3-en4, or PYTHONPATH naming
a build tree's python/ folder) and the same view of the input and output
folders, e.g. a shared file system. Exit status: 0 when nothing failed, 1
otherwise, as en4's.

Example: dask_convert.py --scheduler tcp://head:8786 --manifest run.jsonl -o /srv/out /srv/archive
"""

import argparse
import hashlib
import json
import os
import sys
import tempfile
import time

EXTENSIONS = {"text": ".txt", "html": ".html", "rtf": ".rtf", "trace": ".trace", "json": ".jsonl",
              "odt": ".odt", "epub": ".epub"}


# --- planning, on the client ------------------------------------------------

def new_task(name, path, relative, out, walked, error=None):
    """One input: its name as the user sees it, where it is read from, where
    its result goes, whether a folder walk found it, and an error that stops
    it before it is read."""
    return {"name": name, "path": path, "output": os.path.join(out, relative) if relative else None,
            "walked": walked, "error": error}


def with_extension(relative, extension):
    stem, old = os.path.splitext(relative)
    return (stem if old else relative) + extension


def walk(folder, name, relative, out, extension, tasks):
    """The documents below `folder` in name order; links to folders are not
    followed, and the output folder is not walked."""
    try:
        entries = sorted(os.scandir(folder), key=lambda e: os.fsencode(e.path))
    except OSError as e:
        tasks.append(new_task(name, folder, None, out, True, e.strerror))
        return
    for entry in entries:
        entry_name = name + entry.name if name.endswith("/") else f"{name}/{entry.name}"
        below = os.path.join(relative, entry.name) if relative else entry.name
        try:
            if entry.is_dir(follow_symlinks=False):
                if not (os.path.exists(out) and os.path.samefile(entry.path, out)):
                    walk(entry.path, entry_name, below, out, extension, tasks)
                continue
        except OSError as e:
            tasks.append(new_task(entry_name, entry.path, None, out, True, e.strerror))
            continue
        try:
            regular = entry.is_file()
        except OSError:
            regular = False
        if regular:
            tasks.append(new_task(entry_name, entry.path, with_extension(below, extension), out, True))


def own_name(folder):
    """The name a folder named as an input keeps below the output folder, as
    cp -r keeps it; none for ., .. and /, whose files go straight into it."""
    name = os.path.basename(os.path.normpath(folder))
    return "" if name in ("", ".", "..") else name


def plan(inputs, out, extension):
    tasks = []
    for arg in inputs:
        if os.path.isdir(arg):
            walk(arg, arg, own_name(arg), out, extension, tasks)
        elif os.path.exists(arg):
            tasks.append(new_task(arg, arg, with_extension(os.path.basename(arg), extension), out, False))
        else:
            tasks.append(new_task(arg, arg, None, out, False, os.strerror(2)))
    # Two inputs that would write one output: the first keeps it.
    owners = {}
    for task in tasks:
        if task["error"] is not None:
            continue
        owner = owners.setdefault(os.path.normpath(task["output"]), task)
        if owner is task:
            continue
        if task["name"] == owner["name"]:
            task["error"] = "given twice"
        elif os.path.samefile(task["path"], owner["path"]):
            task["error"] = f"the same file as {owner['name']}"
        else:
            task["error"] = f"{task['output']} is also the output of {owner['name']}"
    return tasks


# --- converting, on the workers ---------------------------------------------

def write_whole(target, data):
    """Writes `data` to `target` through a temporary file beside it."""
    folder = os.path.dirname(target) or "."
    os.makedirs(folder, exist_ok=True)
    fd, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def convert_one(task, settings):
    import en4

    start = time.monotonic()
    record = {"type": "document", "input": task["name"], "size": None, "sha256": None, "status": "failed",
              "output": task["output"], "error": task["error"], "seconds": 0.0}
    try:
        if task["error"] is None:
            with open(task["path"], "rb") as f:
                data = f.read()
            record["size"] = len(data)
            record["sha256"] = hashlib.sha256(data).hexdigest()
            if not settings["force"] and os.path.lexists(task["output"]):
                record["status"] = "skipped"
            else:
                result = en4.convert(task["path"], settings["to"], **settings["options"])
                kind, reason = en4.detect(data)
                write_whole(task["output"], result.encode() if isinstance(result, str) else result)
                record["status"] = "damaged" if kind == "damaged" else "converted"
                record["error"] = reason if kind == "damaged" else None
    except en4.NotADocument as e:
        record["status"] = "not-a-document" if task["walked"] else "failed"
        record["error"] = e.reason
    except en4.Error as e:
        record["error"] = e.reason
    except OSError as e:
        record["error"] = e.strerror or str(e)
    # The output is named when there is one: made now, or kept from before.
    if record["status"] not in ("converted", "damaged", "skipped"):
        record["output"] = None
    record["seconds"] = time.monotonic() - start
    return record


def convert_batch(batch, settings):
    return [convert_one(task, settings) for task in batch]


# --- the run ------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], usage=__doc__.split("\n\n")[1].strip())
    parser.add_argument("inputs", nargs="*")
    parser.add_argument("-o", dest="out", required=True)
    parser.add_argument("--to", default="text", choices=sorted(EXTENSIONS))
    parser.add_argument("--encoding")
    parser.add_argument("--fields", choices=["now", "placeholder"])
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--manifest")
    parser.add_argument("--files-from")
    parser.add_argument("--batch", type=int, default=64)
    parser.add_argument("--scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    args = parser.parse_args()
    inputs = list(args.inputs)
    if args.files_from:
        with open(args.files_from, encoding="utf-8", errors="surrogateescape") as f:
            inputs += [line for line in f.read().split("\n") if line]
    if not inputs:
        parser.error("no input given")

    import en4
    from dask.distributed import Client, LocalCluster, as_completed

    # The options given, checked as en4 checks them before reading anything:
    # an unknown code page, or one the format does not take, is a usage error.
    options = {name: value for name, value in (("encoding", args.encoding), ("fields", args.fields))
               if value is not None}
    try:
        en4.convert(b"", args.to, **options)
    except en4.NotADocument:
        pass
    except ValueError as e:
        parser.error(str(e))

    os.makedirs(args.out, exist_ok=True)
    tasks = plan(inputs, args.out, EXTENSIONS[args.to])
    settings = {"to": args.to, "options": options, "force": args.force}
    batches = [tasks[i:i + args.batch] for i in range(0, len(tasks), args.batch)]

    manifest = open(args.manifest, "a", encoding="utf-8") if args.manifest else None

    def log(line):
        if manifest:
            manifest.write(json.dumps(line, separators=(",", ":"), ensure_ascii=False) + "\n")
            manifest.flush()

    log({"type": "format", "format": "en4-manifest", "version": en4.__version__})
    cluster = None if args.scheduler else LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                                       processes=True, dashboard_address=None)
    counts = {}
    with Client(args.scheduler or cluster) as client:
        futures = client.map(convert_batch, batches, settings=settings, pure=False)
        for future in as_completed(futures):
            for record in future.result():
                log(record)
                counts[record["status"]] = counts.get(record["status"], 0) + 1
                if record["status"] in ("failed", "damaged"):
                    prefix = "damaged: " if record["status"] == "damaged" else ""
                    print(f"en4: {record['input']}: {prefix}{record['error']}", file=sys.stderr)
    if cluster:
        cluster.close()
    if manifest:
        manifest.close()
    print(", ".join(f"{n} {status}" for status, n in sorted(counts.items())), file=sys.stderr)
    return 1 if counts.get("failed") else 0


if __name__ == "__main__":
    sys.exit(main())
