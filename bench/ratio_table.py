#!/usr/bin/env python3
"""Prints volts_bench's results as one table of ratios, and the targets.

    ratio_table.py RESULTS.json [--stat min|median|mean]

RESULTS.json is Google Benchmark's JSON output (--benchmark_out) of
volts_bench. Each benchmark's time per sample is taken from its aggregate
STAT (repetitions), or from its single run where it has no aggregates. Every
ratio is of two kernels of the same run:

  ours ns     the process entry's nanoseconds per sample
  naive/ours  naive's time over ours: how many times faster the module is
  naive/avx2, naive/sse2   the same for each path called directly
  avx2/floor, sse2/floor   each path over its floor on the same aligned buffers
  ours/guarded   ours over naive-guarded (the naive module in the same
                 floating-point mode switch): what a call costs beyond a
                 correct peer's

The targets, each printed as met or missed with its worst cell:
  (a) at blocks 256 and 1024, naive/ours and naive/avx2 at least 10, and
      naive/sse2 at least 5;
  (b) at blocks 256 and 1024, avx2/floor and sse2/floor at most 4;
  (c) at block 1, ours/guarded at most 2.
Exit status: 0 (whether or not the targets are met), 2 for unreadable input.
"""
import argparse
import json
import re
import sys

NAME = re.compile(r"^volts/(\w+)/([\w-]+)/both/b(\d+)/([\w-]+?)(?:_(\w+))?$")
VARIANTS = ["plain", "cap", "dn"]
CLASSES = ["normal", "denormal-out", "nan-out", "denormal-in"]
BLOCKS = [1, 32, 256, 1024]
COLUMNS = [
    # (heading, numerator kernel, denominator kernel)
    ("naive/ours", "naive", "ours"),
    ("naive/avx2", "naive", "ours-avx2"),
    ("naive/sse2", "naive", "ours-sse2"),
    ("avx2/floor", "ours-avx2", "floor-avx2-aligned"),
    ("sse2/floor", "ours-sse2", "floor-sse2-aligned"),
    ("ours/guarded", "ours", "naive-guarded"),
]
# (label, column, at least (True) or at most, bound, blocks)
TARGETS = [
    ("(a) ours at least 10x naive", "naive/ours", True, 10.0, (256, 1024)),
    ("(a) avx2 at least 10x naive", "naive/avx2", True, 10.0, (256, 1024)),
    ("(a) sse2 at least 5x naive", "naive/sse2", True, 5.0, (256, 1024)),
    ("(b) avx2 at most 4x its floor", "avx2/floor", False, 4.0, (256, 1024)),
    ("(b) sse2 at most 4x its floor", "sse2/floor", False, 4.0, (256, 1024)),
    ("(c) ours at most 2x naive-guarded at block 1", "ours/guarded", False, 2.0, (1,)),
]


def fail(message):
    print(f"ratio_table.py: {message}", file=sys.stderr)
    sys.exit(2)


def read_times(path, stat):
    """{(variant, class, block, kernel): nanoseconds per sample}."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"cannot read {path}: {e}")
    if not isinstance(data, dict) or not isinstance(data.get("benchmarks"), list):
        fail(f"{path} holds no benchmark results")
    times, singles = {}, {}
    for b in data["benchmarks"]:
        m = NAME.match(str(b.get("name", "")))
        items = b.get("items_per_second")
        if not m or not items:
            continue
        variant, cls, block, kernel, aggregate = m.groups()
        key = (variant, cls, int(block), kernel)
        ns = 1e9 / float(items)
        if aggregate is None:
            singles.setdefault(key, []).append(ns)
        elif aggregate == stat:
            times[key] = ns
    for key, values in singles.items():
        times.setdefault(key, min(values) if stat == "min" else sorted(values)[len(values) // 2])
    if not times:
        fail(f"{path} holds no volts/ benchmarks")
    return times, data.get("context", {})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results")
    parser.add_argument("--stat", default="min", choices=["min", "median", "mean"])
    args = parser.parse_args()
    times, context = read_times(args.results, args.stat)

    def ratio(v, c, block, top, bottom):
        a, b = times.get((v, c, block, top)), times.get((v, c, block, bottom))
        return a / b if a and b else None

    rows = []
    for v in VARIANTS:
        for c in CLASSES:
            for block in BLOCKS:
                if (v, c, block, "ours") not in times:
                    continue
                cells = {h: ratio(v, c, block, t, b) for h, t, b in COLUMNS}
                rows.append((v, c, block, times[(v, c, block, "ours")], cells))
    if not rows:
        fail(f"{args.results} has no 'ours' benchmark")

    print(f"Both inputs streaming; {args.stat} of repetitions; active path "
          f"{context.get('volts_active_path', '?')}.\n")
    heads = ["variant", "data", "block", "ours ns"] + [h for h, _, _ in COLUMNS]
    print("| " + " | ".join(heads) + " |")
    print("|" + "---|" * len(heads))
    for v, c, block, ours, cells in rows:
        shown = [f"{cells[h]:.2f}" if cells[h] is not None else "-" for h, _, _ in COLUMNS]
        print(f"| {v} | {c} | {block} | {ours:.3f} | " + " | ".join(shown) + " |")
    print()
    for label, column, at_least, bound, blocks in TARGETS:
        cells = [(cells[column], v, c, block) for v, c, block, _, cells in rows
                 if block in blocks and cells[column] is not None]
        if not cells:
            print(f"- {label}: not measured")
            continue
        worst = min(cells) if at_least else max(cells)
        misses = sum(1 for x, *_ in cells if (x < bound if at_least else x > bound))
        verdict = "met" if misses == 0 else f"missed in {misses} of {len(cells)}"
        print(f"- {label}: {verdict}; worst {worst[0]:.2f} ({worst[1]} {worst[2]} {worst[3]})")


if __name__ == "__main__":
    main()
