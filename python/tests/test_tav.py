"""The Python package against tavinfo and the library: tables over the
bundled samples, caller sources that misbehave, threads.

Environment: TAV_LIBRARY (the library under test), TAVINFO (the tavinfo of
the same build), TAV_DATA (tests/data)."""

import concurrent.futures
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402

DATA = os.environ.get("TAV_DATA", os.path.join(os.path.dirname(__file__), "../../tests/data"))
TAVINFO = os.environ.get("TAVINFO")


def samples():
    out = []
    for root, dirs, files in os.walk(DATA):
        dirs[:] = sorted(d for d in dirs if d not in ("probe", "golden"))
        for f in sorted(files):
            if f.endswith((".md", ".sh", ".json")):
                continue
            out.append(os.path.relpath(os.path.join(root, f), DATA))
    return sorted(out)


def tavinfo_json(paths, *extra):
    proc = subprocess.run([TAVINFO, "--json", *extra, *paths], cwd=DATA, capture_output=True,
                          timeout=120)
    return proc.stdout.decode("utf-8").splitlines()


class ShortReads(io.RawIOBase):
    """A file object that hands out at most a few bytes per read."""

    def __init__(self, data, step=3):
        self.inner = io.BytesIO(data)
        self.step = step

    def readable(self):
        return True

    def seekable(self):
        return True

    def read(self, n=-1):
        return self.inner.read(min(n if n >= 0 else self.step, self.step))

    def seek(self, offset, whence=0):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()


class Failing(io.BytesIO):
    """A file object whose read raises once the library has read a little."""

    def __init__(self, data, after):
        super().__init__(data)
        self.calls = 0
        self.after = after

    def read(self, n=-1):
        self.calls += 1
        if self.calls > self.after:
            raise OSError("the disk went away")
        return super().read(n)


@unittest.skipUnless(TAVINFO, "TAVINFO not set")
class AgainstTavinfo(unittest.TestCase):
    def test_every_sample_describes_as_tavinfo_prints_it(self):
        paths = samples()
        expected = tavinfo_json(paths)
        self.assertEqual(len(expected), len(paths))
        old = os.getcwd()
        os.chdir(DATA)
        try:
            for path, line in zip(paths, expected):
                with self.subTest(path=path):
                    if not json.loads(line)["ok"]:
                        with self.assertRaises(tav.NotMediaError) as cm:
                            tav.describe(path)
                        self.assertEqual(json.loads(line)["error"], cm.exception.reason)
                        continue
                    d = tav.describe(path)
                    self.assertEqual(d.to_json(), line)
                    self.assertEqual(d.properties, d.properties)  # a plain dict
                    self.assertEqual(list(d.properties), list(json.loads(line)["properties"]))
        finally:
            os.chdir(old)

    def test_stream_matches_the_stream_mode_of_tavinfo(self):
        for path in samples():
            with self.subTest(path=path):
                line = tavinfo_json([path], "--stream")[0]
                expected = json.loads(line)
                with open(os.path.join(DATA, path), "rb") as f:
                    if not expected["ok"]:
                        with self.assertRaises(tav.NotMediaError):
                            tav.describe_stream(f)
                        continue
                    d = tav.describe_stream(f, name=os.path.join(DATA, path))
                self.assertEqual(json.loads(d.to_json())["properties"], expected["properties"])


