#!/usr/bin/env python3
"""Checks bench/port_table.txt against the processor it runs on.

Builds one small program of probes (inline assembly, g++ -march=native): each
probe repeats a mix of instructions with no dependency between them (every
destination is written only, from registers that never change) and is timed
against a chain of dependent integer adds, one cycle each, measured just
before it; each is the shortest of seven runs, so that other work on a shared
machine does not show as a slow pipe. Its measured instructions per cycle are
printed beside what the port table predicts for the same mix with
bench/loop_bounds.py's own model (the same classification and bound that the
routines' bounds use), so a wrong figure in the table shows as a probe that
runs faster or slower than predicted.

The mixes are the instruction classes the voltage routines' inner loops use,
alone and paired with a multiply or an add (which separates the pipe sets),
vector loads, stores and both together at each width, and one loop's
operations. A second table takes that loop (the AVX2 plain one) apart in
cycles per vector beside the table's bound: its operations independent (with
and without the loop's loads and store), then with their chain of
dependences: as they stand, interleaved over four vectors, with the
multiplies replaced by logic operations or issued two vectors ahead, and
with the loop's loads and store (what a port bound leaves out, and where it
comes from). A third table times twelve independent chains of one operation
(vpaddd) by their length, one after another as a loop issues its vectors and
four at a time interleaved: how long a chain this core keeps at its pipes'
rate. Probes that need an instruction set the processor lacks are skipped.

With --loops BOUNDS.json (bench/loop_bounds.py's output), it also times the
inner loop of each routine with both inputs streaming as arithmetic alone:
the loop's vector instructions with every memory operand read from a register
and no store, so with the loop's own dependences but no load, store, per-call
cost or microcode assist (every vector register starts at zero, mask
register 1 at all ones); and the same operations made independent of each
other (independent() below, which also gives the second table's independent
operations), which the port table's bound should predict. Each routine row
gets alone_cycles_per_vector and independent_cycles_per_vector, written back
into the file, which bench/ratio_table.py shows beside the measured loop and
its bound: the gap between the two is what the loop's chains of dependences
cost. Each row also gets chain_cycles: one vector's chain of dependences from
its samples to its result, in cycles, from the latency of each of its
instructions, each form timed as a chain of itself on this processor
(time_latencies below); a line prints those latencies by class.

usage: port_probe.py [--core NAME|auto] [--table FILE] [--tolerance F] [--loops BOUNDS.json]
Exit status 0 whatever is measured (a mismatch is a finding, not a failure);
2 when the probes cannot be built or run.
"""
import argparse
import itertools
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import loop_bounds  # noqa: E402  (the model whose table is checked)

# Destinations rotate over twelve registers; sources are registers 8..10, set
# to zero once. Loads ({m}) rotate over the first KiB of a buffer in L1 and
# stores ({s}) over a KiB 6 KiB further on: no load reads what a store wrote,
# and no load's address matches a store's in its low 12 bits, which the
# processor would take for a possible overlap and make the load wait.
DESTS = [0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14]
REPEAT = 48

# The AVX2 plain loop's chain of operations for one vector (multiplies by
# 10, the formula, the exact tenth) in the registers of vector slot v of
# four: its two multiplies, then the rest, each step reading the one before.
CHAIN_SLOTS = [(1, 0, 2), (4, 3, 5), (7, 6, 11), (13, 12, 14)]


def chain_head(v):
    a, r, _ = CHAIN_SLOTS[v]
    return [f"vmulps %{{x}}mm9, %{{x}}mm8, %{{x}}mm{a}",
            f"vmulps %{{x}}mm10, %{{x}}mm8, %{{x}}mm{r}"]


def chain_rest(v):
    a, r, s = CHAIN_SLOTS[v]
    return [f"vandps %{{x}}mm{a}, %{{x}}mm{r}, %{{x}}mm{r}",
            f"vpand %{{x}}mm9, %{{x}}mm{r}, %{{x}}mm{a}",
            f"vpsubusw %{{x}}mm{a}, %{{x}}mm10, %{{x}}mm{a}",
            f"vpand %{{x}}mm10, %{{x}}mm{r}, %{{x}}mm{s}",
            f"vpor %{{x}}mm{a}, %{{x}}mm{s}, %{{x}}mm{s}",
            f"vfmadd132ps %{{x}}mm9, %{{x}}mm{s}, %{{x}}mm{r}",
            f"vpsubd %{{x}}mm{a}, %{{x}}mm{r}, %{{x}}mm{r}"]


def chain(v):
    return chain_head(v) + chain_rest(v)


CHAIN = chain(0)

