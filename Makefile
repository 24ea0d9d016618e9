# Entry points for people: `make demo` and `make test`. Everything else is
# CMake presets (CMakePresets.json) underneath.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all setup native sanitize linux-i386 test test-native test-sanitize test-i386 demo clean
.PHONY: win32 dist test-win32 wine-prefix playground playground-serve test-playground

all: native

setup:
	@bash tools/setup-machine.sh

# configure + build one preset
build/%/CMakeCache.txt:
	cmake --preset $* >/dev/null

native: setup build/native/CMakeCache.txt
	cmake --build --preset native -j $(JOBS)

sanitize: setup build/sanitize/CMakeCache.txt
	cmake --build --preset sanitize -j $(JOBS)

linux-i386: setup build/linux-i386/CMakeCache.txt
	cmake --build --preset linux-i386 -j $(JOBS)

test-native: native
	ctest --preset native -j $(JOBS)

test-sanitize: sanitize
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j $(JOBS)

test-i386: linux-i386
	ctest --preset linux-i386 -j $(JOBS)

# The Windows deliverables in dist/ (cross build); `make dist` says the same.
win32: setup build/win32/CMakeCache.txt
	cmake --build --preset win32 -j $(JOBS)

dist: win32

# The files as files, then, in one launch of 32-bit Wine: the whole test
# program (deliverables from dist/, the example plug-ins from the build's fixtures),
# semhost.exe on the deliverables, and semhost.exe validate over all nine.
WIN32_DIR := $(CURDIR)/build/win32
winpath = Z:$(subst /,\,$(CURDIR)/$(1))
test-win32: win32 wine-prefix
	bash tests/check_pe.sh --deliverables dist --deliverables build/win32/plugins build/win32/fixtures
	bash tests/check_no_x87.sh i686-w64-mingw32-objdump build/win32/framework \
	  build/win32/formula build/win32/modules
	bash tools/wine-env.sh run cmd /c '$(call winpath,tests/win32_tests.bat)' \
	  '$(call winpath,build/win32/tests/sem_tests.exe)' \
	  '$(call winpath,build/win32/tools/semhost/semhost.exe)' \
	  '$(call winpath,dist)' '$(call winpath,build/win32/fixtures)'

# Wine set up and the prefix made; waits for a session being started in the
# background (make test) and runs in it.
wine-prefix: setup
	bash tools/wine-env.sh setup

# make test: the stages below in this order, each a target of its own, with a
# Wine session started in the background first and ended on every way out;
# tools/test-stages.sh prints the time of each stage at the end. The prefix
# and the session are made while the first stages build and run; the Windows
# run, mostly one emulated process, then runs beside (&) the single-threaded
# stages up to `wait`.
TEST_STAGES := test-native test-sanitize test-i386 win32 test-win32& test-validate \
  test-validate-sanitize test-valgrind test-fuzz wait test-reproducible test-playground
test: setup
	@bash tools/test-stages.sh $(foreach s,$(TEST_STAGES),'$(s)')

demo:
	@bash tools/demo.sh

clean:
	rm -rf build dist

# ---- semhost validate and memory checks, part of `make test`
# The nine deliverables of a build by name (the plug-in folder holds them
# alone; test fixtures are built into the build's fixtures/ folder).
SEM_MODULES := b f i v v_8 v_dn gb gf gi
sem_plugins = $(foreach m,$(SEM_MODULES),build/$(1)/plugins/ostrel_binary_$(m).sem)
SAN_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# The validator counts allocations with malloc and operator new of its own,
# which call glibc's underneath: valgrind must leave those in place
# (nouserintercepts) and still sees, and checks, every block through glibc.
VALGRIND := valgrind -q --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --soname-synonyms=somalloc=nouserintercepts

.PHONY: test-validate test-validate-sanitize test-valgrind

# Every check over the nine plug-ins with the default seed, then with one
# random seed (printed first, so that a failure can be replayed).
test-validate: native
	build/native/tools/semhost/semhost validate $(call sem_plugins,native)
	build/native/tools/semhost/semhost validate $(call sem_plugins,native) --seed random

