#!/usr/bin/env python3
"""Charts of a race run (the JSON that tav_race writes): the per-family
speed ratios against MediaInfo and ffmpeg's probe, and the thread-scaling
curves (this library, the same with a descriptor table per thread, and the
bare open, read and close of the same files).  Usage: plot-bench.py RACE_JSON OUT_DIR"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The same drawing from the same figures: no dates or random ids in the SVG.
matplotlib.rcParams["svg.hashsalt"] = "tav-bench"
matplotlib.rcParams["svg.fonttype"] = "none"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        race = json.load(f)
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)

    families = [f for f in race["families"] if f["tav_us"] > 0]
    names = [f["name"] for f in families]
    vs_mi = [f["mediainfo_us"] / f["tav_us"] for f in families]
    vs_ff = [f["ffmpeg_us"] / f["tav_us"] for f in families]
    fig, ax = plt.subplots(figsize=(8, 0.38 * len(names) + 1.2))
    ys = range(len(names))
    ax.barh([y - 0.2 for y in ys], vs_mi, height=0.4, label="vs MediaInfo")
    ax.barh([y + 0.2 for y in ys], vs_ff, height=0.4, label="vs ffmpeg probe")
    ax.axvline(10, color="grey", linewidth=0.8, linestyle="--")
    ax.set_yticks(list(ys))
    ax.set_yticklabels(names)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlim(left=1)
    ax.set_xlabel("times faster per file (log scale; dashed: 10×)")
    ax.legend(loc="lower right")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "bench-ratios.svg"), metadata={"Date": None})

    threads = race["threads"]
    n = [t["threads"] for t in threads]
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(n, [t["speedup"] for t in threads], marker="o", label="this library")
    if all("floor_speedup" in t for t in threads):
        ax.plot(n, [t["own_tables_speedup"] for t in threads], marker="s",
                label="this library, a descriptor table per thread")
        ax.plot(n, [t["floor_speedup"] for t in threads], marker="^",
                label="open, read, close alone")
    ax.plot(n, n, color="grey", linestyle=":", label="ideal")
    ax.plot(n, [0.8 * k for k in n], color="grey", linestyle="--", label="0.8 × threads")
    ax.set_xlabel("threads")
    ax.set_ylabel("speed-up over one thread")
    ax.set_xticks(n)
    ax.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(out, "bench-threads.svg"), metadata={"Date": None})


if __name__ == "__main__":
    main()
