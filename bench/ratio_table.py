#!/usr/bin/env python3
"""Prints the voltage benchmark's results as Markdown tables.

Reads the JSON that volts_bench writes (--benchmark_out=FILE
--benchmark_out_format=json, or --benchmark_format=json on stdout) and prints:
  1. one row per variant x data class x block size (both inputs streaming):
     the floor of the active path's instruction set in ns per sample, ours
     (the process entry) over that floor, both on the host's buffers; each
     path, called directly on the bench's own buffers (aligned, unless
     VOLTS_BENCH_OFFSETS moved them), over the floor of its own instruction
     set on those buffers; and naive over ours;
  2. the process entry with the calling thread in the default floating-point
     mode and in flush-to-zero + denormals-are-zero (ours-ftz), each over the
     same floor, and what the caller's mode adds per call; beside them the
     floor inside the switch to the modules' mode and back that every routine
     makes (floor-<isa>-mode), over the floor, and the entry over it;
  3. the builds for denormal data (ours-<path>-denormal, which a module takes
     on Intel cores after a call that met denormals) over the
     path's floor, beside the path's own routines, on normal,
     denormal-producing and denormal-input data;
  4. the both-static fills against memset;
  5. the targets, each marked PASS or FAIL; the process entry is held to the
     same limits in both caller modes.
With --bounds (bench/loop_bounds.py's JSON), each path's ratio has its bound
beside it: the inner loop's cycles per sample from the port table, in time by
the run's own clock (clock/add-chain, one cycle per add), over the same floor,
and never below 1 (a routine does its floor's loads and stores). "32-bit"
bounds are those of the shipped DLLs' loops, "8reg" the 64-bit proxies'. A
table of the inner loops follows: each path's cycles per vector from the
difference between blocks 1024 and 256, beside the loop's arithmetic timed
without its loads and stores, its operations independent of each other and as
the loop has them (independent_cycles_per_vector and alone_cycles_per_vector,
which bench/port_probe.py --loops adds to the bounds file), and the bound;
under it, each loop's measured over bound split into three: the operations
independent over the bound of the pipes and dispatch (the port table on this
processor; the loop's bound wherever its loads and stores do not bind it),
the arithmetic alone over its operations independent (the loop's chains of
dependences) and the measured loop over its arithmetic alone (its loads,
stores and assists); then the second part by the length of each loop's chain
of dependences for one vector in cycles (chain_cycles, which
bench/port_probe.py --loops adds from its instructions' latencies).
A repeated run is reduced to one value per benchmark by the median (default)
or the minimum of its repetitions (--stat). A missed target never fails the
run; input that is not a volts_bench result does (exit status 2).

usage: ratio_table.py RESULTS.json [--stat median|min] [--bounds BOUNDS.json]
"""
import argparse
import json
import os
import signal
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loop_bounds  # noqa: E402  (the reader of its JSON)

VARIANTS = ["plain", "cap", "dn"]
CLASSES = ["normal", "denormal-out", "nan-out", "denormal-in"]
BLOCKS = [1, 32, 256, 1024]
FILL_BLOCKS = [32, 256, 1024]
ISAS = ["sse2", "avx2", "avx512"]
# The 8-register builds of the 32-bit paths, with the floor they are judged by.
PROXIES = {"sse2-8reg": "sse2", "avx2-8reg": "avx2"}
# The formula of each data class (bench/VoltsBench.cpp's kClasses).
CLASS_FORMULA = {"normal": 0, "denormal-out": 4, "nan-out": 8, "denormal-in": 1}
# Targets per path over its own aligned floor, at 256 and 1024, every data
# class; a bound above the limit replaces it.
PATH_TARGETS = [("sse2", 2.5), ("avx2", 2.0), ("avx2-8reg", 2.0), ("avx512", 1.5)]
TARGET_BLOCKS = [256, 1024]
MODE_BLOCKS = [32, 256, 1024]
# The process entry against the floor of the active path, whatever the
# caller's floating-point mode: (what, data classes, blocks, limit); {k} is
# the kernel.
ENTRY_TARGETS = [
    ("normal data: {k} <= 1.25 x floor at 256 and 1024", ["normal"], TARGET_BLOCKS, 1.25),
    ("denormal-producing and denormal inputs: {k} <= 1.5 x floor at 256 and 1024",
     ["denormal-out", "denormal-in"], TARGET_BLOCKS, 1.5),
    ("block 32: {k} <= 2 x floor, every data class", CLASSES, [32], 2.0),
]
# Kernel and title scope of each caller mode the entry is timed in.
CALLER_MODES = [("ours", "best path"), ("ours-ftz", "best path, caller in ftz+daz")]


