#!/usr/bin/env python3
"""Start to exit of one description: `tavinfo FILE` against `mediainfo FILE`
and `ffprobe FILE`, and `true` for what starting any program costs here.
Each is run N times in turn; the median and the fastest wall time are printed,
and the median CPU time (user and system) of the child, which a loaded
machine disturbs less.

    bench/startup.py TAVINFO FILE [N]
"""
import shutil
import statistics
import subprocess
import resource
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
    cpu = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, argv in commands:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times[name].append((time.perf_counter() - start) * 1000)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[name].append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
                             * 1000)
    print("| command | median ms | fastest ms | median CPU ms |\n|---|---:|---:|---:|")
    for name, _ in commands:
        print("| %s | %.2f | %.2f | %.2f |" % (name, statistics.median(times[name]),
                                              min(times[name]), statistics.median(cpu[name])))


if __name__ == "__main__":
    main()
