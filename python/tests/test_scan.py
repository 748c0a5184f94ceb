"""tav.scan on a real Dask cluster on 127.0.0.1: 2,000 files, the output
against tavinfo's, and a worker killed in the middle of the run."""

import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import tav  # noqa: E402,F401
from tav import scan  # noqa: E402

DATA = os.environ.get("TAV_DATA", os.path.join(os.path.dirname(__file__), "../../tests/data"))
TAVINFO = os.environ.get("TAVINFO")

try:
    import dask
    from dask.distributed import Client, LocalCluster
except ImportError:  # pragma: no cover
    Client = None


def make_tree(root, count):
    """count files copied (hard-linked where possible) from the samples, in
    nested folders, with a few names that need care."""
    samples = []
    for d, dirs, files in os.walk(DATA):
        dirs[:] = sorted(x for x in dirs if x not in ("probe", "golden"))
        samples += [os.path.join(d, f) for f in sorted(files)
                    if not f.endswith((".md", ".sh", ".json"))]
    for i in range(count):
        src = samples[i % len(samples)]
        folder = os.path.join(root, f"part {i % 7}", f"sub-{i % 3}")
        os.makedirs(folder, exist_ok=True)
        name = f"{i:05d} é {os.path.basename(src)}"
        dst = os.path.join(folder, name)
        try:
            os.link(src, dst)
        except OSError:
            shutil.copyfile(src, dst)


def by_path(lines):
    return sorted(lines, key=lambda line: json.loads(line)["path"])


@unittest.skipUnless(Client is not None, "dask.distributed not installed")
class Cluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tav-scan-")
        cls.tree = os.path.join(cls.tmp, "tree")
        make_tree(cls.tree, 2000)
        # Generous start-up bounds: the suite runs beside other tests on a
        # busy machine, and starting worker processes is slow there.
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

    def run_scan(self, on_result=None, batch_size=50):
        out = io.StringIO()
        entries = list(scan.walk_items([self.tree]))
        counts = scan.scan(entries, self.client, out, batch_size=batch_size,
                           on_result=on_result)
        described, refused = counts
        self.assertEqual(described + refused + counts.skipped, len(entries))
        lines = out.getvalue().splitlines()
        return [e[0] for e in entries], lines, described, refused

    @unittest.skipUnless(TAVINFO, "TAVINFO not set")
    def test_output_equals_tavinfo_over_the_same_tree(self):
        paths, lines, described, refused = self.run_scan()
        # Every file is opened (.m4b, .m4r, .f4v, .ismv samples too); those
        # that are not media are skipped as tavinfo skips them.
        self.assertGreater(len(lines), 1800)
        proc = subprocess.run([TAVINFO, "-j", "1", "--json", self.tree], capture_output=True,
                              timeout=300)
        expected = proc.stdout.decode("utf-8").splitlines()
        self.assertEqual(lines, expected)  # line for line, in tavinfo's order
        self.assertEqual(described + refused, len(lines))
        self.assertTrue(any(p.endswith(".m4b") for p in paths))
        self.assertTrue(any(json.loads(x)["path"].endswith(".m4b") for x in lines))

    def test_a_worker_killed_mid_run_loses_no_file(self):
        done = []
        killed = threading.Event()

        def on_result(ok, line, reason):
            done.append(line)
            if len(done) == 300 and not killed.is_set():
                killed.set()
                # The worker process itself, killed outright: its batches in
                # flight and the results it held are lost with it.
                victim = sorted(self.client.scheduler_info()["workers"])[0]
                pid = self.client.run(os.getpid, workers=[victim])[victim]
                os.kill(pid, signal.SIGKILL)

        paths, lines, described, refused = self.run_scan(on_result, batch_size=20)
        self.assertTrue(killed.is_set())
        self.assertEqual(len(lines), described + refused)
        again = self.run_scan()[1]
        self.assertEqual(lines, again)  # nothing lost, nothing twice, in order

    def test_the_command_line(self):
        out = os.path.join(self.tmp, "small.jsonl")
        env = dict(os.environ, PYTHONPATH=os.path.join(os.path.dirname(__file__), ".."))
        addr = self.client.scheduler.address
        proc = subprocess.run([sys.executable, "-m", "tav.scan", os.path.join(DATA, "audio"),
                               "--out", out, "--scheduler", addr, "--no-progress"],
                              env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)  # the folder's non-media is skipped
        self.assertRegex(proc.stderr.splitlines()[-1],
                         r"^tav\.scan: \d+ described, 0 refused, \d+ skipped \(not media\), ")
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for line in lines:
            json.loads(line)
        if TAVINFO:
            proc = subprocess.run([TAVINFO, "--json", os.path.join(DATA, "audio")],
                                  capture_output=True, timeout=300)
            self.assertEqual(lines, proc.stdout.decode("utf-8").splitlines())
            # The CSV form: every catalogue field, as tavinfo --csv --fields.
            proc = subprocess.run([sys.executable, "-m", "tav.scan", os.path.join(DATA, "audio"),
                                   "--out", out, "--scheduler", addr, "--no-progress",
                                   "--format", "csv"],
                                  env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            from tav import fields
            want = subprocess.run([TAVINFO, "--csv", "--fields", ",".join(fields.NAMES),
                                   os.path.join(DATA, "audio")], capture_output=True,
                                  timeout=300).stdout
            with open(out, "rb") as f:
                self.assertEqual(f.read(), want)


if __name__ == "__main__":
    unittest.main()
