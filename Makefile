# Thin wrapper over the CMake presets; see README.md.
.PHONY: all deps run gui test test-asan test-tsan bench fuzz clean

EXAMPLE ?= examples/hiver-semaine.txt
OUT ?= out
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: run

deps:
	@scripts/install-deps.sh

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build-release
	@mkdir -p $(OUT)
	build/release/cli/tepidor-batch $(EXAMPLE) --log $(OUT)/tepidor.log --field-out $(OUT)/field.npy --png $(OUT)/map.png --size 1200x800
	@echo "Log: $(OUT)/tepidor.log  field: $(OUT)/field.npy  map: $(OUT)/map.png"

gui: build-release
	build/release/ui/tepidor --schedule $(EXAMPLE)

test: build-release
	ctest --preset release -j $(JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	build/bench/bench/tepidor_bench --benchmark_min_time=0.2

clean:
	rm -rf build $(OUT)

# The schedule reader under libFuzzer, for FUZZ_SECONDS (new cases found go to build/fuzz/corpus).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/corpus
	build/fuzz/tests/fuzz/schedule_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 build/fuzz/corpus tests/fuzz/corpus
