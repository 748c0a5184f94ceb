#!/usr/bin/python3
"""Files per second of tav.scan on 1, 2 and 4 local Dask workers against
tavinfo -j on the same tree (a benchmark, not a test).

    TAV_LIBRARY=build/libtav.so bench/python_scan_bench.py [--files N] [--tavinfo build/tavinfo]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "python", "tests"))

from test_scan import make_tree  # noqa: E402


def timed(cmd, env=None):
    start = time.monotonic()
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    return time.monotonic() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=10000)
    p.add_argument("--tavinfo", default=os.path.join(HERE, "..", "build", "tavinfo"))
    args = p.parse_args()
    if "TAV_LIBRARY" not in os.environ:
        os.environ["TAV_LIBRARY"] = os.path.join(HERE, "..", "build", "libtav.so")
    tmp = tempfile.mkdtemp(prefix="tav-scan-bench-")
    try:
        tree = os.path.join(tmp, "tree")
        make_tree(tree, args.files)
        env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "..", "python"))
        rows = []
        for n in (1, 2, 4):
            t = timed([sys.executable, "-m", "tav.scan", tree, "--out", os.devnull,
                       "--workers", str(n), "--no-progress"], env)
            rows.append((f"tav.scan --workers {n}", t))
        for n in (1, 2, 4):
            t = timed([args.tavinfo, "-j", str(n), "--json", "--no-progress", tree])
            rows.append((f"tavinfo -j {n}", t))
        print(f"{args.files} files (hard links to the bundled samples), {os.cpu_count()} cores")
        print(f"| run | seconds | files/s |\n|---|---:|---:|")
        for name, t in rows:
            print(f"| `{name}` | {t:.2f} | {args.files / t:,.0f} |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
