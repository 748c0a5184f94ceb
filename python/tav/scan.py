"""Describe every media file under some folders on a Dask cluster.

    python -m tav.scan ROOT... --out results.jsonl [--workers N | --scheduler tcp://HOST:PORT]

Writes JSON Lines identical to ``tavinfo --json`` (the same keys, the same
order of files), or with ``--format csv`` the catalogue columns of
``tavinfo --csv --fields`` (every field of :mod:`tav.fields`).  A folder walk
opens every regular file and the content decides: entries that are not media
are skipped and counted, as tavinfo does (``--only-known-extensions`` opens
only names the library classifies).  The file list is cut into batches of a few hundred paths,
one task each, so that the scheduler sees thousands of tasks, not millions;
results are written in order as batches finish, with a bounded number of
batches in flight.  A batch lost with a worker is run again by the scheduler.
"""

from __future__ import annotations

import argparse
import collections
import os
import stat
import sys
import time
from typing import Callable, Iterable, Iterator, List, Optional, Tuple

from ._names import EXTENSION_FORMATS, extension_format

# Extensions whose names the library classifies (case-insensitive); a folder
# walk with only_known_extensions (all_files False) opens only these.
MEDIA_EXTENSIONS = frozenset(EXTENSION_FORMATS)


def is_media_name(name: str) -> bool:
    return extension_format(name) != 0


def walk_items(roots: Iterable[str], recurse: bool = True,
               all_files: bool = True) -> Iterator[Tuple[str, str, bool]]:
    """(path, error, walked) for every input, in tavinfo's order: a file
    argument as given (walked False); a folder's entries sorted by name (as
    bytes), folders descended into where they come; regular files only,
    links to files followed, links to folders not.  error is empty, or why
    the entry cannot be read.  Every regular file is taken unless all_files
    is False (then only names the library classifies)."""
    for root in roots:
        if os.path.isdir(root):
            for path, error in _folder(root, recurse, all_files):
                yield path, error, True
        else:
            yield root, "", False


def walk_entries(roots: Iterable[str], recurse: bool = True,
                 all_files: bool = True) -> Iterator[Tuple[str, str]]:
    """(path, error) of walk_items."""
    for path, error, _ in walk_items(roots, recurse, all_files):
        yield path, error


def walk(roots: Iterable[str], recurse: bool = True, all_files: bool = True) -> Iterator[str]:
    """The paths of walk_entries, without the entries that cannot be read."""
    for path, error in walk_entries(roots, recurse, all_files):
        if not error:
            yield path


def _folder(folder: str, recurse: bool, all_files: bool) -> Iterator[Tuple[str, str]]:
    try:
        names = sorted(os.listdir(folder), key=os.fsencode)
    except OSError as e:
        yield folder, "cannot read the folder: " + (e.strerror or str(e))
        return
    prefix = folder if folder.endswith("/") else folder + "/"
    for name in names:
        path = prefix + name
        try:
            own = os.lstat(path)
        except OSError as e:
            yield path, "cannot be read: " + (e.strerror or str(e))
            continue
        target = own
        if stat.S_ISLNK(own.st_mode):
            try:
                target = os.stat(path)
            except OSError as e:
                yield path, "broken symbolic link: " + (e.strerror or str(e))
                continue
            if not stat.S_ISREG(target.st_mode):
                continue  # links to folders are not followed
        if stat.S_ISDIR(target.st_mode):
            if recurse:
                yield from _folder(path, recurse, all_files)
        elif stat.S_ISREG(target.st_mode):
            if all_files or is_media_name(name):
                yield path, ""
        # devices, pipes and sockets are not media files


class EntryBatch:
    """A batch of entries as one task's argument: an object Dask hands over
    as it is, where it would walk a list entry by entry looking for futures
    in it."""

    def __init__(self, entries: List[Tuple]):
        self.entries = entries


