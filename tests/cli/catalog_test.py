#!/usr/bin/env python3
"""tavinfo --catalog over trees made here: the first scan against --json,
re-scans after touching, replacing, renaming and deleting files (only those
rows change, only those files are opened), SIGKILL and Ctrl-C in the middle
of a scan, two scans at once, files that are not catalogues, the upgrade
from the kept catalogue of schema version 1, and the queries.

    catalog_test.py TAVINFO DATA_DIR CATALOG_V1_FIXTURE

The fixture (tests/cli/data/catalog_v1.sqlite) is a catalogue of schema
version 1 as tavinfo 1.0.0 wrote it: a scan of /tmp/tavinfo-catalog-v1/lib
(flac_44k_stereo.flac, films/mp4_h264_aac.mp4, films/mkv_h264_aac.mkv and a
refused films/notes.mp3), then one with --keep-missing after notes.mp3 was
removed.  Keep it as it is: it is what later versions upgrade.
"""
import csv
import fcntl
import hashlib
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
DATA = None
FIXTURE_V1 = None
SCHEMA_VERSION = 2
APPLICATION_ID = 0x54415643

SAMPLES = [
    "audio/flac_44k_stereo.flac",
    "audio/mp3_id3v23_utf16.mp3",
    "iso/mp4_h264_aac.mp4",
    "riff/avi_mjpeg_pcm.avi",
    "mkv/mkv_h264_aac.mkv",
    "audio/wav_s16_mono_16k.wav",
]
# The catalogue's description columns, each the field of --fields of its name.
COLUMNS = ["format", "format_code", "subtype_code", "duration_ms", "video_duration_ms",
           "audio_duration_ms", "width", "height", "frame_rate", "aspect_ratio", "frame_count",
           "video_codec", "video_bit_rate", "audio_codec", "sample_rate", "channels",
           "bits_per_sample", "audio_bit_rate", "title", "artist", "album", "genre", "encoder",
           "stream_count", "chapter_count", "date", "creation_time", "location", "track_number",
           "track_total", "disc_number", "disc_total", "album_artist", "composer", "comment",
           "publisher", "encoded_by"]
# Columns of the streams table and the keys of the JSON line's streams they
# hold (the kept words aside).
STREAM_COLUMNS = {"kind": "kind", "codec": "codec_id", "codec_name": "codec_name",
                  "language": "language", "title": "title", "is_default": "default",
                  "width": "width", "height": "height", "sample_rate": "sample_rate",
                  "channels": "channels", "channel_layout": "channel_layout",
                  "bit_depth": "bit_depth", "rotation": "rotation",
                  "duration_ms": "duration", "bit_rate": "bit_rate"}
SUMMARY = re.compile(r"tavinfo: .*: (interrupted after )?(\d+) files?: (\d+) new, (\d+) changed, "
                     r"(\d+) unchanged, (\d+) (removed|missing), (\d+) failed; (\d+) opened, ")


def run(args, cwd=None, timeout=300):
    return subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, timeout=timeout)


def summary(stderr):
    m = SUMMARY.search(stderr.decode("utf-8", "replace"))
    if m is None:
        raise AssertionError("no summary line in: %r" % stderr)
    keys = ("files", "new", "changed", "unchanged", "removed", "kind", "failed", "opened")
    values = dict(zip(keys, m.groups()[1:]))
    out = {k: int(v) for k, v in values.items() if k != "kind"}
    out["interrupted"] = m.group(1) is not None
    return out


def connect(path):
    return sqlite3.connect("file:%s?mode=ro" % path, uri=True)


def rows(path, columns="*"):
    db = connect(path)
    db.row_factory = sqlite3.Row
    try:
        return {bytes(r["path"]): dict(r) for r in db.execute("SELECT %s FROM files" % columns)}
    finally:
        db.close()