# The loops' operations without their dependences: each instruction as the
# loop has it, its vector sources from registers 8..10 (zeroed, never
# written), its destination rotating over DESTS (masks over k2..k7), every
# mask it reads k1 (all ones: zeroing()). An instruction that also reads its
# destination takes a form that does not, on the same pipes: a legacy SSE
# one its three-operand VEX form, an FMA a multiply, a vpternlog an AND, a
# merging write mask a zeroing one. Other instructions
# that read their destination (permutes through a table, fix-ups, dot
# products) are not rewritten: independent() refuses them, and that loop goes
# without the timing.
KDESTS = [2, 3, 4, 5, 6, 7]
# Legacy SSE instructions of one source, which write their destination
# without reading it: register moves, packed conversions, shuffles by an
# immediate, packed square roots and reciprocals. Every other legacy one
# (scalar forms, which merge, movhlps, pshufb ...) reads it.
LEGACY_ONE_SOURCE = re.compile(r"v(mov(aps|ups|apd|upd|dqa|dqu|d|q)|cvtt?(dq|ps|pd)2(dq|ps|pd)"
                               r"|pshuf(d|lw|hw)|(sqrt|rcp|rsqrt)p[sd])")
READS_DESTINATION = re.compile(r"vperm[it]2|vfixupimm|vpdp|vpshld|vpshrd|vpmadd52|vgf2p8")
FMA = re.compile(r"vfn?m(add|sub)\d{3}(p[sd]|s[sd])")
MASK_TESTS = re.compile(r"k(or)?test[bwdq]")


def independent(lines):
    """The lines as operations independent of each other (see above), in
    assembler or in the probes' templates ({x}mm registers); raises
    ValueError on an instruction that reads its destination in a way this
    does not rewrite."""
    out = []
    for i, line in enumerate(lines):
        mn, _, rest = line.partition(" ")
        ops = [o.strip() for o in rest.split(",")] if rest.strip() else []
        if READS_DESTINATION.match(mn):
            raise ValueError(f"no independent form for {line}")
        if not ops:
            out.append(line)
            continue
        regs = itertools.cycle(range(8, 11))
        if MASK_TESTS.fullmatch(mn):
            # Sets flags only: no destination.
            out.append(mn + " " + ", ".join("%k1" for _ in ops))
            continue
        dest, sources = ops[-1], ops[:-1]
        width = re.match(r"%(\{x\}|[xyz])mm", dest)
        masked = re.search(r"\{%k\d\}", dest)
        if width:
            dest = f"%{width.group(1)}mm{DESTS[i % len(DESTS)]}" + ("{%k1}{z}" if masked else "")
        elif dest.startswith("%k"):
            dest = f"%k{KDESTS[i % len(KDESTS)]}" + ("{%k1}" if masked else "")
        sources = [re.sub(r"%(\{x\}|[xyz])mm\d+", lambda m: f"%{m.group(1)}mm{next(regs)}", o)
                   if "mm" in o else ("%k1" if o.startswith("%k") else o) for o in sources]
        if not mn.startswith("v") and "%xmm" in line:
            mn = "v" + mn
            if not LEGACY_ONE_SOURCE.fullmatch(mn):
                sources.append(f"%xmm{next(regs)}")
        elif FMA.fullmatch(mn):
            mn = "vmul" + mn[-2:]
            sources = sources[:2]
        elif mn in ("vpternlogd", "vpternlogq"):
            mn, sources = "vpand" + mn[-1], sources[1:3]
        out.append(mn + " " + ", ".join(sources + [dest]))
    return out


# The same nine operations with no dependence between them.
INDEPENDENT = independent(CHAIN)


# Each instruction's latency, for the length of a loop's chain of
# dependences (chain_cycles below): each form of instruction the loops use,
# timed as a chain of itself on this processor, through register 0 (or, for
# a move, through 0 and 1 in turn), its other sources from registers 8 and 9
# and its masks k1 (all ones). An instruction that writes a mask register is
# timed with a masked AND after it that reads the mask and writes the
# register the instruction reads; the AND's own latency, timed alike, is
# taken off the pair. The latency of an operand from memory is not in it
# (the loops alone read their samples from a register).
VECTOR_REG = re.compile(r"%([xyz])mm(\d+)")
MASK_AND = "vpandd %zmm8, %zmm0, %zmm0{%k1}{z}"
# The AND after an instruction that writes mask register 2.
MASK_AND_AFTER = MASK_AND.replace("%k1", "%k2")


def reads_destination(mn, dest):
    """Whether the instruction reads its destination operand dest as a
    source: a legacy SSE form of two operands (not a move or another of one
    source), an FMA, vpternlog, and a vector register written under a
    merging mask, which keeps the register's other lanes."""
    if not mn.startswith("v"):
        return not LEGACY_ONE_SOURCE.fullmatch("v" + mn)
    merging = "{%k" in dest and "{z}" not in dest and not dest.startswith("%k")
    return bool(FMA.fullmatch(mn) or mn.startswith("vpternlog") or merging)


def split_line(line):
    """(mnemonic, destination, sources) of an AT&T line; destination None
    for a line without operands."""
    mn, _, rest = line.partition(" ")
    ops = loop_bounds.operands(rest)
    return (mn, ops[-1], ops[:-1]) if ops else (mn, None, [])