def describe_batch(entries, form: str = "jsonl") -> List[Tuple[Optional[bool], str, str]]:
    """Runs on a worker: (ok, line, reason) for each (path, error) or (path,
    error, walked) entry, in order; ok is None (and the line empty) for a
    folder entry that is not media.  form "jsonl": tavinfo --json's line;
    "csv": the catalogue row of every field (tav.fields).  The files are
    read in one call of the batch reader where there is one, each line made
    from the values it copied out, with no Description in between."""
    from . import fields

    if isinstance(entries, EntryBatch):
        entries = entries.entries
    items = [(e[0], e[1], e[2] if len(e) > 2 else False) for e in entries]
    if form == "csv":
        return [_csv_result(r) for r in _csv_rows(items)]
    out: List[Optional[Tuple[Optional[bool], str, str]]] = [None] * len(items)
    opened = _batch_lines(items, out)
    for i, entry in enumerate(items):
        if out[i] is not None:
            continue
        result = (fields.describe_entry(entry) if i not in opened
                  else fields.refused_entry(entry))
        out[i] = _json_result(entry[0], result)
    return out  # type: ignore[return-value]


def _batch_lines(items, out) -> set:
    """Fills out with the lines of the files the batch reader opens; the
    indexes it tried (those left empty were refused by the path open)."""
    import tav
    from . import _batch
    from ._native import CATALOGUE_IDS
    from .http import is_url
    from .streams import LIST_IDS

    if _batch.helper is None:
        return set()
    tried = [i for i, (path, error, _) in enumerate(items)
             if not error and "\0" not in path and not is_url(path)]
    ids = CATALOGUE_IDS + LIST_IDS
    b = _batch.read([items[i][0] for i in tried], ids, _batch.WITH_FILE_INFO)
    if b is None:
        return set()
    view = tav._BatchView(b)
    for j, i in enumerate(tried):
        if not b.opened[j]:
            continue
        out[i] = (True, view.json_line(j, items[i][0], ids), "")
    return set(tried)


def _json_result(path: str, result) -> Tuple[Optional[bool], str, str]:
    if result is None:
        return (None, "", "skipped, not media")
    if isinstance(result, dict):
        return (False, failure_json(path, result["error"]), result["error"])
    return (True, result.to_json(), "")


def _csv_rows(items):
    """The catalogue rows (tuples in NAMES order, None for a walked entry
    that is not media) through the row reader: no Description per file."""
    from . import fields

    row = fields._row_reader()
    return [row(entry) for entry in items]


def _csv_result(r) -> Tuple[Optional[bool], str, str]:
    from . import fields

    if r is None:
        return (None, "", "skipped, not media")
    cells = dict(zip(fields.NAMES, r))
    if cells["ok"]:
        return (True, csv_line(cells), "")
    return (False, csv_line(cells), cells["error"])


def csv_line(row) -> str:
    """One CSV row of every catalogue field (RFC 4180, without its CRLF), the
    cells as tavinfo --csv --fields writes them."""
    from . import _json, fields

    cells = []
    for name in fields.NAMES:
        v = row.get(name)
        if name == "modified":
            v = fields.modified_text(row.get("modified_ns"))
        if v is None:
            cell = ""
        elif isinstance(v, bool):
            cell = "true" if v else "false"
        elif isinstance(v, float):
            cell = _json.number(v)
            cell = "" if cell == "null" else cell
        elif name == "path":
            cell = _name_cell(v)
        else:
            # Text cells are UTF-8, with U+FFFD for what is not well-formed.
            cell = "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in str(v))
        if any(c in cell for c in ',"\r\n'):
            cell = '"' + cell.replace('"', '""') + '"'
        cells.append(cell)
    return ",".join(cells)


def _name_cell(name: str) -> str:
    """A path cell as tavinfo writes it: a name that holds a lone surrogate
    (a byte that is not UTF-8) or a backslash before 'u' gets the JSON
    escapes, so that no two names share a cell."""
    if not any(0xD800 <= ord(c) <= 0xDFFF for c in name) and "\\u" not in name:
        return name
    return "".join("\\\\" if c == "\\" else
                   ("\\u%04x" % ord(c) if 0xD800 <= ord(c) <= 0xDFFF else c) for c in name)


def csv_header() -> str:
    from . import fields
    return ",".join(fields.NAMES)


def failure_json(path: str, reason: str) -> str:
    from . import _json
    return ('{"path":' + _json.string(path) + ',"ok":false,"format":null,"properties":{},'
            '"file_info":null,"error":' + _json.string(reason) + "}")


