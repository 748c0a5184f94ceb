#!/usr/bin/env python3
"""Start to exit of one description: `tavinfo FILE` against `mediainfo FILE`
and `ffprobe FILE`, and `true` for what starting any program costs here.
Each is run N times in turn; the median and the fastest wall time are printed.

    bench/startup.py TAVINFO FILE [N]
"""
import shutil
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tavinfo, path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    commands = [("true", ["true"]), ("tavinfo FILE", [tavinfo, path])]
    for name in ("mediainfo", "ffprobe"):
        if shutil.which(name):
            commands.append((name + " FILE", [name, path]))
    times = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, argv in commands:
            start = time.perf_counter()
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times[name].append((time.perf_counter() - start) * 1000)
    print("| command | median ms | fastest ms |\n|---|---:|---:|")
    for name, _ in commands:
        print("| %s | %.2f | %.2f |" % (name, statistics.median(times[name]), min(times[name])))


if __name__ == "__main__":
    main()