def latency_form(line):
    """(lines of the chain, instructions per link) timing the line's
    latency, or None for a line without a vector register destination."""
    mn, dest, sources = split_line(line)
    if dest is None:
        return None
    decoration = "".join(re.findall(r"\{[^}]*\}", dest))
    decoration = re.sub(r"%k\d", "%k1", decoration)
    others = itertools.cycle((8, 9))
    width = VECTOR_REG.search(line)
    prefix = width.group(1) if width else "x"

    def spare(op):
        if op.startswith("%k"):
            return "%k1"
        return VECTOR_REG.sub(lambda m: f"%{m.group(1)}mm{next(others)}", op)

    if dest.startswith("%k"):
        # The mask, then a masked AND reading it into register 0, which the
        # instruction reads as its last source.
        srcs = [spare(o) for o in sources]
        last = max((i for i, o in enumerate(srcs) if VECTOR_REG.fullmatch(o)), default=None)
        if last is None:
            return None
        srcs[last] = "%zmm0"
        return [f"{mn} {', '.join(srcs + ['%k2' + decoration])}", MASK_AND_AFTER], 2
    if not VECTOR_REG.match(dest):
        return None
    base = loop_bounds.base_mnemonic(mn)
    if base in loop_bounds.MOVES:
        # Through registers 0 and 1 in turn: a move of a register to itself
        # may take no time at all.
        src = f"%{prefix}mm0"
        return [f"{mn} {src}, %{prefix}mm1{decoration}",
                f"{mn} %{prefix}mm1, {src}{decoration}"], 2
    srcs = [spare(o) for o in sources]
    vec = [i for i, o in enumerate(srcs) if VECTOR_REG.fullmatch(o)]
    if vec and (mn.startswith("v") or not reads_destination(mn, dest)):
        # The source beside the destination carries the chain (with the
        # destination too, where the instruction reads it: whatever its
        # immediate, say, a vpternlog's result then depends on register 0).
        srcs[vec[-1]] = f"%{VECTOR_REG.fullmatch(srcs[vec[-1]]).group(1)}mm0"
    elif not reads_destination(mn, dest):
        return None
    return [f"{mn} {', '.join(srcs + [f'%{prefix}mm0' + decoration])}"], 1


def reads_and_writes(line):
    """(registers read, register written) of a line: vector registers by
    number, mask registers as 'k' and their number."""
    mn, dest, sources = split_line(line)
    if dest is None:
        return [], None
    regs = lambda text: ([int(n) for _, n in VECTOR_REG.findall(text)]
                         + ["k" + n for n in re.findall(r"%k(\d)", text)])
    written = regs(re.sub(r"\{[^}]*\}", "", dest))
    read = [r for o in sources for r in regs(o)] + regs("".join(re.findall(r"\{%k\d\}", dest)))
    if written and reads_destination(mn, dest):
        read += written
    return read, (written[0] if written else None)


def chain_cycles(lines, latency):
    """The longest chain of dependences through the lines, in cycles, each
    line taking latency(line): a register not written earlier in the lines
    is ready at the start. The loops alone hold one or more vectors, each a
    chain of its own, so this is one vector's: its arithmetic from the
    loaded samples to the stored result."""
    ready, longest = {}, 0.0
    for line in lines:
        read, written = reads_and_writes(line)
        start = max((ready.get(r, 0.0) for r in read), default=0.0)
        if written is not None:
            ready[written] = start + latency(line)
            longest = max(longest, ready[written])
    return longest


