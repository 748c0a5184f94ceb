"""tav.dask on a real Dask cluster on 127.0.0.1 (two worker processes):
read_media over 2,000 files equals tavinfo --json --fields row for row,
read_streams gives every listed stream of each, a worker killed
in the middle of the run loses nothing; describe_many on one machine gives
the same frame."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import shutil
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402
from tav import fields  # noqa: E402

from tests.test_scan import make_tree  # noqa: E402

TAVINFO = os.environ.get("TAVINFO")
COUNT = 2000

try:
    import dask
    import pandas as pd
    from dask.distributed import Client, LocalCluster, futures_of
    import tav.dask  # noqa: E402
except ImportError:  # pragma: no cover
    Client = None


def plain(value):
    """A frame cell as the JSON value tavinfo writes for it."""
    if value is None or value is pd.NA or (isinstance(value, float) and value != value):
        return None
    if isinstance(value, pd.Timestamp):
        return value.value
    if hasattr(value, "item"):
        return value.item()
    return value


@unittest.skipUnless(Client is not None, "dask.distributed or pandas not installed")
class ReadMedia(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tav-dask-")
        cls.tree = os.path.join(cls.tmp, "tree")
        make_tree(cls.tree, COUNT)
        cls.config = dask.config.set({"distributed.comm.timeouts.connect": "120s",
                                      "distributed.comm.timeouts.tcp": "120s"})
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   silence_logs=50, death_timeout=120)
        cls.client = Client(cls.cluster, timeout=120)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.client.close()
            cls.cluster.close()
            cls.config.__exit__(None, None, None)
        finally:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def rows(self, frame):
        return [{k: plain(v) for k, v in row.items()}
                for row in frame.reset_index(drop=True).to_dict("records")]

    @unittest.skipUnless(TAVINFO, "TAVINFO not set")
    def test_read_media_equals_tavinfo_row_for_row(self):
        media = tav.dask.read_media(self.tree, batch_size=100)
        self.assertEqual(list(media.columns), list(fields.NAMES))
        self.assertEqual({c: str(t) for c, t in media.dtypes.items()},
                         {n: str(pd.Series([], dtype=t).dtype) for n, t in fields.FIELDS})
        got = self.rows(self.client.compute(media).result(timeout=600))
        proc = subprocess.run([TAVINFO, "--json", "--fields", ",".join(fields.NAMES), self.tree],
                              capture_output=True, timeout=600)
        want = [json.loads(line) for line in proc.stdout.decode("utf-8").splitlines()]
        self.assertGreater(len(want), 1800)
        for row in want:
            row["modified"] = pd.Timestamp(row["modified"]).value
        self.assertEqual(len(got), len(want))
        for g, w in zip(got, want):
            self.assertEqual(g, w)
        # A group-by on the codec identifier: one group per codec.
        by_codec = media.groupby("audio_codec_id").file_size.sum().compute()
        self.assertIn("ac3", by_codec.index)
        self.assertNotIn("AC-3", by_codec.index)
        # On one machine, the same frame.
        pd.testing.assert_frame_equal(tav.describe_many(self.tree, jobs=4),
                                      media.compute().reset_index(drop=True))

    def test_read_streams_gives_every_listed_stream(self):
        streams = tav.dask.read_streams(self.tree, batch_size=200).compute()
        media = tav.describe_many(self.tree)
        # Every described file with a listed stream gives a row per stream, in
        # the list's order, as its Description lists them.
        described = media[media.ok & (media.stream_count > 0)]
        self.assertEqual(set(streams.path), set(described.path))
        keys = ["index", "kind", "codec_id", "language", "channels", "width"]
        got = {path: [tuple(None if pd.isna(v) else v for v in row)
                      for row in group[keys].itertuples(index=False)]
               for path, group in streams.groupby("path")}
        for path in sorted(got)[::7]:
            want = [(st.index, st.kind, st.codec_id, st.language, getattr(st, "channels", None),
                     getattr(st, "width", None)) for st in tav.describe(path).streams]
            self.assertEqual(got[path], want, path)

    def test_a_worker_killed_mid_run_loses_nothing(self):
        media = tav.dask.read_media(self.tree, batch_size=5)  # 400 partitions
        whole = media.compute(scheduler="sync").reset_index(drop=True)
        persisted = self.client.persist(media)
        parts = futures_of(persisted)
        deadline = time.monotonic() + 300
        while sum(f.done() for f in parts) < len(parts) // 4:
            self.assertLess(time.monotonic(), deadline, "no partition came back")
            time.sleep(0.02)
        victim = sorted(self.client.scheduler_info()["workers"])[0]
        pid = self.client.run(os.getpid, workers=[victim])[victim]
        os.kill(pid, signal.SIGKILL)
        got = self.client.compute(persisted).result(timeout=600).reset_index(drop=True)
        pd.testing.assert_frame_equal(got, whole)


if __name__ == "__main__":
    unittest.main()