class JsonLine(unittest.TestCase):
    """The line through the json module equals the hand-written writer's
    (tavinfo's bytes) for the values the json module writes otherwise: the
    escapes tavinfo adds and the short doubles it writes with an exponent."""

    def test_the_json_module_and_the_writer_by_hand_agree(self):
        base = tav.describe(Streams.FLAC)
        doubles = [25.0, 29.97002997002997, 0.1 + 0.2, 1e-4, 2e-4, 0.00012, 1e6, 1234567.0,
                   -0.0, 0.0, 1e16, 1e15, 5e-324, 1.7976931348623157e308, float("nan"),
                   float("inf"), -float("inf"), 12.5]
        texts = ["plain", "tab\tquote\"back\\slash", "bell\x07 nul\x00", "del\x7f",
                 "line\u2028para\u2029", "lone \udcff surrogate", "\ud83c\udfb5 pair",
                 "\U0001f3b5 note", "é ü"]
        for value in doubles:
            for text in texts:
                with self.subTest(value=value, text=text):
                    ordered = [(1, 271), (9, value), (12, text), (14, -value),
                               (10, base.audio_format), (25, b"\x00\xff"), (9999, text)]
                    info = dict(base.file_info, frame_rate=value, video_codec=text)
                    d = tav._description(text + ".flac", ordered, info)
                    self.assertEqual(d.to_json(), d._to_json_by_hand())


class Streams(unittest.TestCase):
    FLAC = os.path.join(DATA, "audio/flac_44k_stereo.flac")
    MP3 = os.path.join(DATA, "audio/mp3_id3v2_id3v1.mp3")

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_sources_that_deliver_the_same_bytes_agree(self):
        data = self.read(self.MP3)
        reference = tav.describe(self.MP3)
        cases = {
            "BytesIO": lambda: io.BytesIO(data),
            "short reads": lambda: ShortReads(data, 3),
            "one byte a read": lambda: ShortReads(data, 1),
            "open file": lambda: open(self.MP3, "rb"),
        }
        for name, make in cases.items():
            with self.subTest(source=name):
                f = make()
                try:
                    d = tav.describe_stream(f, hint=0)
                finally:
                    f.close()
                self.assertEqual(d.format, "mpeg-audio")
                self.assertEqual(d.title, reference.title)
                self.assertEqual(d.audio_format, reference.audio_format)
                self.assertEqual(d.duration_ms, reference.duration_ms)

    def test_an_exception_in_read_is_raised_after_the_call(self):
        # Whichever read raises (every one the open makes, in turn), the
        # exception comes back to the caller once the library has returned.
        for path in (self.MP3, os.path.join(DATA, "mpeg/ts_mpeg2_mp2.ts")):
            if not os.path.exists(path):
                continue
            data = self.read(path)
            counter = Failing(data, after=10**9)
            tav.describe_stream(counter)
            self.assertGreater(counter.calls, 0)
            for after in range(counter.calls):
                with self.subTest(path=path, after=after):
                    with self.assertRaises(OSError) as cm:
                        tav.describe_stream(Failing(data, after))
                    self.assertIn("disk went away", str(cm.exception))

    def test_an_exception_in_seek_is_raised_after_the_call(self):
        class BadSeek(io.BytesIO):
            def seek(self, offset, whence=0):
                if offset > 0 or whence != 0:
                    raise RuntimeError("no seeking here")
                return super().seek(offset, whence)

        with self.assertRaises(RuntimeError):
            tav.describe_stream(BadSeek(self.read(self.MP3)))

    def test_a_hint_and_a_name(self):
        d = tav.describe_stream(io.BytesIO(self.read(self.FLAC)), hint=271, name="x.flac")
        self.assertEqual((d.format_code, d.path), (271, "x.flac"))
        self.assertEqual(d.audio_format.samples_per_sec, 44100)

    def test_flac_and_flv_without_a_hint(self):
        # The content pass tries them on their signatures, before the MP3
        # scan that would find the MPEG audio inside the FLV tags.
        flac = tav.describe_stream(io.BytesIO(self.read(self.FLAC)))
        self.assertEqual(flac.format_code, 271)
        flv_path = os.path.join(DATA, "flv/flv_flv1_mp3.flv")
        flv = tav.describe_stream(io.BytesIO(self.read(flv_path)))
        self.assertEqual(flv.format_code, 1025)

    def test_not_media_is_refused(self):
        with self.assertRaises(tav.NotMediaError):
            tav.describe_stream(io.BytesIO(b"just some text, not media at all\n" * 40))
        with self.assertRaises(ValueError):  # NotMediaError is a ValueError
            tav.describe_stream(io.BytesIO(b""))


