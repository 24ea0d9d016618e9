#!/usr/bin/env python3
"""Builds the release zip, the same bytes from the same inputs.

  package.py --out FILE.zip --root NAME --time EPOCH ENTRY...

Each ENTRY is DEST=SOURCE: DEST the path inside NAME/, SOURCE the file to put
there. A DEST ending in .txt gets Windows line ends. The zip also holds
NAME/SHA256SUMS, one line per other file ("<hex>  <path>", the format of
sha256sum -c, paths relative to NAME/).

What could differ between two builds of one commit is fixed here: every entry
has the time EPOCH (the commit's date; zip holds local times, so it is taken
in UTC, and times before 1980 become 1980-01-01), the mode 0644 (0755 for
folders), no owner or extra fields, and the entries are sorted by path with
the folders first. The zip is written to a temporary name and renamed, so a
failed run leaves no partial file behind.
"""
import argparse
import hashlib
import os
import sys
import time
import zipfile


def fail(message):
    print(f"package: {message}", file=sys.stderr)
    sys.exit(2)


def zip_time(epoch):
    t = time.gmtime(max(epoch, 315532800))  # 1980-01-01, the first zip date
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)


def entry(path, date, mode):
    info = zipfile.ZipInfo(path, date_time=date)
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = mode << 16
    if path.endswith("/"):
        info.external_attr |= 0x10  # MS-DOS directory bit
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    parser = argparse.ArgumentParser(description="Build the release zip.")
    parser.add_argument("--out", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--time", required=True, type=int)
    parser.add_argument("entries", nargs="+", metavar="DEST=SOURCE")
    args = parser.parse_args()

    files = {}
    for item in args.entries:
        dest, sep, source = item.partition("=")
        if not sep or not dest or dest.startswith("/") or ".." in dest.split("/"):
            fail(f"bad entry '{item}' (want DEST=SOURCE, DEST relative)")
        try:
            with open(source, "rb") as f:
                data = f.read()
        except OSError as e:
            fail(f"{source}: {e.strerror}")
        if dest.endswith(".txt"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        files[dest] = data
    if "SHA256SUMS" in files:
        fail("SHA256SUMS is made here, not given")
    files["SHA256SUMS"] = "".join(
        f"{hashlib.sha256(data).hexdigest()}  {dest}\n" for dest, data in sorted(files.items())
    ).encode()

    folders = {args.root + "/"}
    for dest in files:
        parts = dest.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add(args.root + "/" + "/".join(parts[:i]) + "/")

    date = zip_time(args.time)
    partial = args.out + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for folder in sorted(folders):
            z.writestr(entry(folder, date, 0o40755), b"")
        for dest in sorted(files):
            z.writestr(entry(f"{args.root}/{dest}", date, 0o100644), files[dest],
                       compresslevel=9)
    os.replace(partial, args.out)


if __name__ == "__main__":
    main()