def batches(entries: Iterable, size: int) -> Iterator[List]:
    batch: List = []
    for p in entries:
        batch.append(p)
        if len(batch) >= size:
            yield batch
            batch = []
    if batch:
        yield batch


class Progress:
    """A one-line display on a terminal: files done / listed, files/s,
    refused, elapsed.  Drawn at most five times a second."""

    def __init__(self, enabled: bool):
        self.enabled = enabled
        self.start = time.monotonic()
        self.last = 0.0
        self.drawn = False

    def update(self, done: int, listed: int, refused: int, final_total: bool) -> None:
        if not self.enabled:
            return
        now = time.monotonic()
        if now - self.last < 0.2:
            return
        self.last = now
        elapsed = now - self.start
        rate = done / elapsed if elapsed > 0 else 0.0
        total = f"{listed}" if final_total else f"{listed}+"
        left = ""
        if final_total and rate > 0:
            left = f", {max(0.0, (listed - done) / rate):.0f} s left"
        sys.stderr.write(f"\r\x1b[K{done}/{total} files, {rate:.0f} files/s, {refused} refused, "
                         f"{elapsed:.0f} s{left}")
        sys.stderr.flush()
        self.drawn = True

    def clear(self) -> None:
        if self.drawn:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


class Counts(tuple):
    """(described, refused), with the folder entries skipped as not media in
    ``skipped``."""

    skipped = 0


def scan(entries: Iterable, client, out, batch_size: int = 256, retries: int = 2,
         on_result: Optional[Callable[[bool, str, str], None]] = None,
         form: str = "jsonl") -> Tuple[int, int]:
    """Describes the entries (paths named as arguments, or (path, error,
    walked) entries as walk_items gives them) on the client's cluster and
    writes one line each to out, in their order (form "jsonl" or "csv",
    without the CSV header); returns (described, refused) with ``skipped``
    the folder entries that are not media, which give no line.  At most a
    few batches per worker thread are in flight or wait to be written, so
    memory stays bounded however long the list is."""
    from distributed import as_completed

    threads = sum(client.nthreads().values()) or 1
    window = max(4, 4 * threads)
    source = batches(((e, "", False) if isinstance(e, str) else e for e in entries), batch_size)
    described = refused = skipped = 0
    # Results are fetched as batches finish, several at a time (a fetch per
    # batch in input order would wait a round trip each), and written in
    # input order: those that finish early wait in finished.
    running = as_completed(with_results=True)
    order = {}
    finished = {}
    submitted = written = 0

    def submit() -> bool:
        nonlocal submitted
        batch = next(source, None)
        if batch is None:
            return False
        future = client.submit(describe_batch, EntryBatch(batch), form, pure=False,
                               retries=retries)
        order[future.key] = submitted
        submitted += 1
        running.add(future)
        return True

    more = True
    while more and submitted < window:
        more = submit()
    for future, result in running:
        finished[order.pop(future.key)] = result
        while written in finished:
            for ok, line, reason in finished.pop(written):
                if ok is None:
                    skipped += 1
                    continue
                out.write(line + ("\r\n" if form == "csv" else "\n"))
                if ok:
                    described += 1
                else:
                    refused += 1
                if on_result is not None:
                    on_result(ok, line, reason)
            written += 1
        # Batches in flight or waiting to be written stay within the window.
        while more and submitted - written < window:
            more = submit()
    counts = Counts((described, refused))
    counts.skipped = skipped
    return counts


def local_worker_environment():
    """The Dask setting under which local workers start with the C library's
    malloc as any process has it: without the MALLOC_TRIM_THRESHOLD_ that
    Dask sets for its workers, which also fixes glibc's mmap threshold, so
    that each file's larger buffers are mapped and unmapped again (about a
    third more time per file in the library)."""
    import dask

    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", default={}) or {})
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    return dask.config.set({"distributed.nanny.pre-spawn-environ": environ})


