"""tavinfo over HTTP against a real web server (nginx on 127.0.0.1): every
bundled sample, and large files made from them, described by URL the same as
read locally (but for the path), within the requests and bytes each format's
layout calls for, counted from the server's access log.

Usage: nginx_test.py TAVINFO DATA_DIR"""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_support  # noqa: E402
import large_samples  # noqa: E402

KIB = 1024
MIB = 1024 * 1024
BLOCK = 32 * KIB  # slack for the rounding of the library's reads

# family: (most requests, most body bytes); None: no limit of that kind.
CAPS = {
    "riff": (3, 128 * KIB),
    "asf": (3, 128 * KIB),
    "flv": (3, 128 * KIB),
    "mkv": (3, 128 * KIB),
    "flac": (3, 128 * KIB),
    "aiff-au": (3, 128 * KIB),
    "real": (3, 128 * KIB),
    "iso-moov-first": (3, 128 * KIB),
    # Ogg: the head pages and the last page (the duration), like the others.
    "ogg": (3, 128 * KIB),
    # Files that are not media: refused from their first bytes.
    "nonmedia": (3, 128 * KIB),
    # Audio-only containers (CAF, WavPack, TTA, Musepack, Wave64) and DV: the
    # head, and for CAF the packet table after the audio.
    "lossless": (3, 128 * KIB),
    "dv": (3, 128 * KIB),
    "iso-moov-last": (5, None),
    # The stream scan reads about 1 MiB at the head and 1 MiB at the tail;
    # the rounding of the reads adds a little at each end of each window.
    "mpeg": (None, 2 * MIB + 4 * BLOCK),
    # MPEG audio: one 512,000-byte buffer after the tags, and the tail tag.
    "mp3": (None, 512000 + 3 * BLOCK),
}


def family_of(relative, data_dir):
    folder, name = relative.split("/", 1)
    ext = name.rsplit(".", 1)[-1].lower()
    if folder == "iso":
        return large_samples.iso_family(os.path.join(data_dir, relative))
    if folder == "audio":
        if ext == "flac":
            return "flac"
        if ext in ("aif", "aiff", "aifc", "au", "snd"):
            return "aiff-au"
        if ext == "wav":
            return "riff"
        return "mp3"
    if folder == "mpeg":
        return "mp3" if ext in ("mp1", "mp2", "mp3") else "mpeg"
    return folder


def without_summary(err):
    """stderr without the closing summary line, whose time differs by run."""
    return re.sub(r"(?m)^tavinfo: (interrupted after )?\d+ files?: .*\n", "", err)


