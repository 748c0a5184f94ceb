#!/usr/bin/env python3
"""Chart of a large-file run (the JSON that tav_large writes): cold
milliseconds per file for each tool, on a log scale.  With Debian's
matplotlib the chart is drawn by it, else written as a plain SVG here.
Usage: plot-large.py LARGE_JSON OUT_SVG"""
import json
import math
import sys

COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c"]


def plain_svg(files, tools, out):
    """Horizontal bars, one group per file, log-scaled milliseconds."""
    row, bar, left, width = 14, 12, 210, 520
    top = 30
    height = top + len(files) * (len(tools) * row + 8) + 40
    lo = min(t["cold_ms"] for f in files for t in f["tools"] if t["cold_ms"] > 0)
    hi = max(t["cold_ms"] for f in files for t in f["tools"])
    lo_exp, hi_exp = math.floor(math.log10(lo)), math.ceil(math.log10(hi))
    span = max(hi_exp - lo_exp, 1)

    def x(ms):
        return left + width * (math.log10(max(ms, 10 ** lo_exp)) - lo_exp) / span

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="11">' % (left + width + 20, height),
             '<text x="%d" y="16" font-size="13">Cold open, ms (log scale)</text>' % left]
    for e in range(lo_exp, hi_exp + 1):
        parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ccc"/>'
                     % (x(10 ** e), top - 4, x(10 ** e), height - 30))
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%g</text>'
                     % (x(10 ** e), height - 16, 10 ** e))
    y = top
    for f in files:
        parts.append('<text x="%d" y="%d" text-anchor="end">%s</text>'
                     % (left - 6, y + row * len(tools) // 2 + 4, f["name"]))
        for i, t in enumerate(f["tools"]):
            parts.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>'
                         % (left, y, max(x(t["cold_ms"]) - left, 1), bar, COLOURS[i % 3]))
            y += row
        y += 8
    for i, name in enumerate(tools):
        parts.append('<rect x="%d" y="%d" width="10" height="10" fill="%s"/>'
                     '<text x="%d" y="%d">%s</text>'
                     % (left + 150 * i, height - 10, COLOURS[i % 3], left + 150 * i + 14,
                        height - 1, name))
    parts.append("</svg>\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        run = json.load(f)
    files = run["files"]
    tools = [t["tool"] for t in files[0]["tools"]] if files else []
    try:
        import matplotlib
    except ImportError:
        plain_svg(files, tools, sys.argv[2])
        return
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "tav-bench"
    matplotlib.rcParams["svg.fonttype"] = "none"
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(8, 0.5 * len(files) + 1.2))
    step = 0.8 / max(len(tools), 1)
    for i, name in enumerate(tools):
        ys = [n + (i - (len(tools) - 1) / 2) * step for n in range(len(files))]
        ax.barh(ys, [f["tools"][i]["cold_ms"] for f in files], height=step, label=name)
    ax.set_yticks(list(range(len(files))))
    ax.set_yticklabels([f["name"] for f in files])
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel("cold open, ms")
    ax.legend()
    fig.tight_layout()
    fig.savefig(sys.argv[2], metadata={"Date": None})


if __name__ == "__main__":
    main()
