#!/usr/bin/python3
"""Time per file of tav.describe_many and tav.dask.read_media against
tavinfo on the same tree, start-up taken out (a benchmark, not a test).

Each run is timed on the tree and on a tree of one file; the difference over
the files left is the time per file after start-up (the interpreter and
imports, the cluster's start, tavinfo's own start).  Best of three.

    TAV_LIBRARY=build/libtav.so bench/python_frames_bench.py [--files N] [--tavinfo build/tavinfo]
"""

import argparse
import os
import shutil
import subprocess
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
        start = time.monotonic()
        fn()
        times.append(time.monotonic() - start)
    return min(times)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=5000)
    p.add_argument("--tavinfo", default=os.path.join(HERE, "..", "build", "tavinfo"))
    p.add_argument("--workers", type=int, default=2)
    args = p.parse_args()
    import tav
    import tav.dask
    import tav.fields
    from dask.distributed import Client, LocalCluster

    tmp = tempfile.mkdtemp(prefix="tav-frames-bench-")
    cluster = client = None
    try:
        tree, one = os.path.join(tmp, "tree"), os.path.join(tmp, "one")
        make_tree(tree, args.files)
        make_tree(one, 1)
        n = args.files - 1

        def tavinfo(root, jobs):
            return lambda: subprocess.run([args.tavinfo, "--csv", "--fields", ",".join(
                tav.fields.NAMES), "-j", str(jobs), root], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, check=False)

        rows = []

        def measure(label, make):
            per = (best(make(tree)) - best(make(one))) / n * 1e6
            rows.append((label, per))

        measure("tavinfo -j 1 --csv --fields (all)", lambda r: tavinfo(r, 1))
        measure("tav.describe_many(jobs=1)", lambda r: lambda: tav.describe_many([r], jobs=1))
        measure("tavinfo -j 4", lambda r: tavinfo(r, 4))
        measure("tav.describe_many(jobs=4)", lambda r: lambda: tav.describe_many([r], jobs=4))
        # Workers started as tav.scan starts its own (glibc's malloc as any
        # process has it, not under Dask's MALLOC_TRIM_THRESHOLD_).
        from tav.scan import local_worker_environment
        with local_worker_environment():
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None, silence_logs=50)
        client = Client(cluster)
        measure(f"tavinfo -j {args.workers}", lambda r: tavinfo(r, args.workers))
        measure(f"tav.dask.read_media, {args.workers} workers",
                lambda r: lambda: tav.dask.read_media([r]).compute())
        print(f"{args.files} files (hard links of the samples), µs per file after start-up:")
        print("| run | µs/file | ratio to tavinfo, same threads |")
        print("|---|---:|---:|")
        for i, (label, per) in enumerate(rows):
            ratio = "" if i % 2 == 0 else f"{per / rows[i - 1][1]:.2f}×"
            print(f"| {label} | {per:.0f} | {ratio} |")
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