def integrity(path):
    db = connect(path)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def link_tree(root, count, folders=10):
    """count hard links (copies across file systems) of the samples."""
    for i in range(count):
        sample = SAMPLES[i % len(SAMPLES)]
        folder = os.path.join(root, "d%02d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "f%06d%s" % (i, os.path.splitext(sample)[1]))
        try:
            os.link(os.path.join(DATA, sample), target)
        except OSError:
            shutil.copy(os.path.join(DATA, sample), target)


class Catalog(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tavinfo-catalog-")
        self.lib = os.path.join(self.tmp, "lib")
        self.db = os.path.join(self.tmp, "lib.sqlite")
        os.makedirs(os.path.join(self.lib, "nested", "deeper"))
        names = ["a song.flac", "Ünïcødé – 日本.mp3", os.path.join("nested", "deeper", "clip.mp4"),
                 os.path.join("nested", "B.avi"), 'quote "and", comma.mkv', "mono.wav"]
        self.files = [os.path.join(self.lib, n) for n in names]
        for sample, path in zip(SAMPLES, self.files):
            shutil.copy(os.path.join(DATA, sample), path)
        with open(os.path.join(self.lib, "nested", "fake.avi"), "w") as f:
            f.write("not media\n")
        # A name that is not UTF-8, stored as its bytes.
        self.odd = os.path.join(os.fsencode(self.lib), b"caf\xe9.flac")
        shutil.copy(os.path.join(DATA, SAMPLES[0]), self.odd)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def scan(self, *extra, expect=(0, 1)):
        r = run(["--catalog", self.db] + list(extra) + [self.lib])
        self.assertIn(r.returncode, expect, r.stderr)
        return summary(r.stderr)

    def test_first_scan_equals_json_over_the_tree(self):
        s = self.scan()
        self.assertEqual((s["files"], s["new"], s["failed"], s["opened"]), (8, 7, 1, 8))
        # A folder walk skips what is not media; the catalogue keeps its row,
        # as tavinfo gives it for the file named.
        fake = os.path.join(self.lib, "nested", "fake.avi")
        listing = run(["--json", self.lib, fake])
        lines = {os.fsencode(json.loads(l)["path"]): l
                 for l in listing.stdout.decode("utf-8").splitlines()}
        fields = run(["--json", "--fields", ",".join(["path"] + COLUMNS), self.lib, fake])
        picked = {os.fsencode(json.loads(l)["path"]): json.loads(l)
                  for l in fields.stdout.decode("utf-8").splitlines()}
        got = rows(self.db)
        self.assertEqual(set(got), set(lines))
        for path, row in got.items():
            with self.subTest(path=path):
                self.assertEqual(row["json"], lines[path])
                record = json.loads(lines[path])
                self.assertEqual(row["ok"], 1 if record["ok"] else 0)
                self.assertEqual(row["reason"], record.get("error"))
                self.assertEqual(row["path_text"], path.decode("utf-8", "replace"))
                st = os.stat(path)
                self.assertEqual((row["size"], row["mtime_ns"], row["inode"], row["device"]),
                                 (st.st_size, st.st_mtime_ns, st.st_ino, st.st_dev))
                for c in COLUMNS:
                    self.assertEqual(row[c], picked[path][c], c)
                self.assertIsNone(row["missing_since"])
        db = connect(self.db)
        self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], SCHEMA_VERSION)
        self.assertEqual(db.execute("PRAGMA application_id").fetchone()[0], APPLICATION_ID)
        self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")
        # Every listed stream and chapter of the JSON line, one row each.
        for path, line in lines.items():
            record = json.loads(line)
            if not record["ok"]:
                continue
            with self.subTest(path=path):
                listed = [dict(zip(STREAM_COLUMNS, r)) for r in db.execute(
                    "SELECT %s FROM streams JOIN files ON files.id = file_id WHERE path = ? "
                    "ORDER BY stream_index" % ", ".join("streams." + c for c in STREAM_COLUMNS),
                    (path,))]
                self.assertEqual(listed, [{c: st.get(k) for c, k in STREAM_COLUMNS.items()}
                                          for st in record["streams"]])
                chapters = db.execute(
                    "SELECT count(*) FROM chapters JOIN files ON files.id = file_id "
                    "WHERE path = ?", (path,)).fetchone()[0]
                self.assertEqual(chapters, len(record["chapters"]))
        kinds = dict(db.execute(
            "SELECT path_text, group_concat(kind, ',') FROM (SELECT path_text, kind FROM streams "
            "JOIN files ON files.id = file_id ORDER BY stream_index) GROUP BY path_text"))
        self.assertEqual(kinds[self.files[2]], "video,audio")
        self.assertEqual(kinds[self.files[0]], "audio")
        self.assertNotIn(os.path.join(self.lib, "nested", "fake.avi"), kinds)
        self.assertEqual(db.execute("SELECT count(*) FROM chapters").fetchone()[0], 0)
        (roots, new, failed, finished) = db.execute(
            "SELECT roots, new, failed, finished_at FROM scans").fetchone()
        self.assertEqual((json.loads(roots), new, failed), ([self.lib], 7, 1))
        self.assertIsNotNone(finished)
        db.close()

    def test_rescan_changes_exactly_the_rows_of_changed_files(self):
        self.scan()
        before = rows(self.db)
        touched, replaced, renamed, deleted = self.files[0], self.files[2], self.files[3], self.files[4]
        st = os.stat(touched)
        os.utime(touched, ns=(st.st_atime_ns, st.st_mtime_ns + 1000))
        # The same size and time under a new inode: another file.
        st = os.stat(replaced)
        shutil.copy(replaced, replaced + ".new")
        os.utime(replaced + ".new", ns=(st.st_atime_ns, st.st_mtime_ns))
        os.rename(replaced + ".new", replaced)
        os.rename(renamed, renamed + ".moved.avi")
        os.remove(deleted)
        argv = ["--catalog", self.db, self.lib]
        if shutil.which("strace"):
            trace = os.path.join(self.tmp, "trace")
            r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace,
                                TOOL] + argv, capture_output=True, timeout=300)
            with open(trace, "rb") as f:
                opened = set(re.findall(rb'open(?:at)?\([^"]*"([^"]+)"', f.read()))
            media = {p for p in opened if p.startswith(os.fsencode(self.lib) + b"/")
                     and not os.path.isdir(p)}
            self.assertEqual(media, {os.fsencode(touched), os.fsencode(replaced),
                                     os.fsencode(renamed + ".moved.avi")})
        else:
            r = run(argv)
        s = summary(r.stderr)
        self.assertEqual((s["new"], s["changed"], s["unchanged"], s["removed"], s["failed"],
                          s["opened"]), (1, 2, 4, 2, 0, 3))
        after = rows(self.db)
        gone = {os.fsencode(renamed), os.fsencode(deleted)}
        self.assertEqual(set(before) - set(after), gone)
        self.assertEqual(set(after) - set(before), {os.fsencode(renamed + ".moved.avi")})
        for path in set(before) - gone:
            with self.subTest(path=path):
                changed = path in (os.fsencode(touched), os.fsencode(replaced))
                self.assertEqual(after[path]["scan"], 2 if changed else 1)
                self.assertEqual(after[path]["id"], before[path]["id"])
                if not changed:
                    self.assertEqual(after[path], before[path])
        self.assertEqual(after[os.fsencode(replaced)]["inode"], os.stat(replaced).st_ino)
        # Nothing changed since: nothing opened, nothing written.
        s = self.scan()
        self.assertEqual((s["unchanged"], s["opened"], s["new"], s["removed"]), (7, 0, 0, 0))
        self.assertEqual(rows(self.db), {p: dict(r, scan=r["scan"]) for p, r in rows(self.db).items()})

    def test_keep_missing_marks_rows_and_a_file_that_returns_is_described_again(self):
        self.scan()
        os.remove(self.files[1])
        s = self.scan("--keep-missing")
        self.assertEqual((s["removed"], s["unchanged"]), (1, 7))
        row = rows(self.db)[os.fsencode(self.files[1])]
        self.assertIsNotNone(row["missing_since"])
        r = run(["--catalog", self.db, "--query", "missing"])
        self.assertEqual([json.loads(l)["path"] for l in r.stdout.decode().splitlines()],
                         [self.files[1]])
        s = self.scan("--keep-missing")
        self.assertEqual(s["removed"], 0)  # already marked
        shutil.copy(os.path.join(DATA, SAMPLES[1]), self.files[1])
        s = self.scan()
        self.assertEqual((s["changed"], s["opened"]), (1, 1))
        self.assertIsNone(rows(self.db)[os.fsencode(self.files[1])]["missing_since"])
        self.assertEqual(run(["--catalog", self.db, "--query", "missing"]).stdout, b"")

    def test_a_folder_that_cannot_be_read_or_a_missing_root_removes_nothing(self):
        self.scan()
        count = len(rows(self.db))
        moved = self.lib + ".away"
        os.rename(self.lib, moved)
        r = run(["--catalog", self.db, self.lib])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"cannot be read", r.stderr)
        self.assertEqual(len(rows(self.db)), count)
        os.rename(moved, self.lib)
        if os.geteuid() != 0:
            nested = os.path.join(self.lib, "nested")
            os.chmod(nested, 0)
            try:
                s = self.scan()
            finally:
                os.chmod(nested, 0o755)
            self.assertEqual(s["removed"], 0)
            self.assertTrue(all(os.path.exists(p) for p in rows(self.db) if b"/nested/" in p
                                and not p.endswith(b"/nested")))

    def test_a_catalogue_inside_the_tree_is_not_catalogued(self):
        inside = os.path.join(self.lib, "nested", "lib.sqlite")
        link = os.path.join(self.lib, "catalogue.db")
        os.symlink(inside, link)  # the same database by another path
        for _ in range(2):
            r = run(["--catalog", inside, "--all", self.lib])
            s = summary(r.stderr)
        self.assertEqual((s["files"], s["unchanged"], s["opened"]), (8, 8, 0))
        paths = set(rows(inside))
        self.assertFalse([p for p in paths if b"lib.sqlite" in p or p.endswith(b"catalogue.db")])

    def test_names_that_are_not_utf8_are_stored_as_their_bytes(self):
        self.scan()
        row = rows(self.db)[self.odd]
        self.assertEqual(row["ok"], 1)
        self.assertEqual(row["path_text"], self.odd.decode("utf-8", "replace"))
        self.assertEqual(json.loads(row["json"])["path"], os.fsdecode(self.odd))
        s = self.scan()
        self.assertEqual((s["unchanged"], s["opened"]), (8, 0))
        # The CSV path cell as tavinfo --csv writes the name, escaped or raw.
        for raw in ([], ["--csv-raw-names"]):
            table = run(["--catalog", self.db, "--csv"] + raw + ["--query", "format", "flac"])
            ours = [l.split(b",")[0] for l in table.stdout.split(b"\r\n")[1:] if b"caf" in l]
            tool = run(["--csv"] + raw + ["--fields", "path", self.odd]).stdout.split(b"\r\n")[1]
            self.assertEqual(ours, [tool])

    def test_queries(self):
        self.scan()
        q = lambda *a: run(["--catalog", self.db, "--query"] + list(a))
        lines = q("format", "mp4").stdout.decode("utf-8").splitlines()
        self.assertEqual([json.loads(l)["path"] for l in lines], [self.files[2]])
        self.assertEqual(lines[0], run(["--json", self.files[2]]).stdout.decode().rstrip("\n"))
        everything = q("changed-since", "2000-01-01").stdout.decode("utf-8").splitlines()
        self.assertEqual(len(everything), 8)
        self.assertEqual(q("changed-since", "2999-01-01T00:00Z").stdout, b"")
        table = run(["--catalog", self.db, "--csv", "--query", "changed-since", "2000-01-01"])
        self.assertEqual(table.returncode, 0)
        parsed = list(csv.DictReader(io.StringIO(table.stdout.decode("utf-8"), newline="")))
        self.assertEqual(len(parsed), 8)
        by_path = {p["path"]: p for p in parsed}
        mp4 = by_path[self.files[2]]
        self.assertEqual((mp4["ok"], mp4["format"], mp4["width"], mp4["size"]),
                         ("true", "mp4", "160", str(os.path.getsize(self.files[2]))))
        self.assertRegex(mp4["changed_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(by_path[os.path.join(self.lib, "nested", "fake.avi")]["reason"],
                         "not recognised as a media file")
        for args, message in [
                (["--query", "biggest"], "unknown query 'biggest'"),
                (["--query", "format"], "takes a FORMAT"),
                (["--query", "missing", "x"], "takes no value"),
                (["--query", "changed-since", "yesterday"], "not a date"),
                (["--csv", "--fields", "path", "--query", "missing"], "--fields does not go with")]:
            with self.subTest(args=args):
                r = run(["--catalog", self.db] + args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message.encode(), r.stderr)

    def test_usage_errors(self):
        for args, message in [
                (["--query", "missing"], "go with --catalog"),
                (["--keep-missing", self.lib], "go with --catalog"),
                (["--catalog", self.db, "--json", self.lib], "writes no output"),
                (["--catalog", self.db, self.lib, "--query", "missing"], "no FILE with it"),
                (["--catalog", self.db, "http://127.0.0.1:9/a.mp4"], "not URLs"),
                (["--catalog", self.db, "--info", self.lib], "exclude each other"),
                (["--catalog", self.db], "no file given"),
                (["--catalog", self.db, "--busy-timeout", "x", self.lib], "--busy-timeout")]:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message.encode(), r.stderr)
        self.assertFalse(os.path.exists(self.db))

    def test_files_that_are_not_catalogues_are_refused_and_left_as_they_were(self):
        self.scan()
        good = self.db
        cases = []
        def make(name, write):
            path = os.path.join(self.tmp, name)
            write(path)
            cases.append(path)
            return path
        def write(data):
            def to(p):
                with open(p, "wb") as f:
                    f.write(data)
            return to
        make("notes.sqlite", write(b"a text file, not a catalogue\n"))
        make("noise.sqlite", write(os.urandom(8192)))
        def foreign(p):
            db = sqlite3.connect(p)
            db.execute("CREATE TABLE photos (name TEXT)")
            db.commit()
            db.close()
        make("foreign.sqlite", foreign)
        def newer(p):
            shutil.copy(good, p)
            db = sqlite3.connect(p)
            db.execute("PRAGMA user_version = 99")
            db.commit()
            db.close()
        make("newer.sqlite", newer)
        def damaged(p):
            shutil.copy(good, p)
            db = sqlite3.connect(p)
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            db.close()
            with open(p, "r+b") as f:  # the pages after the first overwritten
                f.seek(4096)
                f.write(os.urandom(os.path.getsize(p) - 4096))
        make("damaged.sqlite", damaged)
        reasons = {"notes.sqlite": "not a tavinfo catalogue (file is not a database)",
                   "noise.sqlite": "not a tavinfo catalogue (file is not a database)",
                   "foreign.sqlite": "not a tavinfo catalogue (an SQLite database of another",
                   "newer.sqlite": "written by a newer tavinfo (catalogue schema 99; this one "
                                   "reads up to %d)" % SCHEMA_VERSION,
                   "damaged.sqlite": "malformed"}
        for path in cases:
            name = os.path.basename(path)
            for args in (["--catalog", path, self.lib], ["--catalog", path, "--query", "missing"]):
                with self.subTest(name=name, args=args[2:]):
                    before = digest(path)
                    r = run(args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(reasons[name].encode(), r.stderr)
                    self.assertTrue(r.stderr.startswith(b"tavinfo: " + os.fsencode(path) + b": "))
                    if name != "damaged.sqlite":  # found damaged only when read
                        self.assertEqual(digest(path), before)
        r = run(["--catalog", self.tmp, self.lib])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"not a regular file", r.stderr)

    def test_upgrade_from_the_kept_catalogue_of_version_1(self):
        shutil.copy(FIXTURE_V1, self.db)
        kept = rows(self.db)
        self.assertGreater(len(kept), 0)
        s = self.scan()
        self.assertEqual(s["new"], 7)
        db = connect(self.db)
        self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], SCHEMA_VERSION)
        db.close()
        self.assertEqual(integrity(self.db), "ok")
        now = rows(self.db)
        for path, row in kept.items():  # outside the scanned root: kept as they were
            self.assertEqual(now[path]["json"], row["json"])
        r = run(["--catalog", self.db, "--query", "format", "flac"])
        paths = [json.loads(l)["path"] for l in r.stdout.decode("utf-8").splitlines()]
        self.assertTrue(any(p.startswith(self.lib) for p in paths))
        self.assertTrue(any(not p.startswith(self.lib) for p in paths))
        # A described row of version 1 kept only the first video and audio
        # stream: the next scan that finds it describes it again, once.
        db = sqlite3.connect(self.db)
        with db:
            db.execute("UPDATE files SET listed = NULL")
            db.execute("DELETE FROM streams")
        db.close()
        again = self.scan()
        self.assertEqual((again["changed"], again["opened"]), (7, 7))
        self.assertEqual(self.scan()["opened"], 0)
        db = connect(self.db)
        self.assertGreater(db.execute("SELECT count(*) FROM streams").fetchone()[0], 6)
        db.close()