class Malformed(Exception):
    pass


def load(path):
    try:
        with open(path, encoding="utf-8") if path != "-" else sys.stdin as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        raise Malformed(f"cannot read {path}: {e}")
    if not isinstance(data, dict) or not isinstance(data.get("benchmarks"), list):
        raise Malformed(f"{path}: no 'benchmarks' list: not Google Benchmark JSON output")
    context = data.get("context", {})
    if not isinstance(context, dict):
        raise Malformed(f"{path}: 'context' is not an object")
    return context, data["benchmarks"]


def seconds_per_sample(entry):
    counter = entry.get("per_sample")
    if not isinstance(counter, (int, float)) or isinstance(counter, bool):
        raise Malformed(f"{entry.get('name', '?')}: no numeric 'per_sample' counter")
    return float(counter)


def parse_name(run_name):
    """('volts', variant, data, inputs, block, kernel) or ('fill', variant, 'static', ...)."""
    parts = run_name.split("/")
    if len(parts) == 2 and parts[0] == "clock":
        return ("clock", "", "", "", 0, parts[1])
    if len(parts) == 6 and parts[0] == "volts":
        kind, variant, data, inputs, block, kernel = parts
    elif len(parts) == 5 and parts[0] == "fill":
        kind, variant, inputs, block, kernel = parts
        data = "static"
    else:
        raise Malformed(f"unexpected benchmark name {run_name!r}")
    if not block.startswith("b") or not block[1:].isdigit():
        raise Malformed(f"unexpected block size in {run_name!r}")
    return (kind, variant, data, inputs, int(block[1:]), kernel)


def collect(benchmarks, stat):
    """Nanoseconds per sample for each benchmark, one value per run name."""
    runs = {}
    aggregates = {}
    for entry in benchmarks:
        if not isinstance(entry, dict) or not isinstance(entry.get("name"), str):
            raise Malformed("a benchmark entry without a name")
        if entry.get("error_occurred"):
            continue
        run_name = entry.get("run_name", entry["name"])
        if not isinstance(run_name, str):
            raise Malformed(f"{entry['name']}: run_name is not a string")
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == stat:
                aggregates[run_name] = seconds_per_sample(entry)
            continue
        runs.setdefault(run_name, []).append(seconds_per_sample(entry))
    values = {}
    for run_name in set(runs) | set(aggregates):
        if run_name in aggregates:
            v = aggregates[run_name]
        else:
            reps = runs[run_name]
            v = min(reps) if stat == "min" else statistics.median(reps)
        values[parse_name(run_name)] = v * 1e9
    if not values:
        raise Malformed("no volts_bench results in the input")
    return values


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def ratio(x, y):
    return None if x is None or y is None or y == 0 else x / y