test-validate-sanitize: sanitize
	$(SAN_ENV) build/sanitize/tools/semhost/semhost validate $(call sem_plugins,sanitize)
	$(SAN_ENV) build/sanitize/tools/semhost/semhost validate $(call sem_plugins,sanitize) --seed random

# The native test program and the validator under memcheck: no error, no leak.
test-valgrind: native
	$(VALGRIND) build/native/tests/sem_tests
	$(VALGRIND) build/native/tools/semhost/semhost validate --in-process $(call sem_plugins,native)


# ---- hostile audio files through semhost render, under the sanitizers (not
# part of `make test`, whose semhost_hostile_files test runs 300 of them with
# seed 1): HOSTILE_FILES mutated WAV, AIFF, CAF and W64 files from
# HOSTILE_SEED, a third each started in the default mode, with exceptions
# unmasked and in flush-to-zero with rounding toward zero.
HOSTILE_FILES ?= 3000
HOSTILE_SEED ?= 1

.PHONY: hostile-files

hostile-files: sanitize
	$(SAN_ENV) python3 tests/tools/hostile_audio.py --semhost build/sanitize/tools/semhost/semhost \
	  --plugin build/sanitize/plugins/ostrel_binary_v.sem --files $(HOSTILE_FILES) \
	  --seed $(HOSTILE_SEED) --shim build/sanitize/tests/libfloat_mode_shim.so


# ---- fuzzing, part of `make test` as a bounded smoke
# The libFuzzer target over the nine plug-ins, built with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer (preset fuzz, build/fuzz).
# `make fuzz` fuzzes for FUZZ_SECONDS from the committed seeds and the corpus
# earlier runs grew in build/fuzz/corpus; `make test-fuzz` runs a short fixed
# stretch from the seeds alone, then shows the target catching each of the
# deliberately broken voltage modules (tests/fuzz/catches.sh). Crash inputs
# land in build/fuzz/artifacts/; replay one with `build/fuzz/tests/fuzz/sem_fuzz FILE`.
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_RUNS ?= 40000
FUZZ_BIN := build/fuzz/tests/fuzz/sem_fuzz
FUZZ_FLAGS := -timeout=30 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/

.PHONY: fuzz-build fuzz test-fuzz

fuzz-build: setup build/fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	@mkdir -p build/fuzz/corpus build/fuzz/artifacts
	$(FUZZ_BIN) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus tests/fuzz/corpus

test-fuzz: fuzz-build
	@rm -rf build/fuzz/smoke && mkdir -p build/fuzz/smoke build/fuzz/artifacts
	$(FUZZ_BIN) $(FUZZ_FLAGS) -seed=1 -runs=$(FUZZ_SMOKE_RUNS) -max_total_time=60 \
	  build/fuzz/smoke tests/fuzz/corpus
	bash tests/fuzz/catches.sh $(FUZZ_BIN) build/fuzz/plugins build/fuzz/fixtures tests/fuzz/corpus


# ---- release archive: the nine Windows plug-ins, the user guide, semhost.exe
# with its guide in tools/, the playground in playground/, and SHA256SUMS of
# them all. The same commit gives
# the same zip: tools/package.py fixes times (the commit's date), modes and
# order, and the files themselves carry no build time or path.
PACKAGE := ostrel-binary-1.0.0-win32
DELIVERABLES := $(foreach m,$(SEM_MODULES),dist/ostrel_binary_$(m).sem)
WIN32_STRIP := i686-w64-mingw32-strip
.PHONY: package
# The playground's files as they are in build/web/, but the test screenshots.
PLAYGROUND_FILES = $(shell cd build/web && find . -path ./screenshots -prune -o -type f -print | sed 's|^\./||' | sort)
package: win32 playground
	@mkdir -p build/package
	SOURCE_DATE_EPOCH=0 $(WIN32_STRIP) --strip-all -o build/package/semhost.exe \
	  build/win32/tools/semhost/semhost.exe
	python3 tools/package.py --out $(PACKAGE).zip --root $(PACKAGE) \
	  --time $$(git log -1 --format=%ct 2>/dev/null || echo $${SOURCE_DATE_EPOCH:-0}) \
	  $(foreach f,$(DELIVERABLES),$(notdir $(f))=$(f)) \
	  USER-GUIDE.txt=docs/user-guide.txt \
	  tools/semhost.exe=build/package/semhost.exe tools/README.txt=docs/semhost-windows.txt \
	  $(foreach f,$(PLAYGROUND_FILES),playground/$(f)=build/web/$(f))
	@echo "built $(PACKAGE).zip, sha256 $$(sha256sum $(PACKAGE).zip | cut -d' ' -f1)"
	@python3 -m zipfile -l $(PACKAGE).zip

