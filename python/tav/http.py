"""A seekable file object over HTTP(S) range requests, so that files on web
servers and object stores (a presigned URL is plain HTTPS) are described
without being downloaded.

The first request asks for the first 64 KiB and gives the size (from
Content-Range); its bytes are kept.  Every other read asks for exactly the
bytes it lacks, in one request: the library's own read cache reads in 64 KiB
blocks and holds the head, the tail and a moving window of the file, so that
each region is asked for once.  One connection is kept per file.  Each
request has one deadline (``timeout`` seconds for connecting, waiting and
receiving together), a 206 answer must name the range asked for, and once a
request fails every later read fails the same way without asking again.  A
server that ignores Range is refused unless the whole body fits in that first
answer; nothing more of it is read.
"""

from __future__ import annotations

import http.client
import io
import re
import socket
import ssl
import threading
import time
import urllib.parse
from typing import Dict, Optional, Tuple

BLOCK_SIZE = 64 * 1024
BLOCKS_KEPT = 8  # no longer used: accepted for callers that pass it
MAX_REDIRECTS = 5
# The largest size a file can have: the library's positions are signed
# 64-bit numbers.
LARGEST_SIZE = 2 ** 63 - 1
# Body bytes taken from the socket at a time, so that the deadline is looked
# at between them.
_CHUNK = 64 * 1024

_CONTENT_RANGE = re.compile(r"bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)", re.I)


class HTTPReadError(OSError):
    """A URL that could not be read as asked: an HTTP status, a server that
    ignores Range, a body shorter than announced, a timeout."""


def is_url(text: str) -> bool:
    return text[:7].lower() == "http://" or text[:8].lower() == "https://"


def url_path(url: str) -> str:
    """The path of the URL, without query or fragment."""
    return urllib.parse.urlsplit(url).path


