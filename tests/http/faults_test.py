"""tavinfo over HTTP against a misbehaving server: a small Python server on
127.0.0.1 whose path prefix picks the fault.  Each faulty URL gets one clear
line on stderr and exit status 1, and the files after it are still described;
nothing hangs (every wait is bounded) and a server that ignores Range never
has its large file downloaded.

Usage: faults_test.py TAVINFO DATA_DIR"""

import http.server
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_support  # noqa: E402
import large_samples  # noqa: E402

CHUNK = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    """/FAULT/relative/path: the file under the server's roots, served with
    the fault; /ok/... serves ranges properly."""

    protocol_version = "HTTP/1.1"
    roots = []
    counts = {}
    lock = threading.Lock()
    sent = {}  # path -> body bytes written

    def log_message(self, *args):
        pass

    def file_bytes(self, relative):
        for root in self.roots:
            path = os.path.join(root, relative)
            if os.path.isfile(path):
                return path
        return None

    def count(self):
        with self.lock:
            self.counts[self.path] = self.counts.get(self.path, 0) + 1
            return self.counts[self.path]

    def send_body(self, path, start, length):
        written = 0
        try:
            with open(path, "rb") as f:
                f.seek(start)
                while written < length:
                    data = f.read(min(CHUNK, length - written))
                    if not data:
                        break
                    self.wfile.write(data)
                    written += len(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            with self.lock:
                self.sent[self.path] = self.sent.get(self.path, 0) + written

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

    def do_GET(self):
        fault, _, relative = self.path.lstrip("/").partition("/")
        n = self.count()
        if fault == "status":  # /status/CODE/...
            code, _, relative = relative.partition("/")
            return self.answer(int(code), body=b"no\n")
        if fault == "loop":
            return self.answer(302, [("Location", self.path)])
        if fault == "moved":
            return self.answer(301, [("Location", "/ok/" + relative)])
        if fault == "reset":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        if fault == "slow":
            time.sleep(5)
        if fault == "flaky" and n <= 2:
            return self.answer(503, body=b"busy\n")
        path = self.file_bytes(relative)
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
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        first, last = rng
        length = last - first + 1
        total = "*" if fault == "nosize" else str(size)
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
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        return self.send_body(path, first, length)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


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
    ("ok/" + small, [], None),
]


def main():
    tool, data_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    tmp = tempfile.mkdtemp(prefix="tav-http-faults-")
    server = None
    try:
        large_samples.make_large_samples(data_dir, tmp)
        Handler.roots = [data_dir, tmp]
        server = Server(("127.0.0.1", 0), Handler)
        port = server.server_address[1]
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        base = "http://127.0.0.1:%d/" % port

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
        sent = Handler.sent.get("/norange/" + large, 0)
        print("norange large: %d of %d bytes written before the client left" % (sent, full))
        if sent >= full // 4:
            failures.append("the client read %d of %d bytes of a server that ignores Range" %
                            (sent, full))
        # Generous bound: the slow case waits 2 s, retries sleep 0.3 s each.
        if elapsed > 60:
            failures.append("the run took %.1f s" % elapsed)

        # Without retries, a 5xx answer fails at once.
        Handler.counts.clear()
        status, out, err = http_support.run_tool(tool, ["--retries", "0", base + "flaky/" + small],
                                                 timeout=60)
        if status != 1 or "HTTP 503" not in err or "attempts" in err:
            failures.append("flaky without retries: status %d, stderr %r" % (status, err))
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print("FAIL: " + f)
    print("%d cases, %d failures" % (len(CASES) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
