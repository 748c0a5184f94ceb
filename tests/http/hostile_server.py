"""A misbehaving web server for the URL fault tests of tavinfo and of the
Python package: one small server on 127.0.0.1 and a free port, whose path
prefix picks the fault.

    with HostileServer([data_dir]) as server:
        server.url("ok", "iso/clip.mp4")         # ranges served properly
        server.url("status/404", "iso/clip.mp4") # an answer with that status

Faults (the first path segment):
    ok          ranges served properly
    status/N    an answer with status N and a short body
    loop        a redirect to itself
    moved       a redirect to ok/
    reset       the connection shut without an answer
    slow        the answer after `delay` seconds
    flaky       503 for the first two requests of a path, then ok
    norange     200 with the whole body, Range ignored
    first-only  the first request answered, every later one reset
    nosize      Content-Range without a total ("bytes 0-99/*")
    short       headers that agree, a body half as long as the range
    cut         the whole length announced, the connection closed halfway
    longline    a header line of 10 MB
    endless     header lines without end (until the client leaves)
    total63     Content-Range totals of 2^63, 2^64 - 1 and 2^64
    total64m1
    total64
    wrongrange  a 206 that names (and sends) a range one byte later
    trickle     the body one byte every 0.2 s
    hang        the request read, then nothing for `hang` seconds

Every wait of the server is bounded, and it stops at the end of the `with`
block, pass or fail.  The query part of a URL is ignored."""

import http.server
import os
import re
import socket
import threading
import time

CHUNK = 64 * 1024

TOTALS = {"total63": 2 ** 63, "total64m1": 2 ** 64 - 1, "total64": 2 ** 64}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass  # clients that leave on purpose

    def file_path(self, relative):
        for root in self.server.roots:
            path = os.path.join(root, relative)
            if os.path.isfile(path):
                return path
        return None

    def count(self, key):
        s = self.server
        with s.lock:
            s.requests += 1
            s.counts[key] = s.counts.get(key, 0) + 1
            return s.counts[key]

    def sent(self, n):
        s = self.server
        with s.lock:
            s.bytes_sent += n
            s.sent[self.key] = s.sent.get(self.key, 0) + n

    def send_body(self, path, start, length, pause=0.0):
        written = 0
        try:
            with open(path, "rb") as f:
                f.seek(start)
                step = 1 if pause else CHUNK
                while written < length and not self.server.stopping.is_set():
                    data = f.read(min(step, length - written))
                    if not data:
                        break
                    self.wfile.write(data)
                    written += len(data)
                    if pause:
                        self.wfile.flush()
                        self.server.stopping.wait(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            self.sent(written)

    def requested_range(self, size):
        m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        if not m:
            return None
        first = int(m.group(1))
        last = int(m.group(2)) if m.group(2) else size - 1
        return first, min(last, size - 1)

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hang_up(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def do_GET(self):
        self.key = self.path.split("?", 1)[0]
        fault, _, relative = self.key.lstrip("/").partition("/")
        n = self.count(self.key)
        stopping = self.server.stopping
        if fault == "status":  # /status/CODE/...
            code, _, relative = relative.partition("/")
            return self.answer(int(code), body=b"no\n")
        if fault == "loop":
            return self.answer(302, [("Location", self.path)])
        if fault == "moved":
            return self.answer(301, [("Location", "/ok/" + relative)])
        if fault == "reset":
            return self.hang_up()
        if fault == "slow":
            stopping.wait(self.server.delay)
        if fault == "hang":
            stopping.wait(self.server.hang)
            return self.hang_up()
        if fault == "flaky" and n <= 2:
            return self.answer(503, body=b"busy\n")
        if fault == "longline":
            self.send_response(206)
            self.send_header("X-Padding", "a" * (10 * 1024 * 1024))
            self.end_headers()
            return self.hang_up()
        if fault == "endless":
            self.send_response(206)
            deadline = time.monotonic() + 30
            i = 0
            while not stopping.is_set() and time.monotonic() < deadline:
                self.send_header("X-Line-%d" % i, "x" * 40)
                i += 1
                if i % 100 == 0:
                    self.flush_headers()
            return self.hang_up()
        path = self.file_path(relative)
        if path is None:
            return self.answer(404, body=b"not found\n")
        size = os.path.getsize(path)
        if fault == "norange":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            return self.send_body(path, 0, size)
        rng = self.requested_range(size)
        if rng is None or rng[0] >= size:
            return self.answer(416, [("Content-Range", "bytes */%d" % size)])
        if fault == "first-only" and n > 1:
            return self.hang_up()
        first, last = rng
        if fault == "wrongrange" and last + 1 < size:
            first, last = first + 1, last + 1
        length = last - first + 1
        total = "*" if fault == "nosize" else str(TOTALS.get(fault, size))
        self.send_response(206)
        self.send_header("Content-Range", "bytes %d-%d/%s" % (first, last, total))
        if fault == "short":
            # Headers that agree with each other, a body shorter than the range.
            self.send_header("Content-Length", str(length // 2))
            self.end_headers()
            return self.send_body(path, first, length // 2)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if fault == "cut":
            # The connection closes in the middle of the announced body.
            self.send_body(path, first, length // 2)
            return self.hang_up()
        if fault == "trickle":
            return self.send_body(path, first, length, pause=0.2)
        return self.send_body(path, first, length)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        pass  # clients that hang up on purpose


class HostileServer:
    """The server, started on entry and stopped on exit.  requests and
    bytes_sent count everything; counts and sent are per path."""

    def __init__(self, roots, delay=5.0, hang=30.0):
        self.roots = [os.path.abspath(r) for r in roots]
        self.delay = delay
        self.hang = hang
        self.httpd = None
        self.thread = None

    def __enter__(self):
        httpd = _Server(("127.0.0.1", 0), _Handler)
        httpd.roots = self.roots
        httpd.delay = self.delay
        httpd.hang = self.hang
        httpd.lock = threading.Lock()
        httpd.stopping = threading.Event()
        httpd.requests = 0
        httpd.bytes_sent = 0
        httpd.counts = {}
        httpd.sent = {}
        self.httpd = httpd
        self.thread = threading.Thread(target=httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = "http://127.0.0.1:%d/" % httpd.server_address[1]
        return self

    def __exit__(self, *exc):
        self.httpd.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)
        return False

    def url(self, fault, relative):
        return self.base + fault + "/" + relative

    def set_delay(self, seconds):
        self.httpd.delay = seconds

    @property
    def requests(self):
        return self.httpd.requests

    @property
    def bytes_sent(self):
        return self.httpd.bytes_sent

    @property
    def counts(self):
        return self.httpd.counts

    @property
    def sent(self):
        return self.httpd.sent
