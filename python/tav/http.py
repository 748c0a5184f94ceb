"""A seekable file object over HTTP(S) range requests, so that files on web
servers and object stores (a presigned URL is plain HTTPS) are described
without being downloaded.

Reads go through a small cache of aligned blocks; a read of several missing
blocks asks for them in one request, and one connection is kept per file.
The first request asks for the first block and gives the size (from
Content-Range).  A server that ignores Range is refused unless the whole
body fits in that first block; nothing more of it is read.
"""

from __future__ import annotations

import collections
import http.client
import io
import re
import socket
import ssl
import time
import urllib.parse
from typing import Dict, Optional, Tuple

BLOCK_SIZE = 64 * 1024
BLOCKS_KEPT = 8
MAX_REDIRECTS = 5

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
        self.url = url
        self.timeout = timeout
        self.retries = max(0, retries)
        self.insecure = insecure
        self.block_size = block_size
        self.blocks_kept = max(2, blocks_kept)
        self.requests = 0
        self.bytes_received = 0
        self._pos = 0
        self._blocks: "collections.OrderedDict[int, bytes]" = collections.OrderedDict()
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

    def _get(self, first: int, last: int) -> Tuple[int, Dict[str, str], bytes]:
        """One range request, with redirects followed and resets and 5xx
        answers retried; (status, headers, body).  The body of an answer that
        ignores the range is read no further than the range's length."""
        want = last - first + 1
        attempt = 0
        while True:
            url = self._target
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
                        resp.read()
                        url = urllib.parse.urljoin(url, headers["location"])
                        continue
                    if status >= 500:
                        resp.read()
                        raise _Retry(f"HTTP {status}")
                    if status == 206:
                        body = resp.read(want)
                    elif status == 200:
                        body = resp.read(want)  # no more than asked; then abort
                        if len(body) == want:
                            self._close_connection()
                    else:
                        resp.read(64 * 1024)
                        body = b""
                    if resp.will_close or status == 200:
                        self._close_connection()
                    self._target = url
                    self.bytes_received += len(body)
                    return status, headers, body
                raise HTTPReadError(f"{self.url}: more than {MAX_REDIRECTS} redirects")
            except HTTPReadError:
                raise
            except (_Retry, ConnectionError, http.client.HTTPException, socket.timeout,
                    OSError) as e:
                self._close_connection()
                timed_out = isinstance(e, (socket.timeout, TimeoutError))
                if timed_out or attempt >= self.retries:
                    what = "timed out" if timed_out else str(e) or type(e).__name__
                    raise HTTPReadError(f"{self.url}: {what}") from None
                attempt += 1
                time.sleep(min(0.1 * 2 ** attempt, 2.0))

    def _first_request(self) -> int:
        status, headers, body = self._get(0, self.block_size - 1)
        if status == 206:
            m = _CONTENT_RANGE.match(headers.get("content-range", ""))
            if not m or m.group(3) == "*":
                raise HTTPReadError(f"{self.url}: the answer gives no size")
            size = int(m.group(3))
            if len(body) < min(self.block_size, size):
                raise HTTPReadError(f"{self.url}: the body is shorter than announced")
            self._keep(0, body)
            return size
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
                self._keep(0, body)  # the whole file came in the first answer
                return int(length)
            raise HTTPReadError(f"{self.url}: the server ignores range requests "
                                "(the file is not downloaded to describe it)")
        raise HTTPReadError(f"{self.url}: HTTP {status}")

    # ---- the block cache --------------------------------------------------

    def _keep(self, index: int, data: bytes) -> None:
        self._blocks[index] = data
        self._blocks.move_to_end(index)
        while len(self._blocks) > self.blocks_kept:
            self._blocks.popitem(last=False)

    def _fetch(self, first_block: int, last_block: int) -> None:
        start = first_block * self.block_size
        end = min(self.size, (last_block + 1) * self.block_size) - 1
        status, headers, body = self._get(start, end)
        if status != 206:
            raise HTTPReadError(f"{self.url}: HTTP {status} to a range request")
        if len(body) < end - start + 1:
            raise HTTPReadError(f"{self.url}: the body is shorter than announced")
        for i in range(first_block, last_block + 1):
            off = (i - first_block) * self.block_size
            self._keep(i, body[off:off + self.block_size])

    def readinto(self, buffer) -> int:
        view = memoryview(buffer).cast("B")
        if self._pos >= self.size or len(view) == 0:
            return 0
        n = min(len(view), self.size - self._pos)
        first = self._pos // self.block_size
        last = (self._pos + n - 1) // self.block_size
        missing = [i for i in range(first, last + 1) if i not in self._blocks]
        if missing:
            if last - first + 1 > self.blocks_kept:
                # A read larger than the cache: asked for and copied directly.
                status, _, body = self._get(self._pos, self._pos + n - 1)
                if status != 206 or len(body) < n:
                    raise HTTPReadError(f"{self.url}: the body is shorter than announced")
                view[:n] = body
                self._pos += n
                return n
            # The range's held blocks become the most recent first, so that
            # what the fetch adds pushes out only blocks outside the range.
            for i in range(first, last + 1):
                if i in self._blocks:
                    self._blocks.move_to_end(i)
            self._fetch(missing[0], missing[-1])
        done = 0
        while done < n:
            index = (self._pos + done) // self.block_size
            block = self._blocks[index]
            self._blocks.move_to_end(index)
            off = (self._pos + done) - index * self.block_size
            take = min(n - done, len(block) - off)
            if take <= 0:
                break
            view[done:done + take] = block[off:off + take]
            done += take
        self._pos += done
        return done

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
        self._blocks.clear()
        super().close()


class _Retry(Exception):
    pass
