#!/usr/bin/env bash
# Installs what the build and the test targets need, from Debian packages.
# Idempotent: a package already present is not fetched again. Needs root.
set -euo pipefail

need_native=(cmake g++ make googletest libgtest-dev libbenchmark-dev
             g++-multilib qemu-user qemu-user-static binfmt-support
             g++-mingw-w64-i686-posix binutils-mingw-w64-i686
             libsndfile1-dev gnuplot-nox fontconfig fonts-dejavu-core zip valgrind file python3
             clang libclang-rt-14-dev
             emscripten node-acorn chromium)
need_i386=(wine wine32:i386)

missing=()
for p in "${need_native[@]}" "${need_i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages (${missing[*]}) and not root: run 'sudo $0'" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: packages present"

# The playground's browser test drives Debian's chromium with playwright-core
# from npm, at the version web/package-lock.json pins, into web/node_modules.
# Node.js and npm come with the machine (Debian 12's nodejs is older than
# the playground needs); without them, nothing is installed here.
if command -v npm >/dev/null; then
  pinned=$(sed -n 's/^ *"playwright-core": "\([0-9.]*\)".*/\1/p' web/package.json)
  have=
  if [ -f web/node_modules/playwright-core/package.json ]; then
    have=$(sed -n 's/^ *"version": "\([0-9.]*\)".*/\1/p' web/node_modules/playwright-core/package.json | head -1)
  fi
  if [ "$have" != "$pinned" ]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
  echo "setup: playwright-core $pinned present"
fi
