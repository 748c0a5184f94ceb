#!/usr/bin/env python3
"""tavinfo over a tree of folders made here: the walk (order, links, filters,
unreadable entries), the same output for any number of threads, progress only
on a terminal, and Ctrl-C.

    tree_test.py TAVINFO DATA_DIR [EMULATOR...]
"""
import csv
import io
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
DATA = None
EMULATOR = []

# Samples copied into the tree, with the extension they keep.
SAMPLES = [
    "audio/flac_44k_stereo.flac",
    "audio/mp3_id3v23_utf16.mp3",
    "iso/mp4_h264_aac.mp4",
    "riff/avi_mjpeg_pcm.avi",
    "mkv/mkv_h264_aac.mkv",
    "audio/wav_s16_mono_16k.wav",
]
COPIES = 1000
DEFAULT_FIELDS = ["path", "ok", "format", "duration_ms", "width", "height", "frame_rate",
                  "video_codec", "video_bit_rate", "audio_codec", "sample_rate", "channels",
                  "bits_per_sample", "audio_bit_rate", "title", "artist", "album", "genre"]
AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def run(args, cwd, **kw):
    return subprocess.run(EMULATOR + [TOOL] + args, cwd=cwd, capture_output=True, timeout=300, **kw)


def json_lines(out):
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


