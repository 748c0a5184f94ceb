"""tav.catalog over a catalogue that tavinfo --catalog writes here: the rows
as Descriptions (equal to tav.describe's, and to the stored tavinfo --json
lines) and as pandas data frames; files that are not catalogues refused."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402
import tav.catalog  # noqa: E402

DATA = os.environ.get("TAV_DATA", os.path.join(os.path.dirname(__file__), "../../tests/data"))
TAVINFO = os.environ.get("TAVINFO")

try:
    import pandas
except ImportError:  # pragma: no cover
    pandas = None

SAMPLES = ["audio/flac_44k_stereo.flac", "iso/mp4_h264_aac.mp4", "mkv/mkv_h264_aac.mkv",
           "riff/avi_mjpeg_pcm.avi", "ogg/theora_vorbis.ogv", "audio/mp3_id3v23_utf16.mp3",
           "mkv/mkv_title_tags_mkvmerge.mkv"]


@unittest.skipUnless(TAVINFO, "TAVINFO names the tavinfo that writes the catalogue")
class Catalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tav-catalog-")
        cls.lib = os.path.join(cls.tmp, "lib")
        os.makedirs(os.path.join(cls.lib, "films"))
        cls.paths = []
        for i, sample in enumerate(SAMPLES):
            folder = cls.lib if i % 2 else os.path.join(cls.lib, "films")
            path = os.path.join(folder, "%d é %s" % (i, os.path.basename(sample)))
            shutil.copy(os.path.join(DATA, sample), path)
            cls.paths.append(path)
        with open(os.path.join(cls.lib, "notes.mp3"), "w") as f:
            f.write("not media\n")
        cls.db = os.path.join(cls.tmp, "lib.sqlite")
        r = subprocess.run([TAVINFO, "--catalog", cls.db, cls.lib], capture_output=True,
                           timeout=300)
        assert r.returncode == 1, r.stderr  # notes.mp3 is refused

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_descriptions_equal_those_of_describe_and_the_stored_lines(self):
        with tav.catalog.open(self.db) as cat:
            found = list(cat.descriptions())
            lines = list(cat.lines("ok = 1"))
            self.assertEqual(cat.version, tav.catalog.SCHEMA_VERSION)
        self.assertEqual(sorted(d.path for d in found), sorted(self.paths))
        for d, line in zip(found, lines):
            with self.subTest(path=d.path):
                fresh = tav.describe(d.path)
                self.assertEqual(d.to_json(), line)
                self.assertEqual(d.to_json(), fresh.to_json())
                self.assertEqual(d, fresh)
        with tav.catalog.open(self.db) as cat:
            mp4 = list(cat.descriptions("format = ?", ["mp4"]))
        self.assertEqual([(d.format, d.width, d.height) for d in mp4], [("mp4", 160, 120)])

    @unittest.skipUnless(pandas is not None, "pandas not installed")
    def test_data_frames(self):
        with tav.catalog.open(self.db) as cat:
            frame = cat.dataframe()
            streams = cat.streams()
        self.assertEqual(len(frame), len(SAMPLES) + 1)
        self.assertEqual(frame["path"].tolist(), sorted(frame["path"].tolist(),
                                                        key=lambda p: p.encode()))
        self.assertEqual(str(frame["width"].dtype), "Int64")
        self.assertEqual(str(frame["frame_rate"].dtype), "float64")
        self.assertEqual(frame["ok"].dtype, bool)
        by_path = frame.set_index("path")
        for path in self.paths:
            d = tav.describe(path)
            row = by_path.loc[path]
            self.assertEqual(row["format"], d.format)
            self.assertEqual(None if pandas.isna(row["width"]) else row["width"], d.width)
            self.assertEqual(None if pandas.isna(row["duration_ms"]) else row["duration_ms"],
                             d.duration_ms)
            self.assertEqual(row["size"], os.path.getsize(path))
        refused = by_path.loc[os.path.join(self.lib, "notes.mp3")]
        self.assertEqual((bool(refused["ok"]), refused["reason"]),
                         (False, "not recognised as a media file"))
        hours = frame.groupby("format")["duration_ms"].sum()
        self.assertGreater(hours["matroska"], 0)
        kinds = streams.groupby("path")["kind"].apply(list).to_dict()
        self.assertEqual(kinds[self.paths[1]], ["video", "audio"])
        self.assertEqual(kinds[self.paths[0]], ["audio"])

    def test_what_is_not_a_catalogue_is_refused(self):
        text = os.path.join(self.tmp, "notes.txt")
        with open(text, "w") as f:
            f.write("not a database\n")
        foreign = os.path.join(self.tmp, "foreign.sqlite")
        db = sqlite3.connect(foreign)
        db.execute("CREATE TABLE t (x)")
        db.commit()
        db.close()
        newer = os.path.join(self.tmp, "newer.sqlite")
        shutil.copy(self.db, newer)
        db = sqlite3.connect(newer)
        db.execute("PRAGMA user_version = 99")
        db.commit()
        db.close()
        for path, reason in ((text, "not a tavinfo catalogue"),
                             (foreign, "not a tavinfo catalogue"),
                             (newer, "written by a newer tavinfo"),
                             (os.path.join(self.tmp, "missing.sqlite"), "no such catalogue")):
            with self.subTest(path=os.path.basename(path)):
                with self.assertRaises(tav.catalog.CatalogError) as caught:
                    tav.catalog.open(path)
                self.assertIn(reason, caught.exception.reason)

    def test_description_from_a_line_of_tavinfo_json(self):
        out = subprocess.run([TAVINFO, "--json", self.paths[2]], capture_output=True,
                             timeout=60).stdout.decode("utf-8").rstrip("\n")
        d = tav.catalog.description_from_json(out)
        self.assertEqual(d.to_json(), out)
        self.assertEqual(d.path, json.loads(out)["path"])
        self.assertIsInstance(d.frame_rate, float)


if __name__ == "__main__":
    unittest.main()
