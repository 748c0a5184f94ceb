"""tav.describe over HTTP range requests, against a server on 127.0.0.1
started by the test: every sample by URL as described locally, the requests
it costs, and servers that misbehave."""

import http.server
import json
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402
from tav import http as tav_http  # noqa: E402

DATA = os.path.abspath(os.environ.get("TAV_DATA",
                                      os.path.join(os.path.dirname(__file__), "../../tests/data")))


class Handler(http.server.BaseHTTPRequestHandler):
    """Files of DATA with Range support; the server's `mode` makes it
    misbehave on purpose."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.requests += 1
        mode = server.mode
        path = os.path.join(DATA, self.path.split("?", 1)[0].lstrip("/"))
        if mode == "404" or not os.path.isfile(path):
            return self.answer(404, b"not found")
        if mode == "403":
            return self.answer(403, b"forbidden")
        if mode == "500":
            return self.answer(500, b"broken")
        if mode == "redirect-loop":
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "slow":
            time.sleep(server.delay)
        with open(path, "rb") as f:
            data = f.read()
        rng = self.headers.get("Range", "")
        if mode == "no-range" or not rng.startswith("bytes="):
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data)
            except OSError:
                pass  # the client stopped reading
            return
        first, _, last = rng[6:].partition("-")
        first = int(first)
        last = min(int(last) if last else len(data) - 1, len(data) - 1)
        if mode == "416" or first >= len(data):
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{len(data)}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = data[first:last + 1]
        self.send_response(206)
        self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        server.bytes_sent += len(body)
        if mode == "short" or mode == "close":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(body)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that hang up on purpose


class Server:
    def __enter__(self):
        self.httpd = QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.mode = "ok"
        self.httpd.delay = 0
        self.httpd.requests = 0
        self.httpd.bytes_sent = 0
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)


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
                    url = s.base + rel.replace(os.sep, "/") + "?X-Signature=abc"
                    hint = tav._names.extension_format(rel)
                    try:
                        with open(os.path.join(DATA, rel), "rb") as f:
                            local = tav.describe_stream(f, hint=hint).to_json()
                    except tav.NotMediaError:
                        local = None
                    before = s.httpd.requests
                    if local is None:
                        with self.assertRaises(tav.NotMediaError):
                            tav.describe(url)
                        continue
                    remote = tav.describe(url)
                    self.assertEqual(remote.path, url)
                    self.assertEqual(without_path(remote.to_json()), without_path(local))
                    size = os.path.getsize(os.path.join(DATA, rel))
                    if size <= 64 * 1024:
                        self.assertEqual(s.httpd.requests - before, 1)  # one block

    def test_a_read_over_held_and_missing_blocks_keeps_what_it_reads(self):
        # Block 0 is the oldest held when a read spans it and three missing
        # blocks: fetching those must not push out block 0 before it is
        # copied.
        rel = "mpeg/long_ts_mpeg2_mp2.ts"
        with open(os.path.join(DATA, rel), "rb") as f:
            data = f.read()
        self.assertGreater(len(data), 16 * 1024)
        with Server() as s:
            with tav_http.RangeFile(s.base + rel, block_size=1024, blocks_kept=4) as f:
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
                    with tav_http.RangeFile(s.base + rel) as f:
                        tav.describe_stream(f, hint=tav._names.extension_format(rel))
                        self.assertLessEqual(f.requests, 3)
                        self.assertLessEqual(f.bytes_received, 128 * 1024 + 1)


class Faults(unittest.TestCase):
    def test_servers_that_misbehave_give_a_clear_error(self):
        BIG = "mpeg/long_ts_mpeg2_mp2.ts"  # larger than one block
        SMALL = "audio/flac_44k_stereo.flac"
        cases = [
            ("404", SMALL, r"HTTP 404"),
            ("403", SMALL, r"HTTP 403"),
            ("500", SMALL, r"HTTP 500"),
            ("416", SMALL, r"416"),
            ("no-range", BIG, r"ignores range requests"),
            ("short", BIG, r"shorter than announced|closed|Remote end|timed out|IncompleteRead"),
            ("close", BIG, r"shorter than announced|closed|Remote end|timed out|IncompleteRead"),
            ("redirect-loop", SMALL, r"redirects"),
            ("slow", SMALL, r"timed out"),
        ]
        with Server() as s:
            for mode, rel, pattern in cases:
                with self.subTest(mode=mode):
                    s.httpd.mode = mode
                    s.httpd.delay = 3
                    start = time.monotonic()
                    with self.assertRaisesRegex(OSError, pattern):
                        tav.describe(s.base + rel, timeout=1, retries=1)
                    self.assertLess(time.monotonic() - start, 20)
            s.httpd.mode = "no-range"
            sent_before = s.httpd.bytes_sent
            # A small file from a server without Range support is described:
            # the first answer held all of it.
            d = tav.describe(s.base + SMALL)
            self.assertEqual(d.format, "flac")
            self.assertEqual(s.httpd.bytes_sent, sent_before)

    def test_not_a_url_scheme_is_a_path(self):
        with self.assertRaises(tav.NotMediaError):
            tav.describe("ftp://127.0.0.1/x.mp3")


if __name__ == "__main__":
    unittest.main()
