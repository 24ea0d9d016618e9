#!/usr/bin/env bash
# The same bytes from the same sources, wherever and whenever they are built.
#
#   check_reproducible.sh WORK_DIR
#
# 1. Copies the source tree (the files git knows of, as they are in the work
#    tree) to WORK_DIR, a folder of another name and depth, builds one voltage
#    and one value deliverable there with the Windows toolchain, and compares
#    them byte for byte with dist/ of this tree. Build time, build paths and
#    archive dates would all show here.
#    The same for two of the playground's WebAssembly programs.
# 2. Builds the release zip twice, the second time with every input file given
#    a new time and the umask changed, and compares the two zips.
# Run from the top of the tree after `make package`'s inputs are built.
set -uo pipefail
work=$(realpath -m "${1:?usage: check_reproducible.sh WORK_DIR}")
targets=(ostrel_binary_v ostrel_binary_i)
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

rm -rf "$work" && mkdir -p "$work/source copy" || exit 1
copy="$work/source copy"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -xf - -C "$copy" || exit 1
else
  tar --exclude=./build --exclude=./dist --exclude='./*.zip' -cf - . | tar -xf - -C "$copy" || exit 1
fi

# rebuild NAME TOOLCHAIN BUILD-TARGET-FORMAT FILE-FORMAT: configures the copy
# with the toolchain into out-NAME, builds each of targets (the format's %s
# is the target's name), and compares each file (FILE-FORMAT, a path from
# the top of the tree) with this tree's.
rebuild() {
  local name=$1 toolchain=$2 build_format=$3 file_format=$4 t file
  local build_targets=()
  for t in "${targets[@]}"; do build_targets+=("$(printf "$build_format" "$t")"); done
  echo "== a second build of the $name files of ${targets[*]} in $copy"
  if ! cmake -S "$copy" -B "$copy/out-$name" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/$toolchain" \
         -DCMAKE_BUILD_TYPE=Release -DSEM_BUILD_TESTS=OFF -DSEM_BUILD_TOOLS=OFF \
         >"$work/configure-$name.log" 2>&1; then
    cat "$work/configure-$name.log"
    exit 1
  fi
  cmake --build "$copy/out-$name" -j "$(nproc)" --target "${build_targets[@]}" \
    >"$work/build-$name.log" 2>&1 || { cat "$work/build-$name.log"; exit 1; }
  for t in "${targets[@]}"; do
    file=$(printf "$file_format" "$t")
    if cmp -s "$file" "$copy/$file"; then
      echo "ok   $file is the same file when built elsewhere"
    else
      fail "$file differs from the same sources built in $copy:"
      cmp -l "$file" "$copy/$file" | head -5
    fi
  done
}

rebuild windows toolchain-mingw-i686.cmake '%s_dist' 'dist/%s.sem'
# The playground's programs, as the zip carries them.
rebuild web toolchain-web.cmake 'web_%s' 'build/web/wasm/%s.wasm'

echo "== the release zip built twice"
zip=$(make -s --no-print-directory package-name)
make -s --no-print-directory package >/dev/null || exit 1
cp "$zip" "$work/first.zip"
inputs=(dist/*.sem docs/*.txt build/win32/tools/semhost/semhost.exe build/web/wasm/*)
touch -d '2001-02-03 04:05:06' "${inputs[@]}"
(umask 077 && make -s --no-print-directory package >/dev/null) || exit 1
if cmp -s "$zip" "$work/first.zip"; then
  echo "ok   $zip is the same file after its inputs got new times and modes"
else
  fail "$zip differs between two builds of the same files"
fi
python3 - "$zip" <<'EOF' || failed=1
# Every file of the zip is listed in its SHA256SUMS with the right hash.
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
root = z.namelist()[0]
sums = dict(reversed(line.split("  ", 1)) for line in z.read(root + "SHA256SUMS").decode().splitlines())
files = {n[len(root):] for n in z.namelist() if not n.endswith("/")} - {"SHA256SUMS"}
wrong = [f for f in sorted(files) if sums.get(f) != hashlib.sha256(z.read(root + f)).hexdigest()]
if wrong or set(sums) != files:
    print("FAIL SHA256SUMS does not match the zip:", wrong or sorted(set(sums) ^ files))
    sys.exit(1)
print(f"ok   SHA256SUMS lists the {len(files)} files of the zip with their hashes")
EOF
exit $failed