class Lists(unittest.TestCase):
    """Description.streams and .chapters: typed records with tavinfo's values,
    from a path, a stream and a catalogue line alike."""

    MKV = os.path.join(DATA, "mkv", "mkv_languages_subtitles_chapters.mkv")

    def check(self, d):
        kinds = [(type(st).__name__, st.kind, st.codec_id, st.language) for st in d.streams]
        self.assertEqual(kinds, [
            ("VideoStream", "video", "h264", None), ("AudioStream", "audio", "aac", "en"),
            ("AudioStream", "audio", "ac3", "de"), ("SubtitleStream", "subtitle", "subrip", "en"),
            ("SubtitleStream", "subtitle", "ass", "fr"),
            ("SubtitleStream", "subtitle", "webvtt", "es"),
            ("Attachment", "attachment", "png", None)])
        ac3 = d.streams[2]
        self.assertEqual((ac3.channels, ac3.channel_layout, ac3.title, ac3.default),
                         (6, "5.1(side)", "Deutsch", False))
        self.assertEqual((d.streams[4].forced, d.streams[4].subtitle_format), (True, "text"))
        cover = d.streams[6]
        self.assertEqual((cover.mime_type, cover.file_name, cover.data_size), ("image/png",
                                                                               "cover.png", 114))
        self.assertEqual([(c.start_ms, c.title) for c in d.chapters],
                         [(0, "Opening"), (400, "Middle"), (800, "End credits")])
        self.assertEqual((d.stream_count, d.chapter_count, d.audio_languages,
                          d.subtitle_languages, d.date, d.composer),
                         (7, 3, "en,de", "en,fr,es", "2021-06-15", "Fixture Composer"))

    def test_path_stream_and_line(self):
        import tav.catalog
        d = tav.describe(self.MKV)
        self.check(d)
        with open(self.MKV, "rb") as f:
            self.check(tav.describe_stream(f, name=self.MKV))
        self.check(tav.catalog.description_from_json(d.to_json()))
        if TAVINFO:
            line = subprocess.run([TAVINFO, "--json", self.MKV], capture_output=True,
                                  check=True).stdout.decode("utf-8").rstrip("\n")
            self.assertEqual(d.to_json(), line)