def main():
    tool, data_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    root = tempfile.mkdtemp(prefix="tav-http-root-")
    try:
        samples = http_support.sample_files(data_dir)
        families = {s: family_of(s, data_dir) for s in samples}
        for folder in sorted({s.split("/")[0] for s in samples}):
            os.symlink(os.path.join(data_dir, folder), os.path.join(root, folder))
        for relative, family in large_samples.make_large_samples(data_dir, root):
            samples.append(relative)
            families[relative] = family

        with http_support.Nginx(root, tls=True) as server:
            urls = [server.url(s) for s in samples]
            # One thread: one connection for the whole run.
            for mode in (["-j", "1", "--json"], ["-j", "1"], ["-j", "1", "--csv"]):
                status_local, out_local, err_local = http_support.run_tool(tool, mode + samples,
                                                                           cwd=root)
                mark = server.log_mark()
                status_url, out_url, err_url = http_support.run_tool(tool, mode + urls, cwd=root)
                json_mode = "--json" in mode
                label = mode[-1].lstrip("-") if len(mode) > 2 else "text"
                if status_url != status_local:
                    failures.append("%s: exit status %d by URL, %d locally\n%s" %
                                    (label, status_url, status_local, err_url))
                if json_mode:
                    json_out = out_url
                    local_lines = out_local.splitlines()
                    url_lines = out_url.splitlines()
                    if len(local_lines) != len(samples) or len(url_lines) != len(samples):
                        failures.append("json: %d local lines, %d URL lines, %d samples" %
                                        (len(local_lines), len(url_lines), len(samples)))
                    for sample, url, a, b in zip(samples, urls, local_lines, url_lines):
                        if a.replace('"path":"%s"' % sample, '"path":"%s"' % url, 1) != b:
                            failures.append("json differs for %s:\n  local %s\n  url   %s" %
                                            (sample, a, b))
                elif label == "csv":
                    # A header row, then one row per sample starting with its path.
                    local_rows = out_local.split("\r\n")
                    expected = local_rows[:1] + [
                        row.replace(sample + ",", url + ",", 1)
                        for sample, url, row in zip(samples, urls, local_rows[1:])
                    ] + local_rows[len(samples) + 1:]
                    if expected != out_url.split("\r\n"):
                        failures.append("csv output differs by URL")
                else:
                    expected = out_local
                    for sample, url in zip(samples, urls):
                        expected = expected.replace(sample + "\n", url + "\n", 1)
                    if expected != out_url:
                        failures.append("text output differs by URL")
                    expected_err = without_summary(err_local)
                    for sample, url in zip(samples, urls):
                        expected_err = expected_err.replace(sample + ":", url + ":", 1)
                    if expected_err != without_summary(err_url):
                        failures.append("stderr differs by URL:\n%s\n%s" % (err_local, err_url))
                entries = server.log_entries(since=mark)
                connections = {e[4] for e in entries}
                if len(connections) != 1:
                    failures.append("%s: %d connections for one run, expected 1" %
                                    (label, len(connections)))
                if json_mode:
                    json_entries = entries

            # Four threads: the same output, at most one connection each.
            mark = server.log_mark()
            status, out, err = http_support.run_tool(tool, ["-j", "4", "--json"] + urls, cwd=root)
            connections = {e[4] for e in server.log_entries(since=mark)}
            if out != json_out:
                failures.append("-j 4: the output differs from -j 1")
            if not 1 <= len(connections) <= 4:
                failures.append("-j 4: %d connections, expected 1 to 4" % len(connections))

            # https: the certificate is checked (this one is self-signed, so
            # refused) unless --insecure is given.
            sample = "iso/mp4_h264_aac.mp4"
            tls_url = server.url(sample, tls=True)
            _, want, _ = http_support.run_tool(tool, ["--json", sample], cwd=root)
            status, out, err = http_support.run_tool(tool, ["--json", tls_url])
            if status != 1 or "certificate" not in err.lower():
                failures.append("https with a self-signed certificate: status %d, %r" %
                                (status, err))
            status, out, err = http_support.run_tool(tool, ["--json", "--insecure", tls_url])
            if status != 0 or out != want.replace('"path":"%s"' % sample,
                                                  '"path":"%s"' % tls_url, 1):
                failures.append("https --insecure: status %d, %r %r" % (status, out, err))

        per_file = {}
        for uri, status, rng, body, _ in json_entries:
            count, total, bad = per_file.get(uri.lstrip("/"), (0, 0, []))
            if status != 206 or not rng:
                bad = bad + ["%d %s" % (status, rng or "no range")]
            per_file[uri.lstrip("/")] = (count + 1, total + body, bad)

        print("%-52s %-15s %8s %10s" % ("file", "family", "requests", "bytes"))
        for sample in samples:
            requests, total, bad = per_file.get(sample, (0, 0, []))
            family = families[sample]
            # A folder of its own without a row: the containers' caps.
            max_requests, max_bytes = CAPS.get(family, CAPS["riff"])
            print("%-52s %-15s %8d %10d" % (sample, family, requests, total))
            if requests == 0:
                failures.append("%s: no request reached the server" % sample)
            if bad:
                failures.append("%s: answers other than 206 for a range: %s" % (sample, bad))
            if max_requests is not None and requests > max_requests:
                failures.append("%s (%s): %d requests, at most %d" %
                                (sample, family, requests, max_requests))
            if max_bytes is not None and total > max_bytes:
                failures.append("%s (%s): %d bytes, at most %d" %
                                (sample, family, total, max_bytes))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    for f in failures:
        print("FAIL: " + f)
    print("%d samples, %d failures" % (len(samples), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