.PHONY: package-name test-reproducible
package-name:
	@echo $(PACKAGE).zip

# Two builds of the same sources give the same DLLs and the same zip: one
# voltage and one value deliverable (and their playground programs) built
# again in another folder, the zip
# built again from inputs with new times. A stage of `make test`.
test-reproducible: win32 playground
	bash tests/check_reproducible.sh build/repro

# ---- the voltage arithmetic proved by exhaustion (not part of `make test`)
# volts_verify drives every 32-bit word through the input step and every
# variant's output step of each path that runs here, with the caller in the
# default mode and in ftz+daz+toward-zero, against the scalar model, on every
# core. `make test` runs a strided slice of the same sweep on every target
# (tests/voltage/VoltsSweepTest.cpp). VERIFY_ARGS adds to the run, e.g.
#   make verify VERIFY_ARGS="--stride 4099"
VERIFY_ARGS ?=

.PHONY: verify

verify: native
	build/native/tools/verify/volts_verify $(VERIFY_ARGS)

# ---- benchmarks (not part of `make test`: timings are not tests)
# `make bench` builds build/bench (Release, benchmarks only), runs volts_bench
# with BENCH_REPS repetitions of every benchmark in random order, and prints
# bench/ratio_table.py's table from the fastest repetition of each, with the
# targets met or missed. This machine's speed moves in phases: the fastest
# repetition is the time with the least taken from it. BENCH_ARGS adds to the
# run, e.g.
#   make bench BENCH_ARGS=--benchmark_filter=volts/plain/
BENCH_DIR := build/bench
BENCH_MIN_TIME ?= 0.02
BENCH_REPS ?= 7
BENCH_ARGS ?=

.PHONY: bench bench-build

bench-build: setup
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DSEM_BUILD_BENCH=ON \
	  -DSEM_BUILD_TESTS=OFF -DSEM_BUILD_TOOLS=OFF >/dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS) --target volts_bench

bench: bench-build
	$(BENCH_DIR)/bench/volts_bench --benchmark_out=$(BENCH_DIR)/results.json \
	  --benchmark_out_format=json --benchmark_repetitions=$(BENCH_REPS) \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_ARGS) >/dev/null
	python3 bench/ratio_table.py $(BENCH_DIR)/results.json --stat min


# ---- the playground: the nine modules in WebAssembly (preset wasm, build/wasm)
# with the page, its audio worklet and the command-line runner, in build/web/.
# `make playground-serve` serves that folder on this machine and prints the
# address; PLAYGROUND_PORT picks the port.
PLAYGROUND_PORT ?= 8230
playground: setup build/wasm/CMakeCache.txt
	cmake --build --preset wasm -j $(JOBS)
	@echo "playground built in build/web/; make playground-serve shows it"

playground-serve: playground
	node build/web/serve.mjs --port $(PLAYGROUND_PORT)

# What the WebAssembly build says where it differs from the native semhost
# (no plots, its runner's help); the runner's renders, tables and evals
# against the native semhost's, bit for bit, over a grid of modules, formulas,
# inputs, blocks and Caps; the server against hostile requests; the audio
# worklet's process routine, which allocates nothing; then the page in
# headless chromium (screenshots in
# build/web/screenshots/).
test-playground: native playground
	bash tests/tools/semhost_web_test.sh build/web/semhost-web.mjs
	node web/tests/runner-vs-native.mjs
	node web/tests/server.mjs
	node web/tests/worklet.mjs
	node web/tests/browser.mjs