class Tree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tavinfo-tree-")
        lib = os.path.join(cls.root, "lib")
        os.makedirs(os.path.join(lib, "nested", "deeper"))
        os.makedirs(os.path.join(lib, "empty"))
        copy = lambda sample, *to: shutil.copy(os.path.join(DATA, sample), os.path.join(lib, *to))
        copy(SAMPLES[0], "a song.flac")
        copy(SAMPLES[1], "Ünïcødé – 日本.mp3")
        copy(SAMPLES[2], "nested", "deeper", "clip.mp4")
        copy(SAMPLES[3], "nested", "B.avi")
        copy(SAMPLES[4], 'quote "and", comma.mkv')
        with open(os.path.join(lib, "nested", "notes.txt"), "w") as f:
            f.write("not media\n")
        with open(os.path.join(lib, "nested", "fake.avi"), "w") as f:
            f.write("not media either\n")
        os.symlink("..", os.path.join(lib, "nested", "up"))         # a loop through a folder link
        os.symlink("loop.mp3", os.path.join(lib, "loop.mp3"))       # a link to itself
        os.symlink("a song.flac", os.path.join(lib, "link.flac"))   # a link to a file
        os.mkfifo(os.path.join(lib, "pipe.mp3"))                   # not a regular file
        cls.locked = os.path.join(lib, "nested", "locked.wav")
        shutil.copy(os.path.join(DATA, SAMPLES[5]), cls.locked)
        os.chmod(cls.locked, 0)
        cls.lib = lib

        many = os.path.join(cls.root, "many")
        os.makedirs(many)
        for i in range(COPIES):
            sample = SAMPLES[i % len(SAMPLES)]
            source = os.path.join(DATA, sample)
            target = os.path.join(many, "copy_%04d%s" % (i, os.path.splitext(sample)[1]))
            try:
                os.link(source, target)
            except OSError:  # another file system, or another owner's file
                shutil.copy(source, target)
        cls.many = many

    @classmethod
    def tearDownClass(cls):
        os.chmod(cls.locked, 0o644)
        shutil.rmtree(cls.root)

    def test_walk_order_links_and_filters(self):
        # The expected paths and outcomes, in the order the walk gives them.
        # The notes and the text named fake.avi are opened too, and skipped
        # as not media: no line of their own, a count in the summary.
        described = {"lib/a song.flac", "lib/link.flac", "lib/nested/B.avi",
                     "lib/nested/deeper/clip.mp4", 'lib/quote "and", comma.mkv',
                     "lib/Ünïcødé – 日本.mp3"}
        every = ["lib/a song.flac", "lib/link.flac", "lib/loop.mp3", "lib/nested/B.avi",
                 "lib/nested/deeper/clip.mp4", "lib/nested/locked.wav",
                 'lib/quote "and", comma.mkv', "lib/Ünïcødé – 日本.mp3"]
        cases = [
            ("recursive by default", [], every, 2),
            ("-r is the default", ["-r"], every, 2),
            ("--all is the default", ["--all"], every, 2),
            ("--only-known-extensions", ["--only-known-extensions"], every, 1),
            ("--no-recurse", ["--no-recurse"], [
                "lib/a song.flac", "lib/link.flac", "lib/loop.mp3", 'lib/quote "and", comma.mkv',
                "lib/Ünïcødé – 日本.mp3"], 0),
        ]
        for name, options, expected, skipped in cases:
            with self.subTest(name):
                r = run(["--json"] + options + ["lib"], self.root)
                self.assertEqual(r.returncode, 1, r.stderr)  # the link loop cannot be read
                lines = json_lines(r.stdout)
                self.assertEqual([l["path"] for l in lines], expected)
                for l in lines:
                    # As root the locked file reads like any other.
                    ok = l["path"] in described or (AS_ROOT and l["path"].endswith("locked.wav"))
                    self.assertEqual(l["ok"], ok, l["path"])
                    if not ok:
                        self.assertIn("tavinfo: %s: %s" % (l["path"], l["error"]),
                                      r.stderr.decode("utf-8"))
                self.assertRegex(r.stderr.decode("utf-8"),
                                 r"tavinfo: %d files: \d+ described, \d+ refused, \d+ unreadable, "
                                 r"%d skipped \(not media\), " % (len(expected) + skipped, skipped))
                self.assertNotIn("skipped, not media", r.stderr.decode("utf-8"))
                verbose = run(["--json", "--verbose"] + options + ["lib"], self.root)
                self.assertEqual(verbose.stdout, r.stdout)
                listed = [line for line in verbose.stderr.decode("utf-8").splitlines()
                          if line.endswith(": skipped, not media")]
                self.assertEqual(len(listed), skipped, verbose.stderr)

    def test_formats_beyond_the_extension_table_long_paths_and_bare_names(self):
        # Media under names the extension table does not classify, with no
        # extension, and below a path of 300 characters: the walk describes
        # every one as the same bytes under their usual name are described.
        tree = os.path.join(self.root, "beyond")
        deep = os.path.join(tree, "d" * 150, "e" * 140)
        os.makedirs(deep)
        copies = [
            ("mkv/webm_vp8_vorbis.webm", "clip.webm"),
            ("mkv/mka_vorbis.mka", "song.mka"),
            ("mpeg/m2ts_h264_ac3.m2ts", "00001.MTS"),
            ("iso/m4b_aac_mono.m4b", "book.m4b"),
            ("iso/f4v_h264_aac_longer.f4v", "clip.f4v"),
            ("iso/3gp_h263_aac.3gp", "phone.3gpp"),
            ("mpeg/ts_mpeg2_ac3.ts", "broadcast.mod"),
            ("audio/flac_44k_stereo.flac", "no extension"),
            ("mkv/mkv_h264_aac.mkv", "README"),
            ("audio/mp3_id3v23_utf16.mp3", os.path.join(deep, "long path.mp3")),
            ("iso/mp4_h264_aac.mp4", os.path.join(deep, "long and bare")),
        ]
        expected = {}
        for sample, name in copies:
            target = os.path.join(tree, name)
            shutil.copy(os.path.join(DATA, sample), target)
            line = json_lines(run(["--json", os.path.join(DATA, sample)], self.root).stdout)[0]
            expected[os.path.relpath(target, self.root)] = line
        with open(os.path.join(tree, "notes"), "w") as f:
            f.write("not media\n")
        with open(os.path.join(deep, "list.m3u"), "w") as f:
            f.write("#EXTM3U\n")
        self.assertGreater(len(os.path.relpath(os.path.join(deep, "long path.mp3"), self.root)),
                           300)
        r = run(["--json", "beyond"], self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = {l["path"]: l for l in json_lines(r.stdout)}
        self.assertEqual(sorted(lines), sorted(expected))
        for path, line in lines.items():
            with self.subTest(path):
                self.assertTrue(line["ok"], line)
                want = dict(expected[path])
                want["path"] = path
                self.assertEqual(line["format"], want["format"])
                self.assertEqual(line["properties"].get("duration"),
                                 want["properties"].get("duration"))
                self.assertEqual(line["properties"].get("audio_codec"),
                                 want["properties"].get("audio_codec"))
        self.assertIn("tavinfo: %d files: %d described, 0 refused, 0 unreadable, "
                      "2 skipped (not media)" % (len(expected) + 2, len(expected)),
                      r.stderr.decode("utf-8"))
        # Named one by one, each is described the same; a named file that is
        # not media is refused, and says so in the exit status.
        for path in lines:
            with self.subTest(named=path):
                named = run(["--json", path], self.root)
                self.assertEqual(named.returncode, 0, named.stderr)
                self.assertEqual(json_lines(named.stdout)[0], lines[path])
        named = run(["--json", "beyond/notes"], self.root)
        self.assertEqual(named.returncode, 1)
        self.assertEqual(json_lines(named.stdout)[0]["error"], "not recognised as a media file")
        # The fast filter leaves out what the table does not name.
        quick = run(["--json", "--only-known-extensions", "beyond"], self.root)
        self.assertEqual(quick.returncode, 0, quick.stderr)
        quick_paths = [l["path"] for l in json_lines(quick.stdout)]
        self.assertIn(os.path.relpath(os.path.join(deep, "long path.mp3"), self.root), quick_paths)
        self.assertIn("beyond/clip.webm", quick_paths)  # a row of the table names it
        self.assertNotIn("beyond/README", quick_paths)
        self.assertNotIn("beyond/no extension", quick_paths)
        self.assertEqual(run(["--all", "--only-known-extensions", "beyond"],
                             self.root).returncode, 2)

    def test_codec_ids_are_ffprobes_names(self):
        # The first video and audio stream's identifier against ffprobe's
        # codec_name for every sample it has a view of; the exceptions are
        # texts that do not tell the codec apart.
        differ = {
            ("mpeg/ts_mpeg2_eac3.ts", "audio"): "ac3",  # the stream type says AC-3 only
            # An AC-3 stream type anywhere in the program map stands for the
            # audio before the first (MPEG audio) stream's packets are read.
            ("mpeg/ts_two_audio_lang.ts", "audio"): "ac3",
            # The last audio stream list of an AVI gives its audio properties.
            ("riff/avi_two_audio_named.avi", "audio"): "pcm_s16le",
            ("mkv/mkv_msmpeg4v3_adpcm.mkv", "video"): "mpeg4",  # VFW 'MPEG-4' text
            # The file's audio codec is its last audio track's (AC-3 after
            # AAC, Opus after FLAC).
            ("mkv/mkv_languages_subtitles_chapters.mkv", "audio"): "ac3",
            ("mkv/mkv_interlaced_surround_ffmpeg.mkv", "audio"): "opus",
        }
        probe_dir = os.path.join(DATA, "probe")
        r = run(["--json", "--fields", "path,video_codec,audio_codec,video_codec_id,audio_codec_id",
                 DATA], self.root)
        # Codec texts that name no single identifier (RealAudio's text covers
        # several codecs).
        unnamed = {"Real Audio"}
        checked = 0
        for line in json_lines(r.stdout):
            rel = os.path.relpath(line["path"], DATA)
            probe = os.path.join(probe_dir, rel + ".json")
            if not os.path.exists(probe):
                continue
            with open(probe, encoding="utf-8") as f:
                streams = json.load(f).get("streams", [])
            for kind in ("video", "audio"):
                first = next((s for s in streams if s.get("codec_type") == kind and
                              not s.get("disposition", {}).get("attached_pic")), None)
                ours = line[kind + "_codec_id"]
                if first is None:
                    continue
                text = line[kind + "_codec"]
                if ours is None and text and text not in unnamed:
                    with self.subTest(path=rel, kind=kind, text=text):
                        self.fail("the codec text has no identifier")
                if ours is None:
                    continue
                checked += 1
                with self.subTest(path=rel, kind=kind):
                    self.assertEqual(ours, differ.get((rel, kind), first["codec_name"]))
        self.assertGreater(checked, 150)

    def test_version(self):
        r = run(["--version"], self.root)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode("utf-8"), r"^tavinfo \d+\.\d+\.\d+\n$")

    def test_unreadable_entries_are_errors_and_the_walk_goes_on(self):
        r = run(["--json", "lib"], self.root)
        by_path = {l["path"]: l for l in json_lines(r.stdout)}
        self.assertIn("Too many levels of symbolic links", by_path["lib/loop.mp3"]["error"])
        self.assertNotIn("lib/nested/fake.avi", by_path)  # skipped, not media
        if AS_ROOT:
            self.skipTest("as root a file without read permission still reads")
        self.assertEqual(by_path["lib/nested/locked.wav"]["error"], "cannot be opened for reading")
        os.chmod(os.path.join(self.lib, "nested", "deeper"), 0)
        try:
            r = run(["--json", "lib"], self.root)
        finally:
            os.chmod(os.path.join(self.lib, "nested", "deeper"), 0o755)
        by_path = {l["path"]: l for l in json_lines(r.stdout)}
        self.assertIn("cannot read the folder", by_path["lib/nested/deeper"]["error"])
        self.assertIn("lib/nested/locked.wav", by_path)  # after the unreadable folder

    def test_same_output_for_any_number_of_threads(self):
        for output in ([], ["--json"], ["--json=ids"], ["--csv"]):
            for tree in (["many"], ["lib"], ["many", "lib", "many"]):
                with self.subTest(output=output, tree=tree):
                    one = run(output + ["-j", "1"] + tree, self.root)
                    eight = run(output + ["--jobs", "8"] + tree, self.root)
                    self.assertEqual(one.stdout, eight.stdout)
                    self.assertEqual(one.returncode, eight.returncode)
                    if tree == ["many"]:
                        self.assertEqual(one.returncode, 0, one.stderr)
                        if output[0:1] == ["--json"]:
                            paths = [l["path"] for l in json_lines(one.stdout)]
                            self.assertEqual(paths, sorted(paths))
                            self.assertEqual(len(paths), COPIES)

    def test_json_csv_and_text_agree(self):
        trees = ["lib", DATA]
        full = json_lines(run(["--json"] + trees, self.root).stdout)
        table = run(["--csv"] + trees, self.root).stdout.decode("utf-8")
        self.assertTrue(table.endswith("\r\n"))
        rows = list(csv.DictReader(io.StringIO(table, newline="")))
        self.assertEqual(list(rows[0].keys()), DEFAULT_FIELDS)
        picked = json_lines(run(["--json", "--fields", ",".join(DEFAULT_FIELDS)] + trees,
                                self.root).stdout)
        text = run(trees, self.root).stdout.decode("utf-8")
        blocks = {}
        for block in text.split("\n\n"):
            lines = block.rstrip("\n").split("\n")
            blocks[lines[0]] = {l[2:16].strip(): l[16:] for l in lines[1:]}
        self.assertEqual(len(full), len(rows))
        self.assertEqual(len(full), len(picked))
        self.assertGreater(len(full), 90)
        for j, row, p in zip(full, rows, picked):
            with self.subTest(j["path"]):
                props = j["properties"]
                record = props.get("audio_format", {})
                nonzero = lambda v: v if v else None
                expected = {
                    "path": j["path"], "ok": j["ok"], "format": j["format"],
                    "duration_ms": props.get("duration"), "width": props.get("width"),
                    "height": props.get("height"), "frame_rate": props.get("frame_rate"),
                    "video_codec": props.get("video_codec"),
                    "video_bit_rate": props.get("video_bit_rate"),
                    "audio_codec": props.get("audio_codec"),
                    "sample_rate": nonzero(record.get("samples_per_sec")),
                    "channels": nonzero(record.get("channels")),
                    "bits_per_sample": nonzero(record.get("bits_per_sample")),
                    "audio_bit_rate": props.get("audio_bit_rate"), "title": props.get("title"),
                    "artist": props.get("author"), "album": props.get("album"),
                    "genre": props.get("genre"),
                }
                self.assertEqual(p, expected)
                as_csv = lambda v: "" if v is None else ("true" if v else "false") \
                    if isinstance(v, bool) else str(v)
                for name in DEFAULT_FIELDS:
                    if name == "frame_rate" and row[name]:
                        self.assertEqual(float(row[name]), expected[name])
                    else:
                        self.assertEqual(row[name], as_csv(expected[name]), name)
                if not j["ok"]:
                    self.assertNotIn(j["path"], blocks)
                    continue
                b = blocks[j["path"]]
                if expected["duration_ms"] is not None:
                    ms = expected["duration_ms"]
                    self.assertEqual(b["duration"], "%d:%02d:%02d.%03d" % (
                        ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000))
                if expected["width"] is not None:
                    self.assertIn("%dx%d" % (expected["width"], expected["height"] or 0), b["video"])
                if expected["frame_rate"] is not None:
                    self.assertIn("%.3f fps" % expected["frame_rate"], b["video"])
                if expected["sample_rate"] is not None:
                    self.assertIn("%d Hz" % expected["sample_rate"], b["audio"])
                if expected["channels"] is not None:
                    self.assertIn("%d channel" % expected["channels"], b["audio"])
                for field, label in (("title", "title"), ("artist", "artist"),
                                     ("album", "album"), ("genre", "genre")):
                    self.assertEqual(b.get(label), expected[field], field)

    def run_on_terminal(self, args):
        """Runs tavinfo with stderr on a pseudo-terminal; stdout, stderr, status."""
        master, slave = pty.openpty()
        p = subprocess.Popen(EMULATOR + [TOOL] + args, cwd=self.root, stdout=subprocess.PIPE,
                             stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        err = b""
        out = p.stdout.read()
        p.stdout.close()
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                if p.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            err += chunk
        os.close(master)
        return out, err, p.wait(timeout=60)

    def test_progress_only_on_a_terminal(self):
        for jobs in ([], ["-j", "1"]):  # a pool, and the calling thread alone
            with self.subTest(jobs=jobs):
                out, err, status = self.run_on_terminal(["--json"] + jobs + ["many"])
                self.assertEqual(status, 0)
                self.assertIn(b"files/s", err)
                self.assertRegex(err, rb"\r\s+\r")  # erased before the summary
                self.assertRegex(err, rb"tavinfo: %d files: %d described" % (COPIES, COPIES))
                self.assertEqual(out, run(["--json", "many"], self.root).stdout)
        _, err, _ = self.run_on_terminal(["--json", "--no-progress", "many"])
        self.assertNotIn(b"files/s", err)
        # A handful of files shows none.
        _, err, _ = self.run_on_terminal(["lib/a song.flac", "lib/link.flac"])
        self.assertNotIn(b"files/s", err)
        # Never in a pipe, unless asked for.
        r = run(["--json", "many"], self.root)
        self.assertNotIn(b"files/s", r.stderr)
        self.assertNotIn(b"\r", r.stderr)
        r = run(["--json", "--progress", "many"], self.root)
        self.assertIn(b"files/s", r.stderr)

    def test_interrupt_prints_what_was_described_then_the_summary(self):
        for jobs in ("2", "1"):  # a pool, and the calling thread alone
            with self.subTest(jobs=jobs):
                self.interrupt_after_the_first_line(["--json", "-j", jobs] + ["many"] * 20)

    def interrupt_after_the_first_line(self, args):
        p = subprocess.Popen(EMULATOR + [TOOL] + args, cwd=self.root, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        first = p.stdout.readline()
        p.send_signal(signal.SIGINT)
        rest = p.stdout.read()  # the reader's buffer holds more than the first line
        err = p.stderr.read()
        p.wait(timeout=120)
        p.stdout.close()
        p.stderr.close()
        lines = (first + rest).decode("utf-8").splitlines()
        if p.returncode == 0:
            self.skipTest("the run ended before the signal came")
        self.assertEqual(p.returncode, 130, err)
        self.assertLess(len(lines), 20 * COPIES)
        for line in lines:
            json.loads(line)  # every line whole
        self.assertRegex(err.decode("utf-8"), r"tavinfo: interrupted after %d files?: " % len(lines))

    def test_names_that_are_not_utf8_still_give_json_and_csv(self):
        odd = os.path.join(os.fsencode(self.root), b"odd")
        os.makedirs(os.path.join(odd, b"\xff\xfe"), exist_ok=True)
        shutil.copy(os.fsencode(os.path.join(DATA, SAMPLES[0])),
                    os.path.join(odd, b"\xff\xfe", b"caf\xe9.flac"))
        r = run(["--json", "odd"], self.root)
        (line,) = json_lines(r.stdout)
        self.assertTrue(line["path"].startswith("odd/"))
        r = run(["--csv", "odd"], self.root)
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        self.assertEqual(len(rows), 2)

    def test_csv_path_cells_never_collide(self):
        # A byte that is not UTF-8, U+FFFD where it used to go, and the escape
        # spelt out: three names, three path cells; with --csv-raw-names the
        # cells are the names' own bytes.
        names = [b"caf\xe9.flac", "caf\ufffd.flac".encode("utf-8"), b"caf\\udce9.flac"]
        folder = os.path.join(os.fsencode(self.root), b"collide")
        os.makedirs(folder, exist_ok=True)
        for name in names:
            shutil.copy(os.fsencode(os.path.join(DATA, SAMPLES[0])), os.path.join(folder, name))
        r = run(["--csv", "--fields", "path,ok", "collide"], self.root)
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        cells = sorted(row[0] for row in rows[1:])
        self.assertEqual(cells, sorted(["collide/caf\\udce9.flac", "collide/caf\ufffd.flac",
                                        "collide/caf\\\\udce9.flac"]))
        # The JSON path of the same names reads back as the same cells.
        for line in json_lines(run(["--json", "--fields", "path", "collide"], self.root).stdout):
            self.assertIn(line["path"], [os.fsdecode(b"collide/" + n) for n in names])
        raw = run(["--csv", "--csv-raw-names", "--fields", "path", "collide"], self.root).stdout
        self.assertEqual(sorted(raw.split(b"\r\n")[1:-1]), sorted(b"collide/" + n for n in names))
        self.assertEqual(run(["--csv-raw-names", "collide"], self.root).returncode, 2)

    def test_usage_errors(self):
        for args in (["-j", "0", "lib"], ["--jobs", "x", "lib"], ["-r", "--no-recurse", "lib"],
                     ["--progress", "--no-progress", "lib"], ["--csv", "--json", "lib"],
                     ["--fields", "path", "lib"], ["--csv", "--fields", "path,size", "lib"],
                     ["--json=ids", "--fields", "path", "lib"], ["--csv", "--info", "lib"]):
            with self.subTest(args=args):
                self.assertEqual(run(args, self.root).returncode, 2)


if __name__ == "__main__":
    TOOL, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    EMULATOR = sys.argv[3:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