class Interrupted(unittest.TestCase):
    """Scans of a tree big enough to be stopped in the middle."""

    COUNT = 20000

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavinfo-catalog-big-")
        cls.tree = os.path.join(cls.tmp, "tree")
        link_tree(cls.tree, cls.COUNT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.db = os.path.join(self.tmp, "lib.sqlite")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.db + suffix):
                os.remove(self.db + suffix)

    def count(self, sql="SELECT count(*) FROM files"):
        try:
            db = connect(self.db)
            try:
                return db.execute(sql).fetchone()[0]
            finally:
                db.close()
        except sqlite3.Error:
            return 0

    def stop_mid_scan(self, sig, ready="SELECT count(*) FROM files"):
        """Starts a scan, sends the signal once the ready query counts more
        than nothing (a batch was committed), and returns its status and
        stderr."""
        p = subprocess.Popen([TOOL, "--catalog", self.db, "-j", "1", self.tree],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while self.count(ready) == 0 and p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        p.send_signal(sig)
        err = p.communicate(timeout=120)[1]
        return p.returncode, err

    def test_sigkill_mid_scan_then_the_next_scan_goes_on(self):
        status, _ = self.stop_mid_scan(signal.SIGKILL)
        if status == 0:
            self.skipTest("the scan ended before the signal came")
        self.assertEqual(status, -signal.SIGKILL)
        self.assertEqual(integrity(self.db), "ok")
        kept = self.count()
        self.assertGreater(kept, 0)
        self.assertLess(kept, self.COUNT)
        r = run(["--catalog", self.db, self.tree])
        self.assertEqual(r.returncode, 0, r.stderr)
        s = summary(r.stderr)
        self.assertEqual((s["unchanged"], s["new"], s["opened"]), (kept, self.COUNT - kept,
                                                                   self.COUNT - kept))
        db = connect(self.db)
        self.assertEqual(db.execute("SELECT count(*), count(DISTINCT path) FROM files").fetchone(),
                         (self.COUNT, self.COUNT))
        # The killed scan's row stays unfinished.
        self.assertEqual(db.execute("SELECT count(*) FROM scans WHERE finished_at IS NULL")
                         .fetchone()[0], 1)
        db.close()
        self.assertEqual(integrity(self.db), "ok")

    def test_ctrl_c_keeps_what_was_described_and_removes_nothing(self):
        run(["--catalog", self.db, self.tree])
        ghost = os.path.join(self.tree, "d00", "ghost.flac")
        db = sqlite3.connect(self.db)
        db.execute("UPDATE files SET path = ?, path_text = ? WHERE id = 1",
                   (os.fsencode(ghost), ghost))  # a row of a file that is gone
        db.execute("UPDATE files SET size = -1")  # every file looks changed
        db.commit()
        db.close()
        status, err = self.stop_mid_scan(signal.SIGINT, "SELECT count(*) FROM files WHERE size >= 0")
        if status == 0:
            self.skipTest("the scan ended before the signal came")
        self.assertEqual(status, 130, err)
        s = summary(err)
        self.assertTrue(s["interrupted"])
        self.assertEqual(s["removed"], 0)
        self.assertIn(os.fsencode(ghost), rows(self.db, "path"))
        self.assertEqual(integrity(self.db), "ok")
        db = connect(self.db)
        described = db.execute("SELECT count(*) FROM files WHERE size >= 0").fetchone()[0]
        # id 1's own file came back as new: its row had been renamed.
        self.assertEqual(described, s["changed"] + s["new"])
        self.assertEqual(db.execute("SELECT interrupted FROM scans ORDER BY id DESC")
                         .fetchone()[0], 1)
        db.close()

    def test_two_scans_at_once(self):
        runs = [subprocess.Popen([TOOL, "--catalog", self.db, "-j", "2", self.tree],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                for _ in range(2)]
        results = [(p.wait(timeout=300), p.stderr.read()) for p in runs]
        for p in runs:
            p.stderr.close()
        # The second waits for the first (then finds nothing to do) or, after
        # the busy timeout, refuses.
        self.assertIn(0, [status for status, _ in results])
        for status, err in results:
            if status != 0:
                self.assertEqual(status, 1)
                self.assertIn(b"another tavinfo is scanning into this catalogue", err)
        self.assertEqual(integrity(self.db), "ok")
        db = connect(self.db)
        self.assertEqual(db.execute("SELECT count(*), count(DISTINCT path) FROM files").fetchone(),
                         (self.COUNT, self.COUNT))
        db.close()
        # A scan that finds the catalogue busy past its timeout refuses and
        # writes nothing; a query reads on.
        before = digest(self.db)
        with open(self.db, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            started = time.monotonic()
            r = run(["--catalog", self.db, "--busy-timeout", "1", self.tree])
            waited = time.monotonic() - started
            q = run(["--catalog", self.db, "--query", "format", "flac"])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"another tavinfo is scanning into this catalogue (waited 1 s", r.stderr)
        self.assertGreaterEqual(waited, 1)
        self.assertEqual(digest(self.db), before)
        self.assertEqual(q.returncode, 0)
        self.assertEqual(len(q.stdout.splitlines()), self.COUNT // len(SAMPLES) + 1)


if __name__ == "__main__":
    TOOL, DATA, FIXTURE_V1 = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
