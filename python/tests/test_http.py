"""tav.describe over HTTP range requests, against a server on 127.0.0.1
started by the test (tests/http/hostile_server.py, shared with tavinfo's URL
fault tests): every sample by URL as described locally, the requests it
costs, and servers that misbehave."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
# The misbehaving server that tavinfo's URL fault tests use too.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/http"))
import hostile_server  # noqa: E402
import tav  # noqa: E402
from tav import http as tav_http  # noqa: E402

DATA = os.path.abspath(os.environ.get("TAV_DATA",
                                      os.path.join(os.path.dirname(__file__), "../../tests/data")))


def Server(delay=3.0):
    return hostile_server.HostileServer([DATA], delay=delay)


def samples():
    out = []
    for root, dirs, files in os.walk(DATA):
        dirs[:] = sorted(d for d in dirs if d not in ("probe", "golden"))
        out += [os.path.relpath(os.path.join(root, f), DATA) for f in sorted(files)
                if not f.endswith((".md", ".sh", ".json"))]
    return out


def without_path(line):
    obj = json.loads(line)
    obj.pop("path")
    return obj


class ByUrl(unittest.TestCase):
    def test_every_sample_by_url_is_described_as_the_same_bytes_by_stream(self):
        with Server() as s:
            for rel in samples():
                with self.subTest(sample=rel):
                    url = s.url("ok", rel.replace(os.sep, "/")) + "?X-Signature=abc"
                    hint = tav._names.extension_format(rel)
                    try:
                        with open(os.path.join(DATA, rel), "rb") as f:
                            local = tav.describe_stream(f, hint=hint).to_json()
                    except tav.NotMediaError:
                        local = None
                    before = s.requests
                    if local is None:
                        with self.assertRaises(tav.NotMediaError):
                            tav.describe(url)
                        continue
                    remote = tav.describe(url)
                    self.assertEqual(remote.path, url)
                    self.assertEqual(without_path(remote.to_json()), without_path(local))
                    size = os.path.getsize(os.path.join(DATA, rel))
                    if size <= 64 * 1024:
                        self.assertEqual(s.requests - before, 1)  # one block

    def test_a_read_over_held_and_missing_blocks_keeps_what_it_reads(self):
        # Block 0 is the oldest held when a read spans it and three missing
        # blocks: fetching those must not push out block 0 before it is
        # copied.
        rel = "mpeg/long_ts_mpeg2_mp2.ts"
        with open(os.path.join(DATA, rel), "rb") as f:
            data = f.read()
        self.assertGreater(len(data), 16 * 1024)
        with Server() as s:
            with tav_http.RangeFile(s.url("ok", rel), block_size=1024, blocks_kept=4) as f:
                for block in (10, 11, 12):
                    f.seek(block * 1024)
                    self.assertEqual(f.read(10), data[block * 1024:block * 1024 + 10])
                f.seek(0)
                self.assertEqual(f.read(4096), data[:4096])

    def test_caps_on_requests_for_containers_read_from_the_head(self):
        # Files of any size whose headers are at the start cost a few
        # requests, not a download.
        with Server() as s:
            for rel in ("riff/avi_mpeg4_mp3_vbr.avi", "iso/mp4_h264_aac.mp4",
                        "audio/flac_picture_padding.flac", "mkv/mkv_h264_aac.mkv"):
                path = os.path.join(DATA, rel)
                if not os.path.exists(path):
                    continue
                with self.subTest(sample=rel):
                    with tav_http.RangeFile(s.url("ok", rel)) as f:
                        tav.describe_stream(f, hint=tav._names.extension_format(rel))
                        self.assertLessEqual(f.requests, 3)
                        self.assertLessEqual(f.bytes_received, 128 * 1024 + 1)


class Faults(unittest.TestCase):
    def test_servers_that_misbehave_give_a_clear_error(self):
        BIG = "mpeg/long_ts_mpeg2_mp2.ts"  # larger than one block
        SMALL = "audio/flac_44k_stereo.flac"
        cases = [
            ("status/404", SMALL, r"HTTP 404"),
            ("status/403", SMALL, r"HTTP 403"),
            ("status/500", SMALL, r"HTTP 500"),
            ("status/416", SMALL, r"416"),
            ("norange", BIG, r"ignores range requests"),
            ("cut", BIG, r"shorter than announced|closed|Remote end|timed out|IncompleteRead"),
            ("short", BIG, r"shorter than announced"),
            ("loop", SMALL, r"redirects"),
            ("slow", SMALL, r"timed out"),
            # What the server did, said as such.
            ("longline", SMALL, r"the server sent a header line longer than 64 KiB"),
            ("endless", SMALL, r"the server sent more than 100 header lines"),
            ("total63", SMALL, r"a total of 9223372036854775808 bytes in Content-Range, more "
             r"than a file can have"),
            ("total64m1", SMALL, r"a total of 18446744073709551615 bytes"),
            ("total64", SMALL, r"a total of 18446744073709551616 bytes"),
            ("wrongrange", BIG, r"the server answered bytes 1-65536 to a request for bytes "
             r"0-65535"),
            # One byte every 0.2 s: the request's deadline ends it, not the
            # wait for each byte.
            ("trickle", SMALL, r"no complete answer within 1 s"),
            ("hang", SMALL, r"no complete answer within 1 s"),
        ]
        with Server() as s:
            for fault, rel, pattern in cases:
                with self.subTest(fault=fault):
                    start = time.monotonic()
                    with self.assertRaisesRegex(OSError, pattern):
                        tav.describe(s.url(fault, rel), timeout=1, retries=1)
                    self.assertLess(time.monotonic() - start, 20)
            # A small file from a server without Range support is described:
            # the first answer held all of it, nothing more was asked.
            d = tav.describe(s.url("norange", SMALL))
            self.assertEqual(d.format, "flac")
            self.assertEqual(s.counts["/norange/" + SMALL], 1)

    def test_ctrl_c_cancels_a_transfer_in_flight(self):
        # A server that says nothing and a 30 s timeout: Ctrl-C ends the
        # describe at once with KeyboardInterrupt, raised after the library
        # has returned (nothing is left half-open behind it).
        code = ("import sys, tav\n"
                "sys.stdout.write('go\\n'); sys.stdout.flush()\n"
                "try:\n"
                "    tav.describe(sys.argv[1], timeout=30)\n"
                "except KeyboardInterrupt:\n"
                "    print('interrupted')\n")
        with Server() as s:
            env = dict(os.environ, PYTHONPATH=os.path.join(os.path.dirname(__file__), ".."))
            url = s.url("hang", "audio/flac_44k_stereo.flac")
            p = subprocess.Popen([sys.executable, "-c", code, url], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env)
            try:
                self.assertEqual(p.stdout.readline(), b"go\n")
                time.sleep(0.5)  # the first request is waiting on the server
                sent = time.monotonic()
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=20)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.communicate()
            self.assertLess(time.monotonic() - sent, 10)
            self.assertEqual(out, b"interrupted\n", err)

    def test_a_failed_request_is_not_asked_again(self):
        # The first request succeeds, every later one is reset: the failure
        # is kept, and a read after it asks nothing of the server.
        rel = "mpeg/long_ts_mpeg2_mp2.ts"
        with Server() as s:
            with tav_http.RangeFile(s.url("first-only", rel), retries=0) as f:
                f.seek(100 * 1024)  # past the 64 KiB of the first answer
                with self.assertRaises(tav_http.HTTPReadError):
                    f.read(10)
                asked = s.requests
                with self.assertRaises(tav_http.HTTPReadError):
                    f.read(10)
                self.assertEqual(s.requests, asked)
                f.seek(0)
                self.assertEqual(len(f.read(10)), 10)  # the head is still held

    def test_not_a_url_scheme_is_a_path(self):
        # Taken as a local path, which does not exist: no request is made.
        with self.assertRaises(FileNotFoundError):
            tav.describe("ftp://127.0.0.1/x.mp3")


if __name__ == "__main__":
    unittest.main()