class Tables:
    def __init__(self, context, values, bounds=None):
        self.values = values
        # loop_bounds.py's rows by routine_key.
        self.routines = {}
        # ours-<path> is the build a module takes on the bench's processor:
        # for the plain and stripping variants on AVX2 and AVX-512 and the
        # capped one on AVX-512, the build for processors without the assist
        # where the bench says so.
        self.unassisted = context.get("volts_unassisted") == "yes"
        # The builds, paths and variants that have such routines at all.
        self.has_unassisted = set()
        for r in (bounds or {}).get("routines", []):
            key = (r["build"], r["path"], r["variant"], r["formula"], r["inputs"], r["loop"],
                   r.get("unassisted", False))
            self.routines[key] = r
            if key[-1]:
                self.has_unassisted.add(key[:3])
        if self.unassisted and bounds and not self.has_unassisted:
            print("ratio_table: the bounds hold no routines for processors without the "
                  "assist, which the bench timed; their bounds are the other build's",
                  file=sys.stderr)
        self.cycle_ns = values.get(("clock", "", "", "", 0, "add-chain"))
        active = context.get("volts_active_path")
        if active not in ISAS + ["scalar"]:
            # Older or foreign output: take the widest floor that ran.
            present = {k[5] for k in values}
            active = next((i for i in reversed(ISAS) if "floor-" + i in present), "sse2")
        self.active = active
        # The direct calls' buffers, if VOLTS_BENCH_OFFSETS moved them (the
        # bench records them only then).
        self.offsets = context.get("volts_bench_offsets")
        self.active_floor = "floor-" + (active if active in ISAS else "sse2")
        # The same floor inside the mode switch (floor-<isa>-mode).
        self.mode_floor_kernel = self.active_floor + "-mode"
        kernels = {k[5] for k in values if k[0] == "volts"}
        self.isas = [i for i in ISAS if "ours-" + i in kernels
                     and ("floor-" + i in kernels or f"floor-{i}-aligned" in kernels)]
        self.proxies = [p for p in PROXIES if "ours-" + p in kernels]
        self.show_bounds = bool(self.routines) and self.cycle_ns is not None

    def get(self, variant, data, block, kernel, inputs="both", kind="volts"):
        return self.values.get((kind, variant, data, inputs, block, kernel))

    def path_floor(self, variant, data, block, isa):
        """The floor a directly called path is judged by: same ISA, same buffers."""
        aligned = self.get(variant, data, block, f"floor-{isa}-aligned")
        return aligned if aligned is not None else self.get(variant, data, block, "floor-" + isa)

    def routine(self, variant, data, path, build="x86-64"):
        """loop_bounds.py's row for the routine a data class runs (both inputs
        streaming; the capped variant's clamp), in the build the bench timed,
        or None."""
        key = (build, path.replace("-", "_"), variant, CLASS_FORMULA[data], "both",
               "clamp" if variant == "cap" else "")
        timed = self.unassisted and key[:3] in self.has_unassisted
        return self.routines.get(key + (timed,))

    def bound(self, variant, data, block, path, build="x86-64", floor=None):
        """The path's bound over the floor, or None when not known."""
        row = self.routine(variant, data, path, build) if self.show_bounds else None
        isa = PROXIES.get(path, path)
        floor = floor if floor is not None else self.path_floor(variant, data, block, isa)
        if row is None or floor is None:
            return None
        return max(1.0, row["cycles_per_vector"] / row["lanes"] * self.cycle_ns / floor)

    def measured(self, variant, data, block, path):
        return ratio(self.get(variant, data, block, "ours-" + path),
                     self.path_floor(variant, data, block, PROXIES.get(path, path)))

    def main_table(self):
        head = ["variant", "data", "block", f"floor ({self.active_floor[6:]}) ns/sample",
                "ours/floor"]
        if self.show_bounds:
            head.append("bound")
        for i in self.isas:
            head.append(f"{i}/floor-{i}")
            if self.show_bounds:
                head.append("bound")
                if i in ("sse2", "avx2"):
                    head.append("32-bit bound")
            if i + "-8reg" in self.proxies:
                head.append(f"{i}-8reg/floor-{i}")
                if self.show_bounds:
                    head.append("bound")
        head.append("naive/ours")
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        rows = 0
        for variant in VARIANTS:
            for data in CLASSES:
                for block in BLOCKS:
                    floor = self.get(variant, data, block, self.active_floor)
                    ours = self.get(variant, data, block, "ours")
                    naive = self.get(variant, data, block, "naive")
                    if floor is None and ours is None:
                        continue
                    cells = [variant, data, str(block), fmt(floor, 3), fmt(ratio(ours, floor))]
                    if self.show_bounds:
                        cells.append(fmt(self.bound(variant, data, block, self.active,
                                                    floor=floor)))
                    for isa in self.isas:
                        cells.append(fmt(self.measured(variant, data, block, isa)))
                        if self.show_bounds:
                            cells.append(fmt(self.bound(variant, data, block, isa)))
                            if isa in ("sse2", "avx2"):
                                cells.append(fmt(self.bound(variant, data, block, isa, "win32")))
                        proxy = isa + "-8reg"
                        if proxy in self.proxies:
                            cells.append(fmt(self.measured(variant, data, block, proxy)))
                            if self.show_bounds:
                                cells.append(fmt(self.bound(variant, data, block, proxy)))
                    cells.append(fmt(ratio(naive, ours), 1))
                    lines.append("| " + " | ".join(cells) + " |")
                    rows += 1
        return lines, rows

    def loop_cycles(self, variant, data, path, lanes):
        """(cycles per vector, cycles per call) of a directly called path: the
        slope between blocks 256 and 1024, which cancels what a call costs
        whatever its length (the mode switch, entry and exit, the last
        element), and what is left of the 256 call at that slope."""
        t = [self.get(variant, data, b, "ours-" + path) for b in TARGET_BLOCKS]
        if None in t or not self.cycle_ns:
            return None, None
        cycles = [x * b / self.cycle_ns for x, b in zip(t, TARGET_BLOCKS)]
        vectors = [b / lanes for b in TARGET_BLOCKS]
        per_vector = (cycles[1] - cycles[0]) / (vectors[1] - vectors[0])
        return per_vector, cycles[0] - per_vector * vectors[0]

    def loop_table(self):
        """Each path's inner loop against its arithmetic alone and its bound, and the
        per-call cost. A negative per-call cost means the two blocks' timings
        disagree (noise): such a cell is marked and left out of the count.
        Returns the lines, (measured / bound, where) of each counted cell,
        the number of noisy cells, and the three parts of each counted ratio
        that has an alone timing: (independent / bound, alone / independent,
        measured / alone, where, the loop's chain in cycles), the first two
        None where the operations independent were not timed, the last where
        its chain was not."""
        paths = [p for i in self.isas for p in (i, i + "-8reg") if p in self.isas + self.proxies]
        head = ["variant", "data"]
        for path in paths:
            head += [f"{path} cycles/vector", "independent", "alone", "chain", "bound", "ratio",
                     "per call"]
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        worst, noisy, parts = [], 0, []
        for variant in VARIANTS:
            for data in CLASSES:
                cells = [variant, data]
                for path in paths:
                    row = self.routine(variant, data, path)
                    if row is None:
                        cells += ["-"] * 7
                        continue
                    per_vector, per_call = self.loop_cycles(variant, data, path, row["lanes"])
                    bound = row["cycles_per_vector"]
                    alone = row.get("alone_cycles_per_vector")
                    apart = row.get("independent_cycles_per_vector")
                    r = ratio(per_vector, bound)
                    mark = ""
                    if per_call is not None and per_call < -1:
                        mark, noisy = "*", noisy + 1
                    elif r is not None:
                        where = f"{path} {variant} {data}"
                        worst.append((r, where))
                        # The operations independent have no loads or
                        # stores: their part is against the bound of the
                        # pipes and dispatch alone, which is the loop's
                        # wherever its loads and stores do not bind it.
                        arithmetic = max((row.get("parts") or {}).get(k, 0)
                                         for k in ("dispatch", "pipes", "integer")) or bound
                        if alone:
                            parts.append((apart / arithmetic if apart else None,
                                          alone / apart if apart else None,
                                          per_vector / alone, where, row.get("chain_cycles")))
                    cells += [fmt(per_vector) + mark, fmt(apart), fmt(alone),
                              fmt(row.get("chain_cycles"), 0), fmt(bound), fmt(r) + mark,
                              fmt(per_call, 0) + mark]
                lines.append("| " + " | ".join(cells) + " |")
        return lines, worst, noisy, parts

    def mode_floor(self, variant, data, block):
        """The active floor inside the mode switch over the floor, or None."""
        return ratio(self.get(variant, data, block, self.mode_floor_kernel),
                     self.get(variant, data, block, self.active_floor))

    def mode_table(self):
        head = ["variant", "block", "data", f"floor ({self.active_floor[6:]}) ns/sample",
                "ours/floor", "ours-ftz/floor", "ours-ftz/ours", "ftz extra ns/call",
                "floor in mode/floor", "ours/floor in mode"]
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        rows = 0
        for variant in VARIANTS:
            for block in MODE_BLOCKS:
                for data in CLASSES:
                    floor = self.get(variant, data, block, self.active_floor)
                    ours = self.get(variant, data, block, "ours")
                    ftz = self.get(variant, data, block, "ours-ftz")
                    if ftz is None:
                        continue
                    extra = None if ours is None else (ftz - ours) * block
                    in_mode = self.get(variant, data, block, self.mode_floor_kernel)
                    lines.append("| " + " | ".join([
                        variant, str(block), data, fmt(floor, 3), fmt(ratio(ours, floor)),
                        fmt(ratio(ftz, floor)), fmt(ratio(ftz, ours)), fmt(extra, 1),
                        fmt(ratio(in_mode, floor)), fmt(ratio(ours, in_mode))]) + " |")
                    rows += 1
        return lines, rows

    def denormal_table(self):
        """Each build for denormal data over its path's floor, beside the
        path's own routine, at blocks 256 and 1024."""
        paths = [p for i in self.isas for p in (i, i + "-8reg")
                 if p in self.isas + self.proxies
                 and any(k[5] == f"ours-{p}-denormal" for k in self.values)]
        head = ["variant", "data", "block"]
        for p in paths:
            head += [f"{p}/floor", f"{p}-denormal/floor"]
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        rows = 0
        for variant in VARIANTS:
            for data in ["normal", "denormal-out", "denormal-in"]:
                for block in TARGET_BLOCKS:
                    cells = [variant, data, str(block)]
                    for p in paths:
                        floor = self.path_floor(variant, data, block, PROXIES.get(p, p))
                        cells.append(fmt(ratio(self.get(variant, data, block, "ours-" + p), floor)))
                        cells.append(fmt(ratio(self.get(variant, data, block,
                                                         f"ours-{p}-denormal"), floor)))
                    if all(c == fmt(None) for c in cells[3:]):
                        continue
                    lines.append("| " + " | ".join(cells) + " |")
                    rows += 1
        return lines, rows

    def fill_table(self):
        head = ["variant", "block", "memset ns/sample", "fill ns/sample", "fill/memset",
                f"fill/{self.active_floor}"]
        lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * len(head)) + "|"]
        for variant in VARIANTS:
            for block in FILL_BLOCKS:
                g = lambda k: self.get(variant, "static", block, k, "static", "fill")
                memset, ours, floor = g("memset"), g("ours"), g(self.active_floor)
                if memset is None and ours is None:
                    continue
                lines.append("| " + " | ".join([variant, str(block), fmt(memset, 3), fmt(ours, 3),
                                                fmt(ratio(ours, memset)),
                                                fmt(ratio(ours, floor))]) + " |")
        return lines

    def targets(self):
        checks = []

        def check(title, cases, limit, at_least=False):
            # cases: (label, measured ratio or None)
            measured = [(label, r) for label, r in cases if r is not None]
            if not measured:
                checks.append(f"- n/a: {title} (not measured)")
                return
            bad = [(l, r) for l, r in measured if (r < limit if at_least else r > limit)]
            worst = (min if at_least else max)(measured, key=lambda c: c[1])
            mark = "FAIL" if bad else "PASS"
            line = f"- {mark}: {title}; worst {worst[1]:.2f} ({worst[0]})"
            if bad:
                line += f"; {len(bad)} of {len(measured)} miss"
            checks.append(line)

        def over(datas, blocks, num, den):
            out = []
            for variant in VARIANTS:
                for data in datas:
                    for block in blocks:
                        out.append((f"{variant} {data} {block}",
                                    ratio(self.get(variant, data, block, num),
                                          self.get(variant, data, block, den))))
            return out

        af = self.active_floor
        for kernel, scope in CALLER_MODES:
            for what, datas, blocks, limit in ENTRY_TARGETS:
                check(f"{scope}, " + what.format(k=kernel), over(datas, blocks, kernel, af), limit)
        sse2 = []
        for variant in VARIANTS:
            for data in CLASSES:
                for block in TARGET_BLOCKS:
                    sse2.append((f"{variant} {data} {block}",
                                 ratio(self.get(variant, data, block, "ours-sse2"),
                                       self.path_floor(variant, data, block, "sse2"))))
        check("SSE2 path <= 2.5 x floor-sse2, every data class, at 256 and 1024", sse2, 2.5)
        if self.show_bounds:
            self.bound_targets(check)
        check("naive/ours >= 10 on denormal-producing data at 256 and 1024",
              over(["denormal-out"], TARGET_BLOCKS, "naive", "ours"), 10.0, at_least=True)
        check("naive/ours >= 4 on normal data at 256 and 1024",
              over(["normal"], TARGET_BLOCKS, "naive", "ours"), 4.0, at_least=True)
        fills = []
        for variant in VARIANTS:
            for block in TARGET_BLOCKS:
                g = lambda k: self.get(variant, "static", block, k, "static", "fill")
                fills.append((f"{variant} fill {block}", ratio(g("ours"), g("memset"))))
        check("fills <= 1.2 x memset at 256 and 1024", fills, 1.2)
        return checks

    def bound_targets(self, check):
        """Each path against its bound, and against its limit or its bound where higher:
        the measured ratio over the limit must be at most 1."""
        paths = [p for p in self.isas + self.proxies]
        within = []
        for path in paths:
            for variant in VARIANTS:
                for data in CLASSES:
                    for block in TARGET_BLOCKS:
                        within.append((f"{path} {variant} {data} {block}",
                                       ratio(self.measured(variant, data, block, path),
                                             self.bound(variant, data, block, path))))
        check("every path <= 1.25 x its bound (measured/bound), every data class, at 256 and "
              "1024", within, 1.25)
        for path, limit in PATH_TARGETS:
            if path not in paths:
                continue
            cases = []
            for variant in VARIANTS:
                for data in CLASSES:
                    for block in TARGET_BLOCKS:
                        b = self.bound(variant, data, block, path)
                        cases.append((f"{variant} {data} {block}",
                                      ratio(self.measured(variant, data, block, path),
                                            max(limit, b or 0.0))))
            check(f"{path} <= {limit} x its aligned floor or its bound where higher "
                  f"(measured/target), every data class, at 256 and 1024", cases, 1.0)
        best, best_in_mode = [], []
        for variant in VARIANTS:
            for data in CLASSES:
                for block in TARGET_BLOCKS:
                    floor = self.get(variant, data, block, self.active_floor)
                    b = max(1.25, self.bound(variant, data, block, self.active, floor=floor)
                            or 0.0)
                    ours = ratio(self.get(variant, data, block, "ours"), floor)
                    where = f"{variant} {data} {block}"
                    best.append((where, ratio(ours, b)))
                    in_mode = self.mode_floor(variant, data, block)
                    if in_mode is not None:
                        best_in_mode.append((where, ratio(ours, max(b, in_mode))))
        check("best path on the host's buffers <= 1.25 x floor or its bound where higher "
              "(measured/target), every data class, at 256 and 1024", best, 1.0)
        # The same with the floor inside the mode switch every routine makes
        # as one more bound (the larger of the two is the target): what a call
        # costs at least, the loop aside.
        if best_in_mode:
            check("best path on the host's buffers <= 1.25 x floor, or its bound or the floor "
                  "inside the mode switch where higher (measured/target), every data class, "
                  "at 256 and 1024", best_in_mode, 1.0)