class RangeFile(io.RawIOBase):
    """A read-only, seekable file object over one URL."""

    def __init__(self, url: str, timeout: float = 30.0, retries: int = 2,
                 insecure: bool = False, block_size: int = BLOCK_SIZE,
                 blocks_kept: int = BLOCKS_KEPT):
        super().__init__()
        del blocks_kept  # the library's read cache holds what a block cache held
        self.url = url
        self.timeout = timeout
        self.retries = max(0, retries)
        self.insecure = insecure
        self.block_size = max(1, block_size)  # the first request's length
        self.requests = 0
        self.bytes_received = 0
        self._pos = 0
        self._head = b""  # the first answer's bytes, from 0
        self._failure: Optional[HTTPReadError] = None
        self._conn: Optional[http.client.HTTPConnection] = None
        self._conn_key: Optional[Tuple[str, str, int]] = None
        self._target = url  # after redirects
        self.size = self._first_request()

    # ---- HTTP -------------------------------------------------------------

    def _connection(self, url: str) -> Tuple[http.client.HTTPConnection, str]:
        parts = urllib.parse.urlsplit(url)
        scheme = parts.scheme.lower()
        if scheme not in ("http", "https"):
            raise HTTPReadError(f"{url}: not an http or https URL")
        port = parts.port or (443 if scheme == "https" else 80)
        key = (scheme, parts.hostname or "", port)
        if self._conn is None or self._conn_key != key:
            self._close_connection()
            if scheme == "https":
                context = ssl.create_default_context()  # the system's CA store
                if self.insecure:
                    context.check_hostname = False
                    context.verify_mode = ssl.CERT_NONE
                self._conn = http.client.HTTPSConnection(key[1], port, timeout=self.timeout,
                                                         context=context)
            else:
                self._conn = http.client.HTTPConnection(key[1], port, timeout=self.timeout)
            self._conn_key = key
        path = parts.path or "/"
        if parts.query:
            path += "?" + parts.query
        return self._conn, path

    def _close_connection(self) -> None:
        if self._conn is not None:
            try:
                self._conn.close()
            except Exception:
                pass
        self._conn = None
        self._conn_key = None

    def _cut_connection(self, state: "list[bool]", lock: threading.Lock) -> None:
        """At the deadline: ends whatever the request waits on (connecting,
        headers, body) by shutting the socket down under it, unless the
        request ended first.  state: [armed, fired]."""
        with lock:
            if not state[0]:
                return
            state[1] = True
            self._shut_socket()

    def _shut_socket(self) -> None:
        conn = self._conn
        sock = getattr(conn, "sock", None) if conn is not None else None
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _read_body(self, resp: http.client.HTTPResponse, want: int, deadline: float) -> bytes:
        """Up to want bytes of the body, a piece at a time, each wait bounded
        by what is left of the deadline."""
        parts = []
        got = 0
        while got < want:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout()
            sock = getattr(self._conn, "sock", None)
            if sock is not None:
                sock.settimeout(left)
            piece = resp.read1(min(_CHUNK, want - got))
            if not piece:
                break
            parts.append(piece)
            got += len(piece)
        return b"".join(parts)

    def _drain(self, resp: http.client.HTTPResponse, deadline: float) -> None:
        """Reads a small answer's body to its end, so that the connection
        can carry the next request; a larger one ends the connection."""
        self._read_body(resp, 64 * 1024, deadline)
        if resp.length == 0:
            resp.close()
        if not resp.isclosed() or resp.will_close:
            self._close_connection()

    def _get(self, first: int, last: int) -> Tuple[int, Dict[str, str], bytes]:
        """One range request, with redirects followed and resets and 5xx
        answers retried; (status, headers, body).  The body of an answer that
        ignores the range is read no further than the range's length.  Each
        attempt has one deadline for all of it."""
        want = last - first + 1
        attempt = 0
        while True:
            url = self._target
            deadline = time.monotonic() + self.timeout
            # Shuts the socket at the deadline: a server that sends its header
            # lines or its body a byte at a time cannot hold the request.
            state, lock = [True, False], threading.Lock()
            watchdog = threading.Timer(self.timeout, self._cut_connection, (state, lock))
            watchdog.daemon = True
            watchdog.start()
            try:
                for _ in range(MAX_REDIRECTS + 1):
                    conn, path = self._connection(url)
                    conn.request("GET", path, headers={"Range": f"bytes={first}-{last}",
                                                       "Accept-Encoding": "identity"})
                    self.requests += 1
                    resp = conn.getresponse()
                    status = resp.status
                    headers = {k.lower(): v for k, v in resp.getheaders()}
                    if status in (301, 302, 303, 307, 308) and "location" in headers:
                        self._drain(resp, deadline)
                        url = urllib.parse.urljoin(url, headers["location"])
                        continue
                    if status >= 500:
                        self._drain(resp, deadline)
                        raise _Retry(f"HTTP {status}")
                    if status in (200, 206):
                        # No more than asked of a server that ignores Range.
                        body = self._read_body(resp, want, deadline)
                    else:
                        self._read_body(resp, 64 * 1024, deadline)
                        body = b""
                    if resp.length == 0:
                        resp.close()  # read to its end: the connection serves the next
                    if resp.will_close or status == 200 or not resp.isclosed():
                        self._close_connection()
                    if time.monotonic() >= deadline:
                        raise socket.timeout()
                    self._target = url
                    self.bytes_received += len(body)
                    return status, headers, body
                raise HTTPReadError(f"{self.url}: more than {MAX_REDIRECTS} redirects")
            except HTTPReadError:
                self._close_connection()
                raise
            except http.client.LineTooLong:
                self._close_connection()
                raise HTTPReadError(f"{self.url}: the server sent a header line longer than "
                                    f"{http.client._MAXLINE // 1024} KiB") from None
            except http.client.HTTPException as e:
                self._close_connection()
                if "more than" in str(e) and "headers" in str(e):
                    raise HTTPReadError(f"{self.url}: the server sent more than "
                                        f"{http.client._MAXHEADERS} header lines "
                                        "(endless headers)") from None
                if time.monotonic() >= deadline:
                    raise HTTPReadError(f"{self.url}: no complete answer within "
                                        f"{self.timeout:g} s (timed out)") from None
                if attempt >= self.retries:
                    raise HTTPReadError(f"{self.url}: {e or type(e).__name__}") from None
            except (_Retry, ConnectionError, socket.timeout, OSError) as e:
                self._close_connection()
                if isinstance(e, (socket.timeout, TimeoutError)) or \
                        time.monotonic() >= deadline:
                    raise HTTPReadError(f"{self.url}: no complete answer within "
                                        f"{self.timeout:g} s (timed out)") from None
                if attempt >= self.retries:
                    raise HTTPReadError(f"{self.url}: {str(e) or type(e).__name__}") from None
            finally:
                watchdog.cancel()
                with lock:
                    state[0] = False  # a cut already under way has ended
                    if state[1]:
                        self._close_connection()  # shut under a finished answer
            attempt += 1
            time.sleep(min(0.1 * 2 ** attempt, 2.0))

    def _content_range(self, headers: Dict[str, str], first: int,
                       last: int) -> Tuple[Optional[int], Optional[int], Optional[int]]:
        """(first, last, total) of a 206 answer's Content-Range, checked
        against the request: it must start where asked and end where asked or
        at the file's end."""
        text = headers.get("content-range", "")
        m = _CONTENT_RANGE.fullmatch(text.strip())
        if not m or m.group(1) is None:
            raise HTTPReadError(f"{self.url}: the server answered 206 with the Content-Range "
                                f"{text[:80]!r} to a request for bytes {first}-{last}")
        got_first, got_last = int(m.group(1)), int(m.group(2))
        total = None if m.group(3) == "*" else int(m.group(3))
        if total is not None and total > LARGEST_SIZE:
            raise HTTPReadError(f"{self.url}: the server gave a total of {total} bytes in "
                                "Content-Range, more than a file can have")
        cut_at_end = got_last < last if total is None else got_last + 1 == total
        if got_first != first or got_last < got_first or \
                (got_last != last and not (cut_at_end and got_last < last)):
            raise HTTPReadError(f"{self.url}: the server answered bytes {got_first}-{got_last} "
                                f"to a request for bytes {first}-{last}")
        return got_first, got_last, total

    def _first_request(self) -> int:
        status, headers, body = self._get(0, self.block_size - 1)
        if status == 206:
            _, got_last, total = self._content_range(headers, 0, self.block_size - 1)
            if total is None:
                raise HTTPReadError(f"{self.url}: the answer gives no size")
            if len(body) < got_last + 1:
                raise HTTPReadError(f"{self.url}: the body is shorter than announced")
            self._head = body
            return total
        if status == 416:
            m = _CONTENT_RANGE.match(headers.get("content-range", ""))
            if m and m.group(3) == "0":
                return 0  # an empty file
            raise HTTPReadError(f"{self.url}: HTTP 416 (range not satisfiable)")
        if status == 200:
            length = headers.get("content-length")
            if length is not None and length.isdigit() and int(length) <= self.block_size:
                if len(body) < int(length):
                    raise HTTPReadError(f"{self.url}: the body is shorter than announced")
                self._head = body  # the whole file came in the first answer
                return int(length)
            raise HTTPReadError(f"{self.url}: the server ignores range requests "
                                "(the file is not downloaded to describe it)")
        raise HTTPReadError(f"{self.url}: HTTP {status}")

    # ---- reads ------------------------------------------------------------

    def _fetch(self, start: int, n: int) -> bytes:
        """Exactly the n bytes at start, in one request; a failure is kept
        and raised again by every later fetch."""
        if self._failure is not None:
            raise self._failure
        try:
            last = start + n - 1
            status, headers, body = self._get(start, last)
            if status != 206:
                raise HTTPReadError(f"{self.url}: HTTP {status} to a range request")
            _, got_last, total = self._content_range(headers, start, last)
            if total is not None and total != self.size:
                raise HTTPReadError(f"{self.url}: the file's size changed from {self.size} "
                                    f"to {total} bytes between requests")
            if got_last != last or len(body) < n:
                raise HTTPReadError(f"{self.url}: the body is shorter than announced")
            return body
        except HTTPReadError as e:
            self._failure = e
            raise

    def readinto(self, buffer) -> int:
        view = memoryview(buffer).cast("B")
        if self._pos >= self.size or len(view) == 0:
            return 0
        n = min(len(view), self.size - self._pos)
        done = 0
        if self._pos < len(self._head):
            done = min(n, len(self._head) - self._pos)
            view[:done] = self._head[self._pos:self._pos + done]
        if done < n:
            view[done:n] = self._fetch(self._pos + done, n - done)
        self._pos += n
        return n

    # ---- file object ------------------------------------------------------

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._pos

    def seek(self, offset: int, whence: int = 0) -> int:
        base = {0: 0, 1: self._pos, 2: self.size}[whence]
        if base + offset < 0:
            raise ValueError("negative position")
        self._pos = base + offset
        return self._pos

    def close(self) -> None:
        self._close_connection()
        self._head = b""
        super().close()


class _Retry(Exception):
    pass
