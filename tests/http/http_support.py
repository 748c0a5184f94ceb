"""A web server for the URL tests and the benchmark: Debian's nginx on
127.0.0.1 and a free port, with a configuration of its own in a temporary
directory (no system configuration, pid file or log is touched), serving one
folder and logging every request with its range and the bytes sent."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

# uri, status, Range header, body bytes, connection serial number
LOG_FORMAT = "$uri\\t$status\\t$http_range\\t$body_bytes_sent\\t$connection"

CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
pid {tmp}/nginx.pid;
error_log {tmp}/error.log warn;
events {{ worker_connections 256; }}
http {{
  log_format tav "{log_format}";
  access_log {tmp}/access.log tav;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_timeout 60s;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    location / {{ }}
  }}
{tls_server}}}
"""

TLS_SERVER = """\
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {tmp}/cert.pem;
    ssl_certificate_key {tmp}/key.pem;
    root {root};
    location / {{ }}
  }}
"""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Nginx:
    """with Nginx(root) as server: server.url("a/b.mp4"), server.log_entries().
    With tls, also an https server with a self-signed certificate for
    127.0.0.1: server.url(..., tls=True)."""

    def __init__(self, root, tls=False):
        self.root = os.path.abspath(root)
        self.tls = tls
        self.tmp = None
        self.process = None
        self.port = None
        self.tls_port = None

    def __enter__(self):
        if not os.access(NGINX, os.X_OK):
            raise RuntimeError("nginx is not installed (Debian package nginx-light)")
        self.tmp = tempfile.mkdtemp(prefix="tav-nginx-")
        if self.tls:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", os.path.join(self.tmp, "key.pem"),
                            "-out", os.path.join(self.tmp, "cert.pem")],
                           check=True, capture_output=True, timeout=60)
        for attempt in range(5):
            self.port = free_port()
            self.tls_port = free_port() if self.tls else None
            tls_server = TLS_SERVER.format(tmp=self.tmp, port=self.tls_port,
                                           root=self.root) if self.tls else ""
            conf = os.path.join(self.tmp, "nginx.conf")
            with open(conf, "w") as f:
                f.write(CONFIG.format(tmp=self.tmp, port=self.port, root=self.root,
                                      log_format=LOG_FORMAT, tls_server=tls_server))
            self.process = subprocess.Popen(
                [NGINX, "-p", self.tmp, "-e", os.path.join(self.tmp, "error.log"), "-c", conf],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if wait_for_port(self.port, self.process) and (
                    not self.tls or wait_for_port(self.tls_port, self.process)):
                return self
            self._stop()
        self.__exit__(None, None, None)
        raise RuntimeError("nginx did not start")

    def _stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if self.process is not None and self.process.stderr is not None:
            self.process.stderr.close()
        self.process = None

    def __exit__(self, *exc):
        self._stop()
        if self.tmp is not None:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None
        return False

    def url(self, relative, tls=False):
        if tls:
            return "https://127.0.0.1:%d/%s" % (self.tls_port, relative)
        return "http://127.0.0.1:%d/%s" % (self.port, relative)

    def log_mark(self):
        """The log's length now: log_entries(since=mark) gives what followed."""
        path = os.path.join(self.tmp, "access.log")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def log_entries(self, since=0):
        """[(uri, status, range, body_bytes, connection)] in order.  nginx writes
        a request's line when the request ends; the caller's tool has ended."""
        path = os.path.join(self.tmp, "access.log")
        entries = []
        with open(path, "rb") as f:
            f.seek(since)
            for line in f.read().decode("utf-8", "replace").splitlines():
                uri, status, rng, body, connection = line.split("\t")
                entries.append((uri, int(status), "" if rng == "-" else rng, int(body),
                                int(connection)))
        return entries


def sample_files(data_dir):
    """Every bundled sample, as paths relative to data_dir, sorted."""
    samples = []
    for family in sorted(os.listdir(data_dir)):
        folder = os.path.join(data_dir, family)
        if not os.path.isdir(folder) or family in ("golden", "probe"):
            continue
        for name in sorted(os.listdir(folder)):
            if os.path.isfile(os.path.join(folder, name)):
                samples.append(family + "/" + name)
    return samples


def run_tool(tool, args, cwd=None, timeout=300):
    """(exit status, stdout, stderr) of one run of the tool."""
    p = subprocess.run([tool] + list(args), cwd=cwd, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