def run(args: argparse.Namespace) -> int:
    from dask.distributed import Client, LocalCluster

    listed = [0]
    walk_done = [False]

    def counted() -> Iterator[str]:
        for entry in walk_items(args.roots, recurse=not args.no_recurse,
                                all_files=not args.only_known_extensions):
            listed[0] += 1
            yield entry
        walk_done[0] = True

    show = args.progress if args.progress is not None else sys.stderr.isatty()
    progress = Progress(show)
    counts = {"done": 0, "refused": 0}

    def on_result(ok: bool, line: str, reason: str) -> None:
        counts["done"] += 1
        if not ok:
            counts["refused"] += 1
            progress.clear()
            sys.stderr.write(f"tav.scan: {_path_of(line, args.format)}: {reason}\n")
        progress.update(counts["done"], listed[0], counts["refused"], walk_done[0])

    start = time.monotonic()
    cluster = None
    status = 0
    try:
        if args.scheduler:
            client = Client(args.scheduler, timeout=args.timeout)
        else:
            with local_worker_environment():
                cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads,
                                       processes=True, host="127.0.0.1", dashboard_address=None,
                                       death_timeout=max(60.0, args.timeout))
            client = Client(cluster, timeout=args.timeout)
        try:
            out = (open(args.out, "w", encoding="utf-8", newline="\n") if args.out != "-"
                   else sys.stdout)
            try:
                if args.format == "csv":
                    out.write(csv_header() + "\r\n")
                counts = scan(counted(), client, out, args.batch_size, args.retries, on_result,
                              form=args.format)
                described, refused = counts
                skipped = counts.skipped
            finally:
                if out is not sys.stdout:
                    out.close()
        finally:
            client.close()
    except KeyboardInterrupt:
        status = 130
        sys.stderr.write("\ntav.scan: interrupted\n")
        described, refused = counts["done"] - counts["refused"], counts["refused"]
        skipped = 0
    finally:
        if cluster is not None:
            cluster.close()
    progress.clear()
    elapsed = time.monotonic() - start
    done = described + refused
    rate = done / elapsed if elapsed > 0 else 0.0
    sys.stderr.write(f"tav.scan: {described} described, {refused} refused, "
                     f"{skipped} skipped (not media), {elapsed:.1f} s ({rate:.0f} files/s)\n")
    if status:
        return status
    return 0 if refused == 0 else 1


def _path_of(line: str, form: str = "jsonl") -> str:
    import csv
    import json
    try:
        if form == "csv":
            return next(csv.reader([line]))[0]
        return json.loads(line)["path"]
    except Exception:
        return "?"


def main(argv: Optional[List[str]] = None) -> int:
    p = argparse.ArgumentParser(
        prog="python -m tav.scan",
        description="Describe every media file under the roots on a Dask cluster; "
                    "JSON Lines as tavinfo --json writes them.")
    p.add_argument("roots", nargs="+", metavar="ROOT", help="files and folders to describe")
    p.add_argument("--out", required=True, help="the file to write (- for stdout)")
    p.add_argument("--format", choices=("jsonl", "csv"), default="jsonl",
                   help="jsonl: the lines of tavinfo --json (the default); csv: a header and "
                        "one row of every catalogue field per file")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of a local cluster (default: the cores)")
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="the address of a running Dask scheduler")
    p.add_argument("--threads", type=int, default=1,
                   help="threads per local worker (default 1)")
    p.add_argument("--batch-size", type=int, default=256,
                   help="paths per task (default 256)")
    p.add_argument("--retries", type=int, default=2,
                   help="times a failed batch is run again (default 2)")
    p.add_argument("--timeout", type=float, default=30.0,
                   help="seconds to wait for the scheduler (default 30)")
    p.add_argument("--all", action="store_true",
                   help="open every regular file in a folder (the default; kept for scripts)")
    p.add_argument("--only-known-extensions", action="store_true",
                   help="in folders, open only names with an extension the library classifies")
    p.add_argument("--no-recurse", action="store_true",
                   help="describe only a folder's own files")
    p.add_argument("--progress", dest="progress", action="store_true", default=None,
                   help="show progress even when stderr is not a terminal")
    p.add_argument("--no-progress", dest="progress", action="store_false",
                   help="never show progress")
    args = p.parse_args(argv)
    if args.all and args.only_known_extensions:
        p.error("--all and --only-known-extensions exclude each other")
    if args.batch_size < 1 or (args.workers is not None and args.workers < 1):
        p.error("--batch-size and --workers must be at least 1")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
