#!/usr/bin/env python3
"""One table of the figures of Google Benchmark programs.

Each argument is the --benchmark_format=json output of one program, named
<program>.json. A row per benchmark: the program, the benchmark, its real time
per iteration, its `ratio` counter and its other counters. Ends with exit
code 1 when a benchmark's own check failed (an `error:` row) or a program gave
no figures.
"""
import json
import os
import sys

# Fields of a benchmark's record that are no counters.
FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label", "ratio",
}


def number(value):
    return f"{value:.4g}" if isinstance(value, float) else str(value)


def duration(value):
    # Whole units from 1000 on, rather than powers of ten.
    return f"{value:.0f}" if value >= 1000 else f"{value:.4g}"


def figures(text):
    """The JSON document in a program's output, which may hold other lines before it."""
    start = text.find("{")
    while start != -1:
        try:
            document, _ = json.JSONDecoder().raw_decode(text, start)
            if isinstance(document, dict) and "benchmarks" in document:
                return document
        except ValueError:
            pass
        start = text.find("{", start + 1)
    return None


def rows_of(path):
    program = os.path.basename(path)[: -len(".json")] if path.endswith(".json") else os.path.basename(path)
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            document = figures(f.read())
    except OSError as e:
        return [(program, "-", "", "", f"unreadable: {e.strerror}")]
    if document is None:
        return [(program, "-", "", "", "no Google Benchmark figures in its output")]
    rows = []
    for b in document["benchmarks"]:
        if not isinstance(b, dict):
            continue
        name = str(b.get("name", "?"))
        if b.get("error_occurred"):
            rows.append((program, name, "", "", "error: " + str(b.get("error_message", ""))))
            continue
        time = f"{duration(b['real_time'])} {b.get('time_unit', '')}" if isinstance(b.get("real_time"), (int, float)) else ""
        ratio = number(b["ratio"]) if "ratio" in b else ""
        counters = "  ".join(f"{k}={number(v)}" for k, v in b.items()
                             if k not in FIELDS and isinstance(v, (int, float)) and not isinstance(v, bool))
        rows.append((program, name, time, ratio, counters))
    return rows


def failures(rows):
    """Rows whose benchmark's own check failed or whose program gave no figures."""
    return [r for r in rows[1:] if r[1] == "-" or r[4].startswith("error: ")]


def main(paths):
    rows = [("program", "benchmark", "time", "ratio", "counters")]
    for path in paths:
        rows.extend(rows_of(path))
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    for r in rows:
        print("  ".join(cell.ljust(w) for cell, w in zip(r[:4], widths)) + "  " + r[4])
    failed = failures(rows)
    for r in failed:
        print(f"bench_table: {r[0]} {r[1]}: {r[4]}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