class Paths(unittest.TestCase):
    def test_refusals_say_why_with_the_exception_of_their_cause(self):
        with tempfile.TemporaryDirectory() as d:
            text = os.path.join(d, "notes.mp3")
            with open(text, "w") as f:
                f.write("plain text " * 100)
            noext = os.path.join(d, "noextension")
            with open(noext, "wb") as f:
                f.write(b"fLaC")
            locked = os.path.join(d, "locked.flac")
            shutil.copy(Streams.FLAC, locked)
            os.chmod(locked, 0)
            fifo = os.path.join(d, "pipe.flac")
            os.mkfifo(fifo)
            as_root = hasattr(os, "geteuid") and os.geteuid() == 0
            cases = [
                (text, tav.NotMediaError, "not recognised as a media file"),
                (noext, tav.NotMediaError, "not recognised as a media file"),
                (d + "/" + "x" * 200 + "/" + "y" * 100 + ".mp3", FileNotFoundError,
                 "cannot be opened for reading"),
                (os.path.join(d, "missing.flac"), FileNotFoundError,
                 "cannot be opened for reading"),
                (d, IsADirectoryError, "is a directory"),
                (fifo, OSError, "not a regular file (a FIFO, device or socket)"),
                (os.path.join(d, "notes.mp3", "below"), NotADirectoryError,
                 "cannot be opened for reading"),
            ]
            if not as_root:
                cases.append((locked, PermissionError, "cannot be opened for reading"))
            for path, kind, reason in cases:
                with self.subTest(reason=reason, kind=kind.__name__):
                    with self.assertRaises(kind) as cm:
                        tav.describe(path)
                    self.assertIs(type(cm.exception), kind)
                    self.assertEqual(cm.exception.reason, reason)
                    if isinstance(cm.exception, OSError):
                        self.assertEqual(cm.exception.filename, path)
                        self.assertNotIsInstance(cm.exception, tav.NotMediaError)
            os.chmod(locked, 0o644)

    def test_long_paths_and_names_without_an_extension_are_described(self):
        # Beyond the library's path rules the package reads the file as a
        # stream with the extension's format as the hint: the same
        # description, the path as given.
        with tempfile.TemporaryDirectory() as d:
            deep = os.path.join(d, "d" * 150, "e" * 150)
            os.makedirs(deep)
            mp4 = os.path.join(DATA, "iso/mp4_h264_aac.mp4")
            cases = [(Streams.FLAC, os.path.join(deep, "song.flac")),
                     (Streams.FLAC, os.path.join(d, "song")),
                     (mp4, os.path.join(deep, "clip")),
                     (mp4, os.path.join(d, "clip.webm"))]
            for sample, path in cases:
                with self.subTest(path=path[-20:]):
                    shutil.copy(sample, path)
                    want = tav.describe(sample)
                    got = tav.describe(path)
                    self.assertEqual(got.path, path)
                    self.assertEqual(got.to_json(), want.to_json().replace(
                        json.dumps(sample), json.dumps(path), 1))
                    self.assertEqual(got.file_size, os.path.getsize(path))

    def test_handle_closes_at_the_end_of_the_block(self):
        with tav.open(Streams.FLAC) as h:
            self.assertEqual(h.property(1), 271)
            self.assertEqual(h.file_info().record_size, 608)
        with self.assertRaises(ValueError):
            h.property(1)
        h.close()  # closing twice is harmless

    def test_named_fields(self):
        d = tav.describe(Streams.MP3)
        self.assertEqual((d.title, d.artist, d.album, d.genre),
                         ("Fixture Title", "Fixture Artist", "Fixture Album", "Rock"))
        self.assertEqual(d.properties["author"], d.artist)
        self.assertTrue(d.has_audio)
        self.assertFalse(d.has_video)


class Threads(unittest.TestCase):
    def test_sixteen_threads_agree_with_one(self):
        paths = [os.path.join(DATA, p) for p in samples()]

        def one(path):
            try:
                return tav.describe(path).to_json()
            except tav.NotMediaError as e:
                return "refused: " + e.reason

        expected = [one(p) for p in paths]
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            for _ in range(3):
                self.assertEqual(list(pool.map(one, paths)), expected)


