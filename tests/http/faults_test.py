"""tavinfo over HTTP against a misbehaving server (hostile_server.py, which
the Python package's tests share): a small Python server on 127.0.0.1 whose
path prefix picks the fault.  Each faulty URL gets one clear
line on stderr and exit status 1, and the files after it are still described;
nothing hangs (every wait is bounded) and a server that ignores Range never
has its large file downloaded.

Usage: faults_test.py TAVINFO DATA_DIR"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_server  # noqa: E402
import http_support  # noqa: E402
import large_samples  # noqa: E402


small = "iso/mp4_h264_aac.mp4"
large = "large/iso_moov_last.mp4"
wav_large = "large/riff_long_data.wav"

# (url path, extra options, expected: None = described like the local file,
#  else a regex for its stderr line)
CASES = [
    ("ok/" + small, [], None),
    ("status/404/" + small, [], r"HTTP 404 \(not found\)"),
    ("status/403/" + small, [], r"HTTP 403 \(forbidden\)"),
    ("status/416/" + small, [], r"HTTP 416 \(range not satisfiable\)"),
    ("status/500/" + small, [], r"HTTP 500 \(server error\) \(after 3 attempts\)"),
    ("flaky/" + small, [], None),
    ("reset/" + small, [], r"connection reset .*\(after 3 attempts\)"),
    ("cut/" + small, [], r"connection closed before the body was complete \(after 3 attempts\)"),
    ("short/" + small, [], r"body shorter than asked \(4123 of 8247 bytes at 0\)"),
    ("first-only/" + large, [], r"connection reset .*\(after 3 attempts\)"),
    ("nosize/" + small, [], r"does not tell the file's size"),
    ("slow/" + small, [], r"no complete answer within 2 s"),
    ("moved/" + small, [], None),
    ("loop/" + small, [], r"more than 5 redirects"),
    ("norange/" + small, [], None),
    ("norange/" + wav_large, [], None),
    ("norange/" + large, [], r"ignores Range requests \(it answered 200 with the whole \d+ bytes\)"),
    ("ok/missing.mp4", [], r"HTTP 404"),
    ("longline/" + small, [], r"the server sent a header line longer than 100 KiB"),
    ("endless/" + small, [], r"the server sent more than 128 KiB of headers"),
    ("total63/" + small, [], r"a total of 9223372036854775808 bytes in Content-Range, more than "
     r"a file can have"),
    ("total64m1/" + small, [], r"a total of 18446744073709551615 bytes in Content-Range"),
    ("total64/" + small, [], r"a total of 18446744073709551616 bytes in Content-Range"),
    ("wrongrange/" + large, [], r"the server answered bytes 1-65536 to a request for bytes "
     r"0-65535"),
    ("trickle/" + small, [], r"no complete answer within 2 s"),
    ("ok/" + small, [], None),
]


def main():
    tool, data_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    tmp = tempfile.mkdtemp(prefix="tav-http-faults-")
    try:
        large_samples.make_large_samples(data_dir, tmp)
        with hostile_server.HostileServer([data_dir, tmp]) as server:
            run_cases(tool, data_dir, tmp, server, failures)
            interrupt(tool, server, failures)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print("FAIL: " + f)
    print("%d cases, %d failures" % (len(CASES) + 2, len(failures)))
    return 1 if failures else 0


def interrupt(tool, server, failures):
    """Ctrl-C while a request waits on a server that says nothing: the
    transfer is left at once (not after the 30 s timeout), every line written
    is whole, nothing is written for the file left, and the exit status is
    130."""
    hanging = server.url("hang", small)
    urls = [server.url("ok", small), hanging, server.url("ok", small)]
    p = subprocess.Popen([tool, "-j", "2", "--json", "--timeout", "30"] + urls,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = p.stdout.readline()
        time.sleep(0.3)  # the second request is waiting on the server
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        rest, err = p.communicate(timeout=25)
        waited = time.monotonic() - sent
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        failures.append("interrupt: tavinfo still ran 25 s after Ctrl-C")
        return
    lines = (first + rest).decode("utf-8").splitlines()
    err = err.decode("utf-8", "replace")
    print("interrupt: exit %d %.2f s after Ctrl-C, %d lines" % (p.returncode, waited, len(lines)))
    if p.returncode != 130:
        failures.append("interrupt: exit status %d, expected 130\n%s" % (p.returncode, err))
    if waited > 10:
        failures.append("interrupt: %.1f s from Ctrl-C to the end" % waited)
    for line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            failures.append("interrupt: a line that is not whole: %r" % line)
            continue
        if record["path"] == hanging:
            failures.append("interrupt: a line for the file left: %r" % line)
    if not re.search(r"tavinfo: interrupted after %d files?: " % len(lines), err):
        failures.append("interrupt: no summary for %d files in %r" % (len(lines), err))


def run_cases(tool, data_dir, tmp, server, failures):
    if True:
        base = server.base

        def local_json(relative):
            status, out, _ = http_support.run_tool(tool, ["--json", relative],
                                                   cwd=data_dir if relative == small else tmp)
            return out.strip()

        urls = [base + c[0] for c in CASES]
        started = time.monotonic()
        # One after another: the flaky and first-only servers count requests.
        status, out, err = http_support.run_tool(tool, ["-j", "1", "--json", "--timeout", "2",
                                                        "--retries", "2"] + urls, timeout=120)
        elapsed = time.monotonic() - started
        lines = out.splitlines()
        err_lines = err.splitlines()
        if status != 1:
            failures.append("exit status %d, expected 1" % status)
        if len(lines) != len(CASES):
            failures.append("%d output lines for %d URLs" % (len(lines), len(CASES)))
        for (path, _, expected), url, line in zip(CASES, urls, lines):
            relative = path.split("/", 1)[1]
            if path.startswith("status/"):
                relative = relative.split("/", 1)[1]
            mine = [e for e in err_lines if e.startswith("tavinfo: %s: " % url)]
            if expected is None:
                want = local_json(relative).replace('"path":"%s"' % relative,
                                                    '"path":"%s"' % url, 1)
                if line != want:
                    failures.append("%s: not described as locally:\n  %s\n  %s" %
                                    (path, line, want))
                if mine:
                    failures.append("%s: unexpected error %s" % (path, mine))
            else:
                if '"ok":false' not in line:
                    failures.append("%s: described, expected a refusal: %s" % (path, line))
                if len(mine) != 1 or not re.search(expected, mine[0]):
                    failures.append("%s: stderr %s does not match %r" % (path, mine, expected))
            print("%-40s %s" % (path, mine[0].split(": ", 2)[2] if mine else "described"))
        # A server that ignores Range: the large file was not downloaded.
        full = os.path.getsize(os.path.join(tmp, large))
        sent = server.sent.get("/norange/" + large, 0)
        print("norange large: %d of %d bytes written before the client left" % (sent, full))
        if sent >= full // 4:
            failures.append("the client read %d of %d bytes of a server that ignores Range" %
                            (sent, full))
        # Generous bound: the slow case waits 2 s, retries sleep 0.3 s each.
        if elapsed > 60:
            failures.append("the run took %.1f s" % elapsed)

        # Without retries, a 5xx answer fails at once.
        server.counts.clear()
        status, out, err = http_support.run_tool(tool, ["--retries", "0", base + "flaky/" + small],
                                                 timeout=60)
        if status != 1 or "HTTP 503" not in err or "attempts" in err:
            failures.append("flaky without retries: status %d, stderr %r" % (status, err))


if __name__ == "__main__":
    sys.exit(main())
