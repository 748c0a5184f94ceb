#!/usr/bin/env python3
"""tavinfo's documents against the program: every line of --json for the
bundled samples (described and refused) validates against
docs/tavinfo.schema.json, and the manual page lists exactly the options that
--help lists.

    docs_test.py TAVINFO SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import unittest

import jsonschema

TOOL = None
SOURCE = None


def tavinfo(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True, timeout=300)


class Documents(unittest.TestCase):
    def test_json_output_of_every_sample_follows_the_schema(self):
        with open(SOURCE + "/docs/tavinfo.schema.json", encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        validator = jsonschema.Draft202012Validator(schema)
        # The notes, scripts and expected outputs beside the samples, named
        # one by one, give refused lines too.
        others = sorted(os.path.join(SOURCE, "tests/data", name)
                        for name in os.listdir(SOURCE + "/tests/data")
                        if os.path.isfile(os.path.join(SOURCE, "tests/data", name)))
        r = tavinfo("--json", SOURCE + "/tests/data", *others)
        lines = r.stdout.decode("utf-8").splitlines()
        described = refused = 0
        for line in lines:
            record = json.loads(line)
            errors = sorted(validator.iter_errors(record), key=lambda e: list(e.path))
            self.assertEqual([], ["%s: %s" % (list(e.path), e.message) for e in errors],
                             record["path"])
            if record["ok"]:
                described += 1
            else:
                refused += 1
        samples = tavinfo("--json", SOURCE + "/tests/data").stdout.decode("utf-8").splitlines()
        self.assertGreater(len(samples), 90)
        self.assertGreaterEqual(described, len(samples) - 5)
        self.assertGreater(refused, 0)

    def test_the_schema_is_the_one_the_tables_make(self):
        # Written by scripts/make-schema.py from the property names, the
        # format list and the field table: an edit of one of them without
        # the schema, or of the schema by hand, fails here.
        r = subprocess.run([sys.executable, SOURCE + "/scripts/make-schema.py", "--check"],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8") + r.stderr.decode("utf-8"))

    def test_chosen_fields_of_every_sample_follow_the_schema(self):
        with open(SOURCE + "/docs/tavinfo.schema.json", encoding="utf-8") as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        names = re.search(r"\(fields: ([^)]*)\)", tavinfo(
            "--csv", "--fields", "no-such-field", SOURCE + "/tests/data").stderr.decode(
                "utf-8")).group(1)
        others = sorted(os.path.join(SOURCE, "tests/data", name)
                        for name in os.listdir(SOURCE + "/tests/data")
                        if os.path.isfile(os.path.join(SOURCE, "tests/data", name)))
        for chosen in (names, "path,ok,error", "modified,frame_rate,width"):
            with self.subTest(fields=chosen):
                r = tavinfo("--json", "--fields", chosen, SOURCE + "/tests/data", *others)
                lines = r.stdout.decode("utf-8").splitlines()
                self.assertGreater(len(lines), 90)
                for line in lines:
                    record = json.loads(line)
                    self.assertEqual(list(record), chosen.split(","))
                    errors = [f"{list(e.path)}: {e.message}" for e in validator.iter_errors(record)]
                    self.assertEqual([], errors, line)

    def test_manual_page_lists_the_options_of_help(self):
        option = re.compile(r"(?<![\w-])(--?[a-zA-Z][a-z-]*)")
        help_text = tavinfo("--help").stdout.decode("utf-8")
        options_part = help_text.split("Options:", 1)[1].split("\n\n", 1)[0]
        in_help = set()
        for line in options_part.splitlines():
            # The option column only, not the explanations.
            if line.startswith("  -"):
                in_help.update(option.findall(line.split("  ", 2)[1]))
        with open(SOURCE + "/docs/tavinfo.1", encoding="utf-8") as f:
            page = f.read()
        section = page.split(".SH OPTIONS", 1)[1].split(".SH ", 1)[0]
        in_page = set()
        for heading in re.findall(r"\.TP\n(.*)\n", section):
            in_page.update(option.findall(heading.replace("\\-", "-")))
        self.assertGreater(len(in_help), 10)
        self.assertEqual(in_help, in_page)


if __name__ == "__main__":
    TOOL, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