class BatchReader(unittest.TestCase):
    """describe_many through the batch reader (one call per batch of files,
    on threads of its own) gives the frame that reading row by row gives:
    every sample, and paths that are refused, beyond the path open's rules,
    named directly or found by the walk."""

    def test_frames_equal_those_read_row_by_row(self):
        import pandas.testing
        from tav import _batch
        beside = os.path.join(os.path.dirname(tav.library_path), "libtavpy.so")
        if os.path.exists(beside):
            self.assertIsNotNone(_batch.helper, "the batch reader beside the library was not loaded")
        if _batch.helper is None:
            self.skipTest("no batch reader beside the library")
        with tempfile.TemporaryDirectory() as d:
            deep = os.path.join(d, "d" * 150, "e" * 150)
            os.makedirs(deep)
            shutil.copy(Streams.FLAC, os.path.join(deep, "long.flac"))
            shutil.copy(Streams.FLAC, os.path.join(d, "no extension"))
            shutil.copy(Streams.MP3, os.path.join(d, "caf\udcff.mp3"))
            with open(os.path.join(d, "notes.mp3"), "w") as f:
                f.write("plain text " * 100)
            os.mkfifo(os.path.join(d, "pipe.flac"))
            named = [os.path.join(DATA, p) for p in samples()] + [
                os.path.join(d, "missing.flac"), d, os.path.join(d, "pipe.flac"),
                os.path.join(d, "notes.mp3"), os.path.join(d, "notes.mp3", "below"),
                os.path.join(deep, "long.flac"), os.path.join(d, "no extension")]
            cases = [("named", named, False), ("walked", [d, DATA], True)]
            for label, paths, walk in cases:
                for jobs in (1, 4):
                    with self.subTest(label=label, jobs=jobs):
                        batched = tav.describe_many(paths, jobs=jobs, walk=walk)
                        reader, _batch.helper = _batch.helper, None
                        try:
                            by_row = tav.describe_many(paths, jobs=jobs, walk=walk)
                        finally:
                            _batch.helper = reader
                        self.assertGreater(len(batched), 100)
                        pandas.testing.assert_frame_equal(batched, by_row, check_exact=True)
            # tav.scan's lines and rows: the same with and without the reader,
            # and tavinfo's lines byte for byte.
            from tav import scan
            entries = list(scan.walk_items([d, DATA])) + [(p, "", False) for p in named[-7:]]
            for form in ("jsonl", "csv"):
                with self.subTest(form=form):
                    batched = scan.describe_batch(entries, form)
                    reader, _batch.helper = _batch.helper, None
                    try:
                        by_row = scan.describe_batch(entries, form)
                    finally:
                        _batch.helper = reader
                    self.assertEqual(batched, by_row)
                    self.assertGreater(sum(1 for ok, _, _ in batched if ok), 100)
            if TAVINFO:
                lines = [line for ok, line, _ in scan.describe_batch(list(scan.walk_items([DATA])))
                         if ok is not None]
                self.assertEqual(lines, tavinfo_json([DATA]))
            # Small batches: the next is read while one becomes columns.
            from tav import fields
            entries = fields.entries_of([DATA])
            saved, fields._BATCH_FILES = fields._BATCH_FILES, 7
            try:
                small = fields.media_frame(entries, jobs=3)
            finally:
                fields._BATCH_FILES = saved
            pandas.testing.assert_frame_equal(small, fields.media_frame(entries, jobs=1),
                                              check_exact=True)


class Loading(unittest.TestCase):
    def test_a_missing_library_raises_import_error_naming_the_places(self):
        env = dict(os.environ, TAV_LIBRARY="/nonexistent/libtav.so.1", LD_LIBRARY_PATH="")
        code = ("import sys; sys.path.insert(0, %r)\n"
                "try:\n import tav\nexcept ImportError as e:\n print('IMPORT', e)\n"
                % os.path.join(os.path.dirname(__file__), ".."))
        proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True, timeout=60)
        if "IMPORT" not in proc.stdout:
            self.skipTest("a TAV library is installed where the system loader finds it")
        self.assertIn("/nonexistent/libtav.so.1", proc.stdout)
        self.assertIn("system loader", proc.stdout)



