#!/usr/bin/env python3
"""Compares tavinfo's values with ffprobe's and MediaInfo's over files.

    scripts/crosscheck.py [--tool build/tavinfo] FILE_OR_FOLDER...

For every file, each value tavinfo gives (duration, video size, frame rate,
sample rate, channels) is compared with what ffprobe and the mediainfo
command say.  A value that both contradict (durations beyond 5 % or one
frame, frame rates beyond 1 %, sizes, rates and channels exactly) is printed
as a fault; a value neither peer gives is not judged.  Exit status 1 when
there is a fault.
"""
import argparse
import json
import os
import subprocess
import sys


def run_json(cmd):
    try:
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=60, check=False).stdout
        return json.loads(out.decode("utf-8", "replace") or "null")
    except (ValueError, subprocess.TimeoutExpired):
        return None


def number(v):
    try:
        if isinstance(v, str) and "/" in v:
            n, d = v.split("/", 1)
            return float(n) / float(d) if float(d) else None
        return float(v)
    except (TypeError, ValueError):
        return None


def ffprobe_values(path):
    j = run_json(["ffprobe", "-v", "quiet", "-print_format", "json", "-show_format",
                  "-show_streams", path]) or {}
    streams = j.get("streams", [])
    video = next((s for s in streams if s.get("codec_type") == "video" and
                  not s.get("disposition", {}).get("attached_pic")), None)
    audio = next((s for s in streams if s.get("codec_type") == "audio"), None)
    v = {}
    d = number(j.get("format", {}).get("duration"))
    if d is not None:
        v["duration"] = d * 1000
    if video:
        v["width"], v["height"] = video.get("width"), video.get("height")
        fr = number(video.get("avg_frame_rate")) or number(video.get("r_frame_rate"))
        if fr:
            v["frame_rate"] = fr
        vd = number(video.get("duration"))
        if vd is not None:
            v["video_duration"] = vd * 1000
    if audio:
        v["sample_rate"] = number(audio.get("sample_rate"))
        v["channels"] = audio.get("channels")
        ad = number(audio.get("duration"))
        if ad is not None:
            v["audio_duration"] = ad * 1000
    return v


def mediainfo_values(path):
    j = run_json(["mediainfo", "--Output=JSON", path]) or {}
    tracks = (j.get("media") or {}).get("track", []) if isinstance(j, dict) else []
    general = next((t for t in tracks if t.get("@type") == "General"), {})
    video = next((t for t in tracks if t.get("@type") == "Video"), None)
    audio = next((t for t in tracks if t.get("@type") == "Audio"), None)
    v = {}
    d = number(general.get("Duration"))
    if d is not None:
        v["duration"] = d * 1000
    if video:
        v["width"], v["height"] = number(video.get("Width")), number(video.get("Height"))
        fr = number(video.get("FrameRate"))
        if fr:
            v["frame_rate"] = fr
        vd = number(video.get("Duration"))
        if vd is not None:
            v["video_duration"] = vd * 1000
    if audio:
        v["sample_rate"] = number(audio.get("SamplingRate"))
        v["channels"] = number(audio.get("Channels"))
        ad = number(audio.get("Duration"))
        if ad is not None:
            v["audio_duration"] = ad * 1000
    return v


def tav_values(tool, path):
    out = subprocess.run([tool, "--json", "--no-progress", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=60).stdout
    line = json.loads(out.decode("utf-8", "replace").splitlines()[0])
    if not line.get("ok"):
        return None, line.get("error")
    p = line["properties"]
    v = {}
    for key in ("duration", "video_duration", "audio_duration", "width", "height", "frame_rate"):
        if key in p:
            v[key] = p[key]
    af = p.get("audio_format")
    if af:
        v["sample_rate"] = af.get("samples_per_sec")
        v["channels"] = af.get("channels")
    return v, line.get("format")


def agrees(key, mine, theirs, frame_ms):
    if theirs is None:
        return True  # not judged
    if key.endswith("duration"):
        return abs(mine - theirs) <= max(0.05 * theirs, frame_ms, 1)
    if key == "frame_rate":
        return abs(mine - theirs) <= 0.01 * theirs
    return float(mine) == float(theirs)


def files(args):
    for a in args:
        if os.path.isdir(a):
            for root, _, names in os.walk(a):
                for n in sorted(names):
                    yield os.path.join(root, n)
        else:
            yield a


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/tavinfo")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    faults = refused = described = 0
    for path in files(args.paths):
        mine, fmt = tav_values(args.tool, path)
        if mine is None:
            refused += 1
            print("refused  %s: %s" % (path, fmt))
            continue
        described += 1
        ff, mi = ffprobe_values(path), mediainfo_values(path)
        rate = ff.get("frame_rate") or mi.get("frame_rate")
        frame_ms = 1000.0 / rate if rate else 0
        for key, value in mine.items():
            if key not in ff and key not in mi:
                continue
            if not agrees(key, value, ff.get(key), frame_ms) and \
               not agrees(key, value, mi.get(key), frame_ms):
                faults += 1
                print("FAULT    %s [%s] %s: %s (ffprobe %s, mediainfo %s)" %
                      (path, fmt, key, value, ff.get(key), mi.get(key)))
    print("%d described, %d refused, %d values both peers contradict" %
          (described, refused, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
