#!/usr/bin/env python3
"""semhost render on hostile audio files.

Makes small WAV (8-, 16- and 24-bit PCM, 32-bit float), AIFF, CAF and W64
files, mutates copies of them with a fixed seed (bits flipped, header fields
set to extreme values, chunk sizes and fields rewritten, bytes cut, inserted
and appended), and renders each through a voltage module as input A or B,
into an output of a random format, with a random block size, with or without
a length, and (with --shim, the preloaded library of float_mode_shim.c) a
third of them started with exceptions unmasked, a third in flush-to-zero
with rounding toward zero. Every run must end with exit code 0, 1 or 2 and no signal, no
sanitizer report, stderr of semhost's own lines only, and: after a failure
one message line (a usage error's pointer to the help after it) and no file
at all in the output's folder; after a success the output alone (with any
notices and warnings). A file-size limit stands for a full disk, a small one
in a tenth of the runs: an output that grows past it fails like any other
write.

  hostile_audio.py --semhost SEMHOST --plugin PLUGIN [--files N] [--seed S]
                   [--jobs J] [--keep DIR] [--shim SHIM]

Prints a line per fault and a summary; exits 1 when any run broke a rule.
"""
import argparse
import collections
import concurrent.futures
import math
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

OUTPUT_LIMIT = 64 << 20  # bytes any output may grow to (RLIMIT_FSIZE)
FULL_LIMIT = 4096        # ... in the runs that stand for a full disk
TIMEOUT = 60             # seconds a render may take


