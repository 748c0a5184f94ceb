"""The Python package against hostile callers: file objects that hand the
library what it cannot take, and a handle closed by one thread while others
read it.  (Hostile servers: test_http.py.)

Environment: TAV_LIBRARY (the library under test), TAV_DATA (tests/data).
The sanitizer build runs this file too, with TAV_LIBRARY its library and the
sanitizer runtime preloaded (LD_PRELOAD), where the compiler has one to
preload; there a read of a closed handle's memory ends the run."""

import array
import io
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402

DATA = os.environ.get("TAV_DATA", os.path.join(os.path.dirname(__file__), "../../tests/data"))
FLAC = os.path.join(DATA, "audio/flac_44k_stereo.flac")
MP4 = os.path.join(DATA, "iso/mp4_h264_aac.mp4")


class Hostile(io.RawIOBase):
    """A file object over data whose size (the end a seek to it reports)
    and read results are what the row says."""

    def __init__(self, data, end=None, wrap=None):
        self.inner = io.BytesIO(data)
        self.end = end
        self.wrap = wrap

    def readable(self):
        return True

    def seekable(self):
        return True

    def read(self, n=-1):
        chunk = self.inner.read(n)
        return self.wrap(chunk) if self.wrap is not None and chunk else chunk

    def seek(self, offset, whence=0):
        position = self.inner.seek(offset, whence)
        return self.end if whence == 2 and self.end is not None else position

    def tell(self):
        return self.inner.tell()


class FileObjects(unittest.TestCase):
    def test_hostile_file_objects(self):
        with open(MP4, "rb") as f:
            data = f.read()
        reference = tav.describe_stream(io.BytesIO(data)).to_json()
        n = len(data)
        # (row, file object, None: described as the bytes are, else the
        #  exception raised, before the open for sizes)
        rows = [
            ("bytearray from read", Hostile(data, wrap=bytearray), None),
            ("memoryview from read", Hostile(data, wrap=memoryview), None),
            ("array from read", Hostile(data, wrap=lambda c: array.array("B", c)), None),
            ("str from read", Hostile(data, wrap=lambda c: c.decode("latin-1")), TypeError),
            ("None from read", Hostile(data, wrap=lambda c: None), TypeError),
            ("an int from read", Hostile(data, wrap=lambda c: len(c)), TypeError),
            ("size 2^64 + n", Hostile(data, end=2 ** 64 + n), ValueError),
            ("size 2^64", Hostile(data, end=2 ** 64), ValueError),
            ("size -1", Hostile(data, end=-1), ValueError),
            ("a float size", Hostile(data, end=float(n)), ValueError),
            ("a bool size", Hostile(data, end=True), ValueError),
        ]
        for row, fileobj, raised in rows:
            with self.subTest(row=row):
                if raised is None:
                    self.assertEqual(tav.describe_stream(fileobj).to_json(), reference)
                else:
                    with self.assertRaises(raised):
                        tav.describe_stream(fileobj)

    def test_a_size_is_refused_before_the_open(self):
        # Nothing is read from a file object whose size cannot be carried.
        class Counting(Hostile):
            reads = 0

            def read(self, n=-1):
                Counting.reads += 1
                return super().read(n)

        with self.assertRaises(ValueError):
            tav.describe_stream(Counting(b"fLaC" * 100, end=2 ** 64 + 400))
        self.assertEqual(Counting.reads, 0)


class CloseRace(unittest.TestCase):
    THREADS = 32
    ROUNDS = 40

    def test_close_while_32_threads_describe(self):
        # Every describe either gives the whole description or raises
        # ValueError: none is partial, none reads freed memory.
        reference = tav.describe(FLAC).to_json()
        partial = []
        refused = described = 0
        lock = threading.Lock()
        for _ in range(self.ROUNDS):
            h = tav.open(FLAC)
            start = threading.Barrier(self.THREADS + 1)
            going = threading.Event()  # set once reads are under way

            def reader():
                nonlocal refused, described
                start.wait()
                for _ in range(20):
                    try:
                        got = h.describe().to_json()
                    except ValueError:
                        with lock:
                            refused += 1
                        return
                    with lock:
                        described += 1
                        if got != reference:
                            partial.append(got)
                    going.set()

            threads = [threading.Thread(target=reader) for _ in range(self.THREADS)]
            for t in threads:
                t.start()
            start.wait()
            going.wait(timeout=60)
            h.close()
            for t in threads:
                t.join(timeout=60)
            self.assertFalse(any(t.is_alive() for t in threads))
        self.assertEqual(partial, [])
        self.assertGreater(refused, 0)  # the close came while reads were going on
        with self.assertRaises(ValueError):
            h.describe()


if __name__ == "__main__":
    unittest.main()


class BatchReader(unittest.TestCase):
    """The batch reader's threads over every sample and fuzz inputs,
    where a read past a value or a handle used after its close ends a
    sanitizer run; the frames agree with the ones read on one thread."""

    def test_threads_read_every_sample_and_fuzz_input(self):
        from tav import _batch, fields, scan
        if _batch.helper is None:
            self.skipTest("no batch reader beside the library")
        corpus = os.path.join(DATA, "..", "..", "fuzz", "corpus")
        entries = fields.entries_of([DATA])
        if os.path.isdir(corpus):
            inputs = fields.entries_of([corpus])
            entries += inputs[::max(1, len(inputs) // 3000)]  # some 3,000, every family
        self.assertGreater(len(entries), 100)
        one = fields.media_frame(entries, jobs=1)
        self.assertTrue(one.equals(fields.media_frame(entries, jobs=8)))
        lines = scan.describe_batch(entries[:2000])
        self.assertEqual(len(lines), min(2000, len(entries)))
