#!/usr/bin/python3
"""Time per file of tav.describe (and of its JSON line) against the library's
own time for the same work: open by path, every named property, the first
stream and chapter entries and the FileInfo record copied out, close (a
benchmark, not a test).

The library's time is that of the batch reader on one thread, which does
exactly that in C (with the entries of the stream and chapter lists that
describe asks for, and the file's status); "row by row" is the package without the batch reader
(TAV_NO_BATCH), a ctypes call per property.  Best of three over a tree of
hard links to the bundled samples.

    TAV_LIBRARY=build/libtav.so bench/python_describe_bench.py [--files N]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("TAV_LIBRARY", os.path.join(HERE, "..", "build", "libtav.so"))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "python", "tests"))

from test_scan import make_tree  # noqa: E402


def best(fn, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=3000)
    args = p.parse_args()
    import tav
    from tav import _batch, _native, scan

    if _batch.helper is None:
        sys.exit("no batch reader beside the library: build the tavpy target")
    tmp = tempfile.mkdtemp(prefix="tav-describe-bench-")
    try:
        make_tree(os.path.join(tmp, "tree"), args.files)
        paths = []
        for path, _, _ in scan.walk_items([os.path.join(tmp, "tree")]):
            try:
                tav.describe(path)
                paths.append(path)
            except (tav.NotMediaError, OSError):
                pass
        n = len(paths)

        # What describe asks the reader for: the properties and the first
        # entries of the stream and chapter lists.
        ids = getattr(tav, "_DESCRIBE_IDS", _native.CATALOGUE_IDS)

        def library():
            for path in paths:
                _batch.read([path], ids, _batch.WITH_FILE_INFO | _batch.WITH_STATUS)

        def describe():
            for path in paths:
                tav.describe(path)

        def line():
            for path in paths:
                tav.describe(path).to_json()

        rows = [("library: open, every property and the record, close", best(library))]
        rows.append(("tav.describe", best(describe)))
        rows.append(("tav.describe(...).to_json()", best(line)))
        reader, _batch.helper = _batch.helper, None
        try:
            rows.append(("tav.describe, row by row (before)", best(describe)))
            rows.append(("tav.describe(...).to_json(), row by row (before)", best(line)))
        finally:
            _batch.helper = reader
        base = rows[0][1]
        print(f"{n} media files (hard links of the samples), µs per file:")
        print("| run | µs/file | against the library |")
        print("|---|---:|---:|")
        for label, t in rows:
            print(f"| {label} | {t / n * 1e6:.1f} | {t / base:.2f}× |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