class Walk(unittest.TestCase):
    """The package's folder walk as tavinfo's: every regular file opened,
    media under names the extension table does not classify, without an
    extension and below a 300-character path described, the rest skipped."""

    def test_nothing_media_is_skipped(self):
        from tav import scan
        with tempfile.TemporaryDirectory() as d:
            deep = os.path.join(d, "d" * 150, "e" * 150)
            os.makedirs(deep)
            media = [("mkv/webm_vp8_vorbis.webm", "clip.webm"), ("mkv/mka_vorbis.mka", "a.mka"),
                     ("mpeg/m2ts_h264_ac3.m2ts", "00001.MTS"), ("iso/m4b_aac_mono.m4b", "b.m4b"),
                     ("audio/flac_44k_stereo.flac", "no extension"),
                     ("audio/mp3_id3v23_utf16.mp3", os.path.join(deep, "long.mp3"))]
            for sample, name in media:
                shutil.copy(os.path.join(DATA, sample), os.path.join(d, name))
            for name in ("notes.txt", "README", os.path.join(deep, "list.m3u")):
                with open(os.path.join(d, name), "w") as f:
                    f.write("not media\n")
            frame = tav.describe_many([d])
            self.assertEqual(sorted(frame.path), sorted(os.path.join(d, n) for _, n in media))
            self.assertTrue(frame.ok.all())
            self.assertEqual(len(list(scan.walk_items([d]))), len(media) + 3)
            quick = tav.describe_many([d], only_known_extensions=True)
            from tav._names import extension_format
            known = sorted(os.path.join(d, n) for _, n in media if extension_format(n))
            self.assertIn(os.path.join(deep, "long.mp3"), known)
            self.assertEqual(sorted(quick.path), known)
            if TAVINFO:
                proc = subprocess.run([TAVINFO, "--json", d], capture_output=True, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                lines = proc.stdout.decode("utf-8").splitlines()
                self.assertEqual([json.loads(x)["path"] for x in lines], list(frame.path))
                from tav.scan import describe_batch
                ours = [line for ok, line, _ in describe_batch(list(scan.walk_items([d])))
                        if ok is not None]
                self.assertEqual(ours, lines)


class Vocabulary(unittest.TestCase):
    """One table of field names (tav.fields) for tavinfo's --fields and CSV
    columns, the output manual, the Description attributes and the frames."""

    def test_every_form_uses_the_tables_names(self):
        from tav import fields
        manual = open(os.path.join(os.path.dirname(__file__), "../../docs/tavinfo-output.md"),
                      encoding="utf-8").read()
        table = manual.split("| field | value | default column |", 1)[1].split("\n\n", 1)[0]
        in_manual = []
        for line in table.splitlines()[2:]:
            cell = line.split("|")[1]
            in_manual += [n.strip(" `") for n in cell.split(",")]
        self.assertEqual(in_manual, list(fields.NAMES))
        d = tav.describe(Streams.FLAC)
        for name in fields.NAMES:
            self.assertTrue(hasattr(d, name), name)
        self.assertEqual(list(tav.describe_many([Streams.FLAC]).columns), list(fields.NAMES))
        if TAVINFO:
            proc = subprocess.run([TAVINFO, "--csv", "--fields", "no-such-field", Streams.FLAC],
                                  capture_output=True, timeout=60)
            listed = proc.stderr.decode("utf-8").split("(fields: ", 1)[1].split(")", 1)[0]
            self.assertEqual(listed.split(","), list(fields.NAMES))
            header = subprocess.run([TAVINFO, "--csv", Streams.FLAC], capture_output=True,
                                    timeout=60).stdout.decode("utf-8").splitlines()[0]
            self.assertEqual(header.split(","), list(fields.NAMES[:fields.DEFAULT_COUNT]))

if __name__ == "__main__":
    unittest.main()


class Tables(unittest.TestCase):
    SOURCE = os.path.join(os.path.dirname(__file__), "../../src/detect/extension.cpp")
    HEADER = os.path.join(os.path.dirname(__file__), "../../include/tav/tav.h")

    @unittest.skipUnless(os.path.exists(SOURCE), "not in the source tree")
    def test_extension_table_is_the_library_s(self):
        import re
        from tav import _names, scan
        with open(self.HEADER, encoding="utf-8") as f:
            codes = {m[0]: int(m[1]) for m in re.findall(r"(TAV_FORMAT_\w+) = (\d+)", f.read())}
        with open(self.SOURCE, encoding="utf-8") as f:
            text = f.read()
        table = text[text.index("kExtensionTable[] = {"):]
        table = table[:table.index("\n};")]
        expected = {}
        for names, code in re.findall(r"\{\{([^}]*)\}, (TAV_FORMAT_\w+)", table):
            for name in re.findall(r'u"([^"]+)"', names):
                expected.setdefault(name.lower(), codes[code])
        self.assertEqual(_names.EXTENSION_FORMATS, expected)
        self.assertEqual(set(scan.MEDIA_EXTENSIONS), set(expected))
        self.assertEqual(_names.extension_format("/a.b/clip.MP2"), 257)
        self.assertEqual(_names.extension_format("/a.b/noext"), 0)
