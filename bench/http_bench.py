#!/usr/bin/env python3
"""What describing a file by URL costs: requests, bytes sent by the server and
wall time per file, for tavinfo, ffprobe and mediainfo, against nginx on
127.0.0.1 (the server of the URL tests).  The files are the large ones made
from the bundled samples (64 MiB sparse files, 4 MiB repeated streams).
Prints one Markdown table.  Not a test: nothing is asserted.

Usage: bench/http_bench.py [TAVINFO] [--runs N]"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "http"))
import http_support  # noqa: E402
import large_samples  # noqa: E402


def tools(tavinfo):
    found = [("tavinfo", lambda url: [tavinfo, "--json", url])]
    if shutil.which("ffprobe"):
        found.append(("ffprobe", lambda url: ["ffprobe", "-v", "error", "-show_format",
                                               "-show_streams", url]))
    if shutil.which("mediainfo"):
        found.append(("mediainfo", lambda url: ["mediainfo", url]))
    return found


def measure(server, command, runs):
    """(requests, body bytes, median ms, exit status) over runs runs."""
    times, requests, sent, status = [], 0, 0, 0
    for _ in range(runs):
        mark = server.log_mark()
        started = time.perf_counter()
        p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=300)
        times.append((time.perf_counter() - started) * 1000)
        # nginx logs a request when it ends; an aborted transfer ends a little
        # after the client goes.
        time.sleep(0.05)
        entries = server.log_entries(since=mark)
        requests, sent, status = len(entries), sum(e[3] for e in entries), p.returncode
    return requests, sent, statistics.median(times), status


def human(n):
    for unit, size in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= size:
            return "%.1f %s" % (n / size, unit)
    return "%d B" % n


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tavinfo", nargs="?", default=os.path.join(ROOT, "build", "tavinfo"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    data_dir = os.path.join(ROOT, "tests", "data")
    root = tempfile.mkdtemp(prefix="tav-http-bench-")
    try:
        files = large_samples.make_large_samples(data_dir, root)
        found = tools(os.path.abspath(args.tavinfo))
        rows = []
        with http_support.Nginx(root) as server:
            for relative, family in files:
                size = os.path.getsize(os.path.join(root, relative))
                cells = []
                for _, make in found:
                    requests, sent, ms, status = measure(server, make(server.url(relative)),
                                                         args.runs)
                    cells.append("%d / %s / %.0f ms%s" % (requests, human(sent), ms,
                                                          "" if status == 0 else " (failed)"))
                rows.append([relative.split("/")[-1], family, human(size)] + cells)
        header = ["file", "family", "size"] + [
            "%s: requests / bytes / time" % name for name, _ in found]
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in rows:
            print("| " + " | ".join(row) + " |")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
