#!/usr/bin/python3
"""Files per second of tav.scan on 1, 2 and 4 local Dask workers against
tavinfo -j on the same tree, and the time per file after start-up: each run
is also timed on a tree of one file, and the difference over the files left
is the time per file once the interpreter, the cluster or the tool has
started (best of three; a benchmark, not a test).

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
os.environ.setdefault("TAV_LIBRARY", os.path.join(HERE, "..", "build", "libtav.so"))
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
    tmp = tempfile.mkdtemp(prefix="tav-scan-bench-")
    try:
        tree, one = os.path.join(tmp, "tree"), os.path.join(tmp, "one")
        make_tree(tree, args.files)
        make_tree(one, 1)
        env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "..", "python"))

        def best(cmd, root):
            return min(timed(cmd + [root], env) for _ in range(3))

        rows = []
        for n in (1, 2, 4):
            rows.append((f"tav.scan --workers {n}", n,
                         [sys.executable, "-m", "tav.scan", "--out", os.devnull, "--workers",
                          str(n), "--no-progress"]))
        for n in (1, 2, 4):
            rows.append((f"tavinfo -j {n}", n, [args.tavinfo, "-j", str(n), "--json",
                                                 "--no-progress"]))
        results = {}
        for name, n, cmd in rows:
            whole, single = best(cmd, tree), best(cmd, one)
            results[name] = (whole, (whole - single) / (args.files - 1) * 1e6)
        print(f"{args.files} files (hard links to the bundled samples), {os.cpu_count()} cores")
        print("| run | seconds | files/s | µs per file after start-up | against tavinfo -j, same "
              "count |\n|---|---:|---:|---:|---:|")
        for name, n, _ in rows:
            whole, per = results[name]
            tool = results[f"tavinfo -j {n}"][1]
            ratio = "" if name.startswith("tavinfo") else f"{per / tool:.2f}×"
            print(f"| `{name}` | {whole:.2f} | {args.files / whole:,.0f} | {per:.1f} | {ratio} |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
