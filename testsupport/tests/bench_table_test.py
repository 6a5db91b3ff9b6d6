#!/usr/bin/env python3
"""scripts/bench_table.py: the table, and a failure code when a check failed."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import bench_table  # noqa: E402

GOOD = {"name": "BM_Frame/1000", "real_time": 3.5, "time_unit": "ns", "ratio": 1.25, "objects": 1000}
FAILED = {"name": "BM_Frame/10000", "error_occurred": True, "error_message": "images differ"}


class BenchTable(unittest.TestCase):
    def run_on(self, documents):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in documents.items():
                path = os.path.join(folder, name + ".json")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                paths.append(path)
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = bench_table.main(paths)
            return status, out.getvalue(), err.getvalue()

    def test_exit_code_follows_the_checks(self):
        cases = [
            ("all checks held", {"a": json.dumps({"benchmarks": [GOOD]})}, 0),
            ("one check failed", {"a": json.dumps({"benchmarks": [GOOD, FAILED]})}, 1),
            ("a program without figures", {"a": json.dumps({"benchmarks": [GOOD]}), "b": "crashed\n"}, 1),
            ("figures after other lines", {"a": "log line {\n" + json.dumps({"benchmarks": [GOOD]})}, 0),
        ]
        for what, documents, expected in cases:
            with self.subTest(what):
                status, _, _ = self.run_on(documents)
                self.assertEqual(status, expected)

    def test_rows_show_ratio_counters_and_errors(self):
        status, out, err = self.run_on({"frame": json.dumps({"benchmarks": [GOOD, FAILED]})})
        lines = out.splitlines()
        self.assertEqual(len(lines), 3)
        self.assertRegex(lines[1], r"^frame\s+BM_Frame/1000\s+3\.5 ns\s+1\.25\s+objects=1000$")
        self.assertIn("error: images differ", lines[2])
        self.assertIn("BM_Frame/10000", err)


if __name__ == "__main__":
    unittest.main()