def pcm_wav(path, channels, width, frames, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        data = bytearray()
        top = (1 << (8 * width - 1)) - 1
        for i in range(frames):
            for c in range(channels):
                v = int(0.6 * top * math.sin(2 * math.pi * 220 * (c + 1) * i / rate))
                if width == 1:
                    data += bytes([(v + 128) & 0xFF])
                else:
                    data += v.to_bytes(width, "little", signed=True)
        w.writeframes(bytes(data))


def aiff16(path, channels, frames, rate=44100):
    """A plain AIFF with 16-bit big-endian samples."""
    def extended(value):  # 80-bit IEEE extended, as AIFF keeps its rate
        exponent = int(math.floor(math.log2(value)))
        mantissa = int(value * 2 ** (63 - exponent))
        return struct.pack(">HQ", 16383 + exponent, mantissa)
    samples = b"".join(struct.pack(">h", int(9000 * math.sin(2 * math.pi * 330 * (c + 1) * i / rate)))
                       for i in range(frames) for c in range(channels))
    comm = struct.pack(">hIh", channels, frames, 16) + extended(rate)
    ssnd = struct.pack(">II", 0, 0) + samples
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


def make_bases(semhost, plugin, folder):
    """The files to mutate, every format semhost reads and writes."""
    bases = []
    for channels, width in ((1, 1), (1, 2), (2, 2), (2, 3)):
        path = os.path.join(folder, "pcm%d_%dch.wav" % (8 * width, channels))
        pcm_wav(path, channels, width, 1500)
        bases.append(path)
    for channels in (1, 2):
        path = os.path.join(folder, "pcm16_%dch.aiff" % channels)
        aiff16(path, channels, 1200)
        bases.append(path)
    # Float files in each output format, mono and stereo, from semhost itself.
    stereo = bases[2]
    for ext in ("wav", "w64", "caf", "aiff"):
        for source, name in (("sine:300:0.8", "mono"), (stereo, "stereo")):
            path = os.path.join(folder, "float_%s.%s" % (name, ext))
            subprocess.run([semhost, "render", plugin, "--formula", "a", "--a", source, "--b", "const:0",
                            "--seconds", "0.03", "--out", path],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            bases.append(path)
    return bases


CHUNK_IDS = [b"RIFF", b"RIFX", b"RF64", b"WAVE", b"fmt ", b"data", b"fact", b"PEAK", b"LIST", b"ds64",
             b"FORM", b"AIFF", b"AIFC", b"COMM", b"SSND", b"FVER", b"caff", b"desc", b"kuki", b"pakt",
             b"free", b"riff", b"wave"]
EXTREMES = [0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
            0xFFFFFFFF, 0xFFFFFFFE, 44100, 48000, 768001, 1 << 24]


def chunk_offsets(data):
    found = []
    for cid in CHUNK_IDS:
        at = data.find(cid)
        while at >= 0 and len(found) < 64:
            found.append(at)
            at = data.find(cid, at + 1)
    return found


def put_field(data, at, width, value, rng):
    if at < 0 or at + width > len(data):
        return
    value &= (1 << (8 * width)) - 1
    data[at:at + width] = value.to_bytes(width, rng.choice(("little", "big")))


def mutate(original, rng):
    data = bytearray(original)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(10)
        n = len(data)
        if n == 0:
            data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
            continue
        if kind == 0:  # flip bits anywhere
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(n)] ^= 1 << rng.randrange(8)
        elif kind == 1:  # random bytes in the header
            for _ in range(rng.randint(1, 6)):
                data[rng.randrange(min(n, 128))] = rng.randrange(256)
        elif kind in (2, 3):  # an extreme value in a field of the header
            at = rng.randrange(min(n, 160)) & ~(rng.choice((1, 3)))
            put_field(data, at, rng.choice((2, 4, 8)), rng.choice(EXTREMES + [rng.getrandbits(32)]), rng)
        elif kind == 4:  # a chunk's size or the fields after its id
            offsets = chunk_offsets(data)
            if offsets:
                at = rng.choice(offsets) + rng.choice((4, 8, 10, 12, 14, 16, 20, 22, 24))
                put_field(data, at, rng.choice((2, 4, 8)), rng.choice(EXTREMES + [rng.getrandbits(32)]), rng)
        elif kind == 5:  # cut short, anywhere, header included
            del data[rng.randrange(n):]
        elif kind == 6:  # garbage appended
            data += bytes(rng.randrange(256) for _ in range(rng.randint(1, 600)))
        elif kind == 7:  # a slice copied elsewhere (a chunk twice, say)
            a = rng.randrange(n)
            b = min(n, a + rng.randint(1, 200))
            at = rng.randrange(n)
            data[at:at] = data[a:b]
        elif kind == 8:  # a slice taken out
            a = rng.randrange(n)
            del data[a:min(n, a + rng.randint(1, 64))]
        else:  # a chunk id renamed or another id written over bytes
            at = rng.randrange(n)
            data[at:at + 4] = rng.choice(CHUNK_IDS)
    return bytes(data)


# semhost's messages, and a usage error's pointer to the command's help.
MESSAGE = re.compile(r"^semhost: ")
POINTER = re.compile(r"^for usage, run: \S.* render --help$")
ALLOWED_STDERR = re.compile(MESSAGE.pattern + "|" + POINTER.pattern)
SANITIZER = re.compile(r"Sanitizer|runtime error:|==\d+==ERROR")


# A sanitizer's report ends the process with an exit code of its own, so that
# it shows even where stderr does not.
ENV = dict(os.environ)
for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
    ENV[name] = ":".join(filter(None, [ENV.get(name, ""), "exitcode=86"]))


def limit_output(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # Past the limit a write fails (EFBIG) instead of killing the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return set_limit


def run_one(case, semhost, plugin, work, shim):
    index, path, seed = case
    rng = random.Random(seed)
    out_dir = os.path.join(work, "out%d" % index)
    os.mkdir(out_dir)
    ext = rng.choice(("wav", "w64", "caf", "aiff"))
    out = os.path.join(out_dir, "o." + ext)
    other = rng.choice(("sine:50", "noise:0.5", "const:0.25", "square:440:0.3"))
    args = [semhost, "render", plugin, "--formula", rng.choice(("xor", "or", "a", "b", "nand")),
            "--a", path, "--b", other, "--out", out]
    if rng.random() < 0.3:
        args[6], args[8] = other, path
    if rng.random() < 0.5:
        args += ["--seconds", rng.choice(("0.01", "0.05", "0.2"))]
    if rng.random() < 0.3:
        args += ["--block", str(rng.choice((1, 7, 64, 1000, 4096)))]
    if rng.random() < 0.15:
        args += ["--channel", str(rng.choice((1, 2)))]
    env = ENV
    mode = rng.choice((None, "unmasked", "ftz-daz-toward-zero")) if shim else None
    limit = FULL_LIMIT if rng.random() < 0.1 else OUTPUT_LIMIT
    if mode:
        env = dict(ENV, LD_PRELOAD=shim, SEM_SHIM_MODE=mode)
        env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    faults = []
    started = time.monotonic()
    try:
        r = subprocess.run(args, capture_output=True, timeout=TIMEOUT, preexec_fn=limit_output(limit), env=env)
        code, err = r.returncode, r.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        code, err = None, (e.stderr or b"").decode("utf-8", "replace")
        faults.append("no end after %d s" % TIMEOUT)
    elapsed = time.monotonic() - started
    if code is not None and code < 0:
        faults.append("signal %d (%s)" % (-code, signal.Signals(-code).name))
    elif code is not None and code not in (0, 1, 2):
        faults.append("exit code %d" % code)
    if SANITIZER.search(err):
        faults.append("sanitizer report")
    lines = [l for l in err.splitlines() if l]
    strange = [l for l in lines if not ALLOWED_STDERR.match(l)]
    if strange:
        faults.append("stderr not semhost's: %r" % strange[0][:160])
    left = sorted(os.listdir(out_dir))
    if code == 0 and left != [os.path.basename(out)]:
        faults.append("after success the folder holds %s" % left)
    if code != 0 and left:
        faults.append("after a failure the folder holds %s" % left)
    # A failure is one message, and a usage error's pointer after it: no
    # notice of the run that failed.
    if code not in (None, 0):
        said = [l for l in lines if MESSAGE.match(l)]
        pointers = [l for l in lines if POINTER.match(l)]
        if not said:
            faults.append("failed without a message")
        elif len(said) > 1:
            faults.append("failed with %d message lines: %r" % (len(said), said[:3]))
        elif len(pointers) != (1 if code == 2 else 0) or (pointers and lines[-1] != pointers[0]):
            faults.append("exit code %d with %d pointers to the help" % (code, len(pointers)))
    shutil.rmtree(out_dir, ignore_errors=True)
    # The error itself, or the notices and warnings of a success.
    said = [l.replace(out, "OUT") for l in lines if MESSAGE.match(l)]
    message = said[-1] if code not in (None, 0) and said else ""
    if mode:
        args = ["SEM_SHIM_MODE=" + mode, "LD_PRELOAD=" + shim] + args
    notices = [l for l in said if l != message]
    return index, path, args, code, faults, message, notices, elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--semhost", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--files", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(8, max(1, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--keep", help="copy each mutated file that broke a rule here")
    ap.add_argument("--shim", help="the floating-point mode shim, to start renders in hostile modes")
    o = ap.parse_args()

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="semhost-hostile-")
    try:
        bases = make_bases(o.semhost, o.plugin, work)
        rng = random.Random(o.seed)
        cases = []
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        for k in range(o.files):
            base = bases[k % len(bases)]
            with open(base, "rb") as f:
                data = mutate(f.read(), rng)
            name = os.path.join(inputs, "m%05d%s" % (k, os.path.splitext(base)[1]))
            with open(name, "wb") as f:
                f.write(data)
            cases.append((k, name, rng.getrandbits(32)))
        codes = collections.Counter()
        by_format = collections.defaultdict(collections.Counter)
        messages = collections.Counter()
        said_notices = collections.Counter()
        broken = 0
        slowest = 0.0
        with concurrent.futures.ThreadPoolExecutor(o.jobs) as pool:
            for index, path, args, code, faults, message, notices, elapsed in pool.map(
                    lambda c: run_one(c, o.semhost, o.plugin, work, o.shim), cases):
                codes[code] += 1
                by_format[os.path.splitext(bases[index % len(bases)])[1]][code] += 1
                slowest = max(slowest, elapsed)
                # The messages with the file's name and numbers taken out.
                if message:
                    messages[re.sub(r"\b\d+\b", "N", message.replace(path, "FILE"))] += 1
                for notice in notices:
                    said_notices[re.sub(r"[\d.]+", "N", notice.replace(path, "FILE"))] += 1
                if faults:
                    broken += 1
                    print("FAULT %s: %s\n      %s" % (os.path.basename(path), "; ".join(faults),
                                                      " ".join(args)))
                    if o.keep:
                        os.makedirs(o.keep, exist_ok=True)
                        shutil.copy(path, o.keep)
        leftovers = [n for n in os.listdir(work) if n.startswith(".semhost")]
        if leftovers:
            broken += 1
            print("FAULT files left in the work folder: %s" % leftovers)
        print("%d mutated files from %d bases (seed %d), %d jobs, %.1f s, slowest render %.2f s%s"
              % (o.files, len(bases), o.seed, o.jobs, time.monotonic() - started, slowest,
                 ", in three floating-point modes" if o.shim else ""))
        print("exit codes: " + ", ".join("%s: %d" % (k, v) for k, v in sorted(codes.items(), key=str)))
        for ext, c in sorted(by_format.items()):
            print("  %-5s " % ext + ", ".join("%s: %d" % (k, v) for k, v in sorted(c.items(), key=str)))
        print("most common messages:")
        for text, n in messages.most_common(12):
            print("  %5d  %s" % (n, text[:150]))
        print("most common notices and warnings:")
        for text, n in said_notices.most_common(6):
            print("  %5d  %s" % (n, text[:150]))
        print("%d passed, %d failed" % (o.files - broken, broken))
        return 1 if broken else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