def time_latencies(lines):
    """{line: its latency in cycles on this processor} for each line timed,
    0 for a line latency_form has no chain for (no vector register
    destination), or an error text; a line left out was not timed."""
    forms, cases = {}, []

    def case(chain):
        key = tuple(chain)
        if key not in forms:
            forms[key] = len(cases)
            cases.append(("", [l for _ in range(-(-REPEAT // len(chain))) for l in chain]))
        return forms[key]

    wanted, out = {}, {}
    for line in lines:
        form = latency_form(line)
        if form is None:
            out[line] = 0.0
        else:
            wanted[line] = (case(form[0]), form[1], form[0][-1] == MASK_AND_AFTER)
    if not wanted:
        return out
    # The AND alone only where a pair needs it: it takes AVX-512, which a
    # processor running none of the loops' masked forms may lack.
    mask_and = case([MASK_AND]) if any(m for _, _, m in wanted.values()) else None
    rates = run_probes(cases)
    if isinstance(rates, str):
        return rates
    for line, (i, links, masked) in wanted.items():
        if i not in rates or (masked and mask_and not in rates):
            continue  # not timed: the loop goes without its chain
        cycles = links / rates[i]
        cycles = cycles - 1 / rates[mask_and] if masked else cycles / links
        if cycles > 0:  # a pair no slower than its AND is noise
            out[line] = cycles
    return out


def with_memory(lines, stored):
    """The loop's loads and store added to the nine operations as the
    compiled loop has them: each multiply by 10 reads its sample from memory,
    the first AND after them its constant (the tiny-exponent mask, which the
    loop keeps in memory), and the register stored is stored. Lines in the
    order of CHAIN or INDEPENDENT."""
    out, scaled, masked = [], 0, False
    for line in lines:
        if line.startswith("vmulps ") and scaled < 2:
            line = re.sub(r"^vmulps %\{x\}mm\d+,", "vmulps {m},", line)
            scaled += 1
        elif line.startswith("vpand ") and not masked:
            line = re.sub(r"^vpand %\{x\}mm\d+,", "vpand {m},", line)
            masked = True
        out.append(line)
    return out + [f"vmovdqu %{{x}}mm{stored}, {{s}}"]


# Where the AVX2 plain loop's time beyond its port bound goes: its operations
# for one vector, independent and with their chain of dependences from the
# two scaled inputs to the result, then the chain taken apart. (name,
# instruction templates, vectors they hold); timed at 256 bits and shown in
# cycles per vector beside the bound the table gives the same instructions.
CHAIN_PROBES = [
    ("its nine operations, independent", INDEPENDENT, 1),
    ("the same with the loop's three loads and its store", with_memory(INDEPENDENT, 8), 1),
    ("their chain", CHAIN, 1),
    # Four vectors' chains, one instruction of each in turn: whether the
    # order the loop issues them in matters.
    ("the chain, four vectors interleaved instruction by instruction",
     [line for step in zip(*(chain(v) for v in range(4))) for line in step], 4),
    # The multiplies and the FMA as logic operations: the same count of
    # operations on the same four pipes, none tied to the two multiply pipes
    # (the chain is shorter too: a logic operation takes one or two cycles, a
    # multiply three, an FMA four, and the last no longer reads the formula
    # word).
    ("the chain, logic operations in place of its multiplies",
     [re.sub(r"^(vmulps|vfmadd132ps) ", "vpor ", line) for line in CHAIN], 1),
    # Each vector's multiplies issued two vectors ahead of the rest of its
    # operations (four vectors in flight, in registers of their own): what a
    # software-pipelined loop would issue.
    ("the chain, each vector's multiplies two vectors ahead",
     [line for v in range(4) for line in chain_head((v + 2) % 4) + chain_rest(v)], 4),
    # The chain with the loop's loads and store: each multiply by 10 reads
    # its sample from memory, so each vector's chain is longer by a load.
    ("the chain with the loop's three loads and its store",
     with_memory(CHAIN, CHAIN_SLOTS[0][1]), 1),
]


# (name, needs, instruction templates): {x} is the register prefix of the
# probe's width (x, y or z), {d} a destination, {k} a mask register, {m} a
# memory operand.
PROBES = [
    ("vpand", "avx2", ["vpand %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpsubd", "avx2", ["vpsubd %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpsubusw", "avx2", ["vpsubusw %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpcmpgtd", "avx2", ["vpcmpgtd %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vmulps", "avx2", ["vmulps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vaddps", "avx2", ["vaddps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vmaxps", "avx2", ["vmaxps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vcmpltps", "avx2", ["vcmpltps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vblendvps", "avx2", ["vblendvps %{x}mm10, %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpsubusw+vmulps", "avx2", ["vpsubusw %{x}mm8, %{x}mm9, %{x}mm{d}",
                                 "vmulps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpsubusw+vaddps", "avx2", ["vpsubusw %{x}mm8, %{x}mm9, %{x}mm{d}",
                                 "vaddps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vmaxps+vmulps", "avx2", ["vmaxps %{x}mm8, %{x}mm9, %{x}mm{d}",
                               "vmulps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vmaxps+vaddps", "avx2", ["vmaxps %{x}mm8, %{x}mm9, %{x}mm{d}",
                               "vaddps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vcmpltps+vaddps", "avx2", ["vcmpltps %{x}mm8, %{x}mm9, %{x}mm{d}",
                                 "vaddps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vblendvps+vmulps", "avx2", ["vblendvps %{x}mm10, %{x}mm8, %{x}mm9, %{x}mm{d}",
                                  "vmulps %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vmulps+vmulps+vpand+vpand", "avx2", ["vmulps %{x}mm8, %{x}mm9, %{x}mm{d}",
                                           "vmulps %{x}mm8, %{x}mm9, %{x}mm{d}",
                                           "vpand %{x}mm8, %{x}mm9, %{x}mm{d}",
                                           "vpand %{x}mm8, %{x}mm9, %{x}mm{d}"]),
    ("vpand mem", "avx2", ["vpand {m}, %{x}mm8, %{x}mm{d}"]),
    ("load", "avx2", ["vmovdqu {m}, %{x}mm{d}"]),
    ("store", "avx2", ["vmovdqu %{x}mm8, {s}"]),
    ("2 loads+1 store", "avx2", ["vmovdqu {m}, %{x}mm{d}", "vmovdqu {m}, %{x}mm{d}",
                                 "vmovdqu %{x}mm8, {s}"]),
    ("1 load+1 store", "avx2", ["vmovdqu {m}, %{x}mm{d}", "vmovdqu %{x}mm8, {s}"]),
    ("vpandd", "avx512f", ["vpandd %zmm8, %zmm9, %zmm{d}"]),
    ("vmulps", "avx512f", ["vmulps %zmm8, %zmm9, %zmm{d}"]),
    ("vaddps", "avx512f", ["vaddps %zmm8, %zmm9, %zmm{d}"]),
    ("vmaxps", "avx512f", ["vmaxps %zmm8, %zmm9, %zmm{d}"]),
    ("vmaxps+vaddps", "avx512f", ["vmaxps %zmm8, %zmm9, %zmm{d}", "vaddps %zmm8, %zmm9, %zmm{d}"]),
    ("load", "avx512f", ["vmovdqu32 {m}, %zmm{d}"]),
    ("store", "avx512f", ["vmovdqu32 %zmm8, {s}"]),
    ("2 loads+1 store", "avx512f", ["vmovdqu32 {m}, %zmm{d}", "vmovdqu32 {m}, %zmm{d}",
                                    "vmovdqu32 %zmm8, {s}"]),
    # The AVX2 plain loop's nine vector operations per vector (multiplies by
    # 10, the formula, the exact tenth), independent: the chain probes below
    # take them further.
    ("avx2 plain loop, independent", "avx2", INDEPENDENT),
    # Register copies beside four logic operations: the table counts a copy
    # as taking no pipe (renamed away), so the mix should run at the logic
    # operations' rate, not at six on four pipes.
    ("4 vpand+2 copies", "avx2", ["vpand %{x}mm8, %{x}mm9, %{x}mm{d}",
                                  "vpand %{x}mm8, %{x}mm9, %{x}mm{d}",
                                  "vmovdqa %{x}mm8, %{x}mm{d}",
                                  "vpand %{x}mm8, %{x}mm9, %{x}mm{d}",
                                  "vpand %{x}mm8, %{x}mm9, %{x}mm{d}",
                                  "vmovdqa %{x}mm9, %{x}mm{d}"]),
    ("4 vpandd+2 copies", "avx512f", ["vpandd %zmm8, %zmm9, %zmm{d}",
                                      "vpandd %zmm8, %zmm9, %zmm{d}",
                                      "vmovdqa32 %zmm8, %zmm{d}",
                                      "vpandd %zmm8, %zmm9, %zmm{d}",
                                      "vpandd %zmm8, %zmm9, %zmm{d}",
                                      "vmovdqa32 %zmm9, %zmm{d}"]),
    ("vpcmpud k", "avx512f", ["vpcmpud $1, %zmm8, %zmm9, %k{k}"]),
    ("vptestnmd k", "avx512f", ["vptestnmd %zmm8, %zmm9, %k{k}"]),
    ("vfpclassps k", "avx512dq", ["vfpclassps $0x81, %zmm8, %k{k}"]),
    ("vpcmpud k+vmulps", "avx512f", ["vpcmpud $1, %zmm8, %zmm9, %k{k}",
                                     "vmulps %zmm8, %zmm9, %zmm{d}"]),
    ("vpcmpud k+vaddps", "avx512f", ["vpcmpud $1, %zmm8, %zmm9, %k{k}",
                                     "vaddps %zmm8, %zmm9, %zmm{d}"]),
]
# The widths each probe runs at: the AVX2 mixes at 128 and 256 bits, the
# AVX-512 ones (written with their own mnemonics) at 512.
WIDTHS = {"avx2": ["x", "y"], "avx512f": ["z"], "avx512dq": ["z"]}
NEEDS_WIDTH = {"x": "avx", "y": "avx2", "z": "avx512f"}


def cpu_flags():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def expand(templates, width):
    """At least REPEAT instructions of the mix, whole mixes, destinations and
    addresses rotating."""
    out = []
    stride = {"x": 16, "y": 32, "z": 64}[width]
    for i in range(-(-REPEAT // len(templates)) * len(templates)):
        t = templates[i % len(templates)]
        out.append(t.format(x=width, d=DESTS[i % len(DESTS)], k=2 + i % 6,
                            m=f"{(i * stride) % 1024}(%rdi)",
                            s=f"{6144 + (i * stride) % 1024}(%rdi)"))
    return out


def predicted(lines, core, table):
    """Instructions per cycle that the table allows for the mix."""
    body = []
    for text in lines:
        mnemonic, _, rest = text.partition(" ")
        body.append((0, mnemonic, loop_bounds.operands(rest)))
    cores, ports, ports512 = table
    b = loop_bounds.bound(body, cores[core], ports, ports512, core)
    cycles = b["cycles_per_vector"] * b["vectors_per_iteration"]
    return len(lines) / cycles if cycles else float("inf")


PROGRAM = r"""
#include <chrono>
#include <cstdio>
alignas(64) static unsigned char gBuf[8192];
static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The shortest of several timings: another process on the core only ever
// makes a run longer.
template <class F>
static double shortest(F f) {
  double best = 1e30;
  for (int r = 0; r < 7; ++r) {
    const double t = now();
    f();
    const double d = now() - t;
    if (d < best) best = d;
  }
  return best;
}
static double cycleSeconds() {
  const long n = 200000;
  return shortest([] {
    unsigned long x = 0;
    // A register addend: some cores fold adds of an immediate at renaming.
    const unsigned long one = 1;
    for (long i = 0; i < n; ++i)
      __asm__ volatile(".rept 64\n\tadd %1, %0\n\t.endr" : "+r"(x) : "r"(one));
  }) / (64.0 * n);
}
int main() {
  __asm__ volatile("vpxor %%xmm8, %%xmm8, %%xmm8\n\tvpxor %%xmm9, %%xmm9, %%xmm9\n\t"
                   "vpxor %%xmm10, %%xmm10, %%xmm10" ::: "xmm8", "xmm9", "xmm10");
  // A quarter of a second of work first, so that the core has left any idle
  // clock before the first probe.
  for (const double start = now(); now() - start < 0.25;) cycleSeconds();
  const long n = 100000;
PROBES
  return 0;
}
"""
# One probe: the registers the body names zeroed first (the program's own
# code in between may leave anything in them, and a NaN or denormal source
# would time a microcode assist), then the body repeated in a loop of the
# probe's own.
PROBE = r"""
  {
    const double cycle = cycleSeconds();
    const double t = shortest([] {
      for (long i = 0; i < n / 100; ++i)
        __asm__ volatile(ZERO "mov $100, %%ecx\n\t1:\n\t" BODY "\n\tdec %%ecx\n\tjnz 1b"
                         : : "D"(gBuf) : "memory", "rcx", "cc", CLOBBERS);
    });
    std::printf("%d %.3f\n", INDEX, COUNT * n * cycle / t);
  }
"""
# A body may write any vector or mask register (the loops alone all but the
# stand-in for memory, which they only read).
CLOBBERS16 = ", ".join(f'"xmm{r}"' for r in range(16))
CLOBBERS32 = ", ".join([f'"xmm{r}"' for r in range(32)] + [f'"k{k}"' for k in range(1, 8)])


def zeroing(lines):
    """Instructions that zero every vector register the lines name, and set
    mask register 1 to all ones where they use masks."""
    xmms = sorted({int(n) for l in lines for n in re.findall(r"%[xyz]mm(\d+)", l)})
    if any(not l.startswith("v") and "%xmm" in l for l in lines):
        # Legacy SSE code: upper halves clear first, as compiled code has
        # them before SSE instructions.
        return ["vzeroupper"] + [f"pxor %xmm{n}, %xmm{n}" for n in xmms]
    # A VEX xor of an xmm register clears the whole register; 16 and up need
    # the EVEX form. Mask register 1, where the lines use masks, all ones: the
    # mask the operations made independent read (independent()); 16 bits, as
    # many as the lanes of the loops' 32-bit words in a zmm register.
    masks = ["kxnorw %k1, %k1, %k1"] if any("%k" in l for l in lines) else []
    return [f"{'vpxord' if n >= 16 else 'vpxor'} %xmm{n}, %xmm{n}, %xmm{n}" for n in xmms] + masks


def run_probes(cases):
    """{index: instructions per cycle} of each (name, lines) case, or an error text."""
    def one(i, lines):
        wide = any("%zmm" in l or "%k" in l or re.search(r"%[xyz]mm(1[6-9]|2\d|3[01])\b", l)
                   for l in lines)
        return (PROBE.replace("ZERO", c_string(zeroing(lines)) + ' "\\n\\t" ')
                .replace("BODY", c_string(lines)).replace("INDEX", str(i))
                .replace("COUNT", f"{len(lines)}.0")
                .replace("CLOBBERS", CLOBBERS32 if wide else CLOBBERS16))
    probes = "".join(one(i, lines) for i, (_, lines) in enumerate(cases))
    try:
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "probe.cpp")
            exe = os.path.join(tmp, "probe")
            with open(src, "w", encoding="utf-8") as f:
                f.write(PROGRAM.replace("PROBES", probes))
            built = subprocess.run(["g++", "-O2", "-march=native", "-o", exe, src],
                                   capture_output=True, text=True)
            if built.returncode != 0:
                first = next((l for l in built.stderr.splitlines() if "error" in l),
                             built.stderr.strip().split("\n")[0])
                return f"the probes do not build: {first[:300]}"
            ran = subprocess.run([exe], capture_output=True, text=True)
            if ran.returncode != 0:
                return f"the probes stopped with status {ran.returncode}"
    except OSError as e:
        return f"cannot build or run the probes: {e}"
    rates = {}
    for line in ran.stdout.splitlines():
        index, _, rate = line.partition(" ")
        try:
            if float(rate) > 0:
                rates[int(index)] = float(rate)
        except ValueError:
            pass
    return rates


def time_loops(path, flags):
    """Times every routine's loop alone and writes the result into its row."""
    try:
        data = loop_bounds.load_bounds(path)
    except loop_bounds.BadInput as e:
        return str(e)
    bodies = {}
    for r in data.get("routines", []):
        lines = r.get("alone")
        # The routines with both inputs streaming: the ones the tables show.
        if not lines or not r.get("alone_vectors") or r.get("inputs") != "both":
            continue
        text = " ".join(lines)
        if ("%zmm" in text or "%k" in text) and "avx512f" not in flags:
            continue
        if "%ymm" in text and "avx2" not in flags:
            continue
        bodies.setdefault(tuple(lines), []).append(r)
    keys = list(bodies)
    # Four copies of the body per probe iteration, so the probe's own loop
    # counts for little. Each body as it is, then its operations independent
    # where independent() rewrites it, one after the other, so that both fall
    # in the same phase of the machine's speed. The operations independent
    # are a rewrite of the compiler's code: a rewrite the assembler refuses
    # costs that column, not the run.
    alone = [("", list(k) * 4) for k in keys]
    cases, slots = [], {}  # slots: (loop, 0 as it stands or 1 independent) -> case
    for i, k in enumerate(keys):
        slots[(i, 0)] = len(cases)
        cases.append(alone[i])
        try:
            lines = independent(k) * 4
        except ValueError:
            continue  # that loop goes without the timing
        slots[(i, 1)] = len(cases)
        cases.append(("", lines))
    result = run_probes(cases) if keys else {}
    if isinstance(result, str):
        print(f"(The loops' operations independent are not timed: {result}.)")
        result = run_probes(alone)
        if isinstance(result, str):
            return result
        slots = {(i, 0): i for i in range(len(keys))}
    # Each loop's chain of dependences in cycles, from the latency of each
    # of its instructions on this processor (time_latencies).
    latency = time_latencies(sorted({line for k in keys for line in k}))
    if isinstance(latency, str):
        print(f"(The loops' chains are not timed: {latency}.)")
        latency = {}
    timed = [0, 0, 0]
    for i, k in enumerate(keys):
        known = all(line in latency for line in k)
        timed[2] += known
        for r in bodies[k]:
            if known:
                r["chain_cycles"] = chain_cycles(k, latency.__getitem__)
            else:
                r.pop("chain_cycles", None)
        for j, field in enumerate(("alone_cycles_per_vector", "independent_cycles_per_vector")):
            rate = result.get(slots.get((i, j)))
            timed[j] += rate is not None
            for r in bodies[k]:
                # A value from an earlier run of this file never stands beside
                # a fresh one.
                if rate is not None:
                    r[field] = len(k) / rate / r["alone_vectors"]
                else:
                    r.pop(field, None)
    # Written beside and moved over, so that an interruption leaves the file
    # as it was.
    try:
        loop_bounds.write_json(path, data)
    except loop_bounds.BadInput as e:
        return str(e)
    print(f"Timed {timed[0]} of {len(keys)} distinct inner loops alone (arithmetic "
          f"without loads and stores), {timed[1]} with their operations independent, and "
          f"the chains of {timed[2]} from their instructions' latencies, into {path}.")
    report_latencies(latency)
    return None


def report_latencies(latency):
    """One line: the latencies of the loops' instructions by class."""
    by_class = {}
    for line, cycles in latency.items():
        if latency_form(line) is None:
            continue  # not timed: no vector register destination
        mn, _, rest = line.partition(" ")
        try:
            kind, cls, *_ = loop_bounds.classify(mn, loop_bounds.operands(rest))
        except ValueError:
            continue
        name = "fma" if FMA.fullmatch(mn) else (cls or ("move" if kind == "vec" else kind))
        by_class.setdefault(name, []).append(cycles)
    if not by_class:
        return
    cells = []
    for name in sorted(by_class):
        low, high = min(by_class[name]), max(by_class[name])
        cells.append(f"{name} {low:.1f}" + (f" to {high:.1f}" if high - low >= 0.15 else ""))
    print("Latency of the loops' instructions on this processor, in cycles, by class (each "
          "form timed as a chain of itself): " + ", ".join(cells) + ".")


# Chains of one operation, independent of each other, by their length: a
# core holds only so many operations waiting for their sources, and a chain
# longer than its window holds back the chains behind it in program order.
# Twelve chains of vpaddd (two cycles each on some cores, one on others: the
# table prints the cycles a link took), one after another, as a loop issues
# the vectors of one turn, then four at a time interleaved instruction by
# instruction. Each chain starts from registers nothing writes, so only the
# chains' own lengths hold them back.
WINDOW_LINKS = [4, 8, 12, 16, 24, 32]
WINDOW_CHAINS = 12


def window_case(links, interleaved):
    lines = []
    for group in range(0, WINDOW_CHAINS, interleaved):
        regs = [DESTS[c] for c in range(group, group + interleaved)]
        lines += [f"vpxor %ymm9, %ymm8, %ymm{r}" for r in regs]
        for _ in range(links - 1):
            lines += [f"vpaddd %ymm8, %ymm{r}, %ymm{r}" for r in regs]
    return lines


def window_cases():
    """(cases, rows): the chain of one vpaddd alone (its latency), then each
    length one after another and four interleaved."""
    cases = [("vpaddd chain", ["vpaddd %ymm8, %ymm0, %ymm0"] * REPEAT)]
    rows = []
    for links in WINDOW_LINKS:
        rows.append((links, len(cases), len(cases) + 1))
        cases.append((f"{links} one after another", window_case(links, 1)))
        cases.append((f"{links} four interleaved", window_case(links, 4)))
    return cases, rows


def report_window(first, rows, measured):
    link = measured.get(first)
    print()
    print(f"Twelve independent chains of vpaddd (256 bits) by their length, in operations per "
          f"cycle: one after another, and four at a time interleaved instruction by "
          f"instruction; a link takes {1 / link:.1f} cycles here" if link else
          "Twelve independent chains of vpaddd by their length (the link was not timed)")
    print()
    print("| links | cycles of a chain | one after another | four interleaved |")
    print("|---|---|---|---|")
    for links, one, four in rows:
        cycles = f"{links / link:.0f}" if link else "-"
        got = [measured.get(first + i) for i in (one, four)]
        print(f"| {links} | {cycles} | " + " | ".join(f"{g:.2f}" if g else "-" for g in got)
              + " |")


def c_string(lines):
    """The lines as one C string for an asm statement with operands: % doubled,
    braces (masks, zeroing) escaped from the dialect alternatives."""
    return '"' + "\\n\\t".join(
        l.replace("%", "%%").replace("{", "%{").replace("}", "%}") for l in lines) + '"'


def report(cases, measured, args, table):
    """The mixes' table: measured beside predicted, mismatches named."""
    if args.core_note:
        print(f"({args.core_note})")
    print(f"Port table check for {args.core} on this processor: instructions per cycle of "
          f"independent mixes, measured and predicted by the table")
    print()
    print("| mix | measured | table | measured/table |")
    print("|---|---|---|---|")
    off = []
    for i, (name, lines) in enumerate(cases):
        want = predicted(lines, args.core, table)
        got = measured.get(i)
        if got is None:
            print(f"| {name} | (no result) | {want:.2f} | |")
            off.append(name)
            continue
        mark = ""
        if abs(got / want - 1) > args.tolerance:
            mark = " (mismatch)"
            off.append(name)
        print(f"| {name} | {got:.2f} | {want:.2f} | {got / want:.2f}{mark} |")
    print()
    if off:
        print(f"{len(off)} of {len(cases)} mixes differ from the table by more than "
              f"{args.tolerance:.0%}: {', '.join(off)}")
    else:
        print(f"All {len(cases)} mixes within {args.tolerance:.0%} of the table.")


def report_chain(chains, measured, args, table):
    """The chain probes' table: cycles per vector beside the table's bound.
    chains: (index of the case, (name, instructions, instructions per vector))."""
    print()
    print(f"The AVX2 plain loop's operations for one vector (256 bits), in cycles per vector, "
          f"beside the bound the table gives the same instructions on {args.core}")
    print()
    print("| probe | cycles per vector | bound | over the bound |")
    print("|---|---|---|---|")
    for i, (name, lines, per_vector) in chains:
        bound = per_vector / predicted(lines, args.core, table)
        got = measured.get(i)
        if got is None:
            print(f"| {name} | (no result) | {bound:.2f} | |")
            continue
        cycles = per_vector / got
        print(f"| {name} | {cycles:.2f} | {bound:.2f} | {cycles / bound:.2f} |")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--core", default="auto",
                        help="the port table's core (default auto: this processor's)")
    parser.add_argument("--table", default=os.path.join(HERE, "port_table.txt"))
    parser.add_argument("--tolerance", type=float, default=0.15,
                        help="relative difference shown as a mismatch (default 0.15)")
    parser.add_argument("--loops", help="bench/loop_bounds.py's JSON: time each loop alone "
                        "and write the result into it")
    args = parser.parse_args(argv)
    args.core, args.core_note = loop_bounds.resolve_core(args.core)
    try:
        table = loop_bounds.load_table(args.table)
        loop_bounds.check_core(table, args.core, args.table)
        # The loops' file is checked before the probes run, not after: it is
        # read, and written back beside itself.
        if args.loops:
            loop_bounds.load_bounds(args.loops)
            folder = os.path.dirname(os.path.abspath(args.loops))
            if not os.access(args.loops, os.W_OK) or not os.access(folder, os.W_OK):
                raise loop_bounds.BadInput(f"cannot write {args.loops}")
    except loop_bounds.BadInput as e:
        print(f"port_probe: {e}", file=sys.stderr)
        return 2
    flags = cpu_flags()
    cases = []
    for name, needs, templates in PROBES:
        for width in WIDTHS[needs]:
            if needs not in flags or NEEDS_WIDTH[width] not in flags:
                continue
            cases.append((f"{name} {width}mm",
                          expand(templates, width)))
    mixes = len(cases)
    # The chain probes run in the same program, after the mixes.
    chains = []
    if "avx2" in flags and "fma" in flags:
        for name, templates, vectors in CHAIN_PROBES:
            lines = expand(templates, "y")
            chains.append((len(cases), (name, lines, len(templates) / vectors)))
            cases.append((name, lines))
    # And the chains by their length.
    window = None
    if "avx2" in flags:
        extra, rows = window_cases()
        window = (len(cases), rows)
        cases += extra
    measured = run_probes(cases) if cases else {}
    if isinstance(measured, str):
        print(f"port_probe: {measured}", file=sys.stderr)
        return 2
    if not cases:
        print("port_probe: this processor has none of the probed instruction sets")
    else:
        report(cases[:mixes], measured, args, table)
        if chains:
            report_chain(chains, measured, args, table)
        if window:
            report_window(*window, measured)
    if args.loops:
        error = time_loops(args.loops, flags)
        if error:
            print(f"port_probe: {error}", file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    # A reader that stops early (| head) ends the script quietly, as it
    # would any other command, instead of a traceback.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