def chain_groups(parts):
    """The loops' alone over independent by their chain rounded to a whole
    cycle: 'C cycles: median M (n loops)', in order of the chain."""
    groups = {}
    for p in parts:
        if p[1] is not None and p[4] is not None:
            groups.setdefault(round(p[4]), []).append(p[1])
    return "; ".join(f"{c} cycles: median {statistics.median(v):.2f}, {min(v):.2f} to "
                     f"{max(v):.2f} ({len(v)} loop{'s' if len(v) > 1 else ''})"
                     for c, v in sorted(groups.items()))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="volts_bench JSON output ('-' for stdin)")
    parser.add_argument("--stat", choices=["median", "min"], default="median",
                        help="how repetitions reduce to one value (default: median)")
    parser.add_argument("--bounds", help="bench/loop_bounds.py's JSON: bounds beside ratios")
    args = parser.parse_args(argv)
    try:
        context, benchmarks = load(args.results)
        bounds = None
        if args.bounds:
            try:
                bounds = loop_bounds.load_bounds(args.bounds)
            except loop_bounds.BadInput as e:
                raise Malformed(str(e))
        tables = Tables(context, collect(benchmarks, args.stat), bounds)
    except Malformed as e:
        print(f"ratio_table: {e}", file=sys.stderr)
        return 2
    main_lines, rows = tables.main_table()
    print(f"Both inputs streaming; ns per sample and ratios of CPU time, {args.stat} of "
          f"repetitions. Active path: {tables.active}.")
    if tables.offsets:
        print(f"The direct calls' buffers A, B and C at byte offsets {tables.offsets} from a "
              f"page (VOLTS_BENCH_OFFSETS), not the default ones on cache lines: \"aligned\" "
              f"below means these buffers.")
    print()
    print("\n".join(main_lines) if rows else "(none in this run)")
    print()
    if tables.show_bounds:
        loop_lines, worst, noisy, parts = tables.loop_table()
        print("The inner loops: each path's cycles per vector on its aligned buffers, from the "
              "difference between blocks 1024 and 256 (what every call costs whatever its "
              "length cancels out); the same loop's arithmetic timed without its loads and "
              "stores (bench/port_probe.py), \"independent\" with no operation reading "
              "another's result, \"alone\" with the loop's own dependences; \"chain\", one "
              "vector's chain of dependences in cycles, from its instructions' latencies on "
              "this processor; the loop's bound, and the measured loop over it; \"per "
              "call\", the rest of the 256 call in cycles (the mode switch, entry and exit, "
              "the last element).")
        print()
        print("\n".join(loop_lines))
        print()
        if noisy:
            print(f"* {noisy} cells whose 256 and 1024 timings disagree (a negative per-call "
                  f"cost): noise in this run, left out of the count below.")
            print()
        if worst:
            within = sum(1 for r, _ in worst if r <= 1.25)
            r, where = max(worst)
            print(f"Loops within 1.25 x their bound: {within} of {len(worst)}; "
                  f"worst {r:.2f} ({where}).")
            print()
        if parts:
            # measured / bound = (independent / bound) x (alone / independent)
            # x (measured / alone) wherever the pipes or dispatch bind the
            # loop: the port table on this processor, the loop's chains of
            # dependences, its loads, stores and assists.
            def part(i, name):
                timed = [(p[i], p[3]) for p in parts if p[i] is not None]
                if not timed:
                    return f"{name}: not timed"
                values = [v for v, _ in timed]
                top = max(timed)
                return (f"{name}: median {statistics.median(values):.2f}, worst "
                        f"{top[0]:.2f} ({top[1]}); within 1.25: "
                        f"{sum(1 for v in values if v <= 1.25)} of {len(values)}")
            print("Measured over bound, in three parts. "
                  + part(0, "The operations independent over the bound of their pipes "
                            "and dispatch (the port table on this processor)") + ". "
                  + part(1, "The arithmetic alone over its operations independent (the "
                            "loop's chains of dependences)") + ". "
                  + part(2, "The measured loop over its arithmetic alone (loads, stores, "
                            "assists)") + ".")
            by_chain = chain_groups(parts)
            if by_chain:
                print()
                print("The arithmetic alone over its operations independent, by the loop's "
                      "chain (\"chain\": one vector's dependences from its samples to its "
                      "result, in cycles, from the latency of each of its instructions on this "
                      "processor, bench/port_probe.py): " + by_chain + ".")
            print()
    mode_lines, mode_rows = tables.mode_table()
    print("The caller's floating-point mode: the process entry with the thread in the default "
          "mode and in flush-to-zero + denormals-are-zero (ours-ftz), over the same floor; "
          "\"floor in mode\", the same floor inside the switch to the modules' mode and back "
          "that every routine makes (what a call costs at least with it), and the entry over "
          "it.")
    print()
    print("\n".join(mode_lines) if mode_rows else "(none in this run)")
    print()
    denormal_lines, denormal_rows = tables.denormal_table()
    if denormal_rows:
        print("The builds for denormal data (a module takes them on Intel cores for the call "
              "after one that met denormals), called directly, over the path's "
              "floor, beside the path's own routines.")
        print()
        print("\n".join(denormal_lines))
        print()
    print("Both inputs static: the held-output fill through the process entry.")
    print()
    print("\n".join(tables.fill_table()))
    print()
    print("Targets:")
    print()
    print("\n".join(tables.targets()))
    return 0


if __name__ == "__main__":
    # A reader that stops early (| head) ends the script quietly, as it
    # would any other command, instead of a traceback.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
