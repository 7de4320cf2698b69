# Thin wrapper over the CMake presets; see README.md.
SHELL := /bin/bash
.PHONY: all deps configure-release build-release build-batch run docs gui test test-asan test-tsan bench fuzz clean study validate

EXAMPLE ?= examples/hiver-semaine.txt
OUT ?= out
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Debian's interpreter, the one with Debian's NumPy, Dask and matplotlib, for which the module is built.
STUDY_PYTHON ?= /usr/bin/python3
STUDY ?= examples/etude-sols.toml

all: run

deps:
	@scripts/install-deps.sh

configure-release: deps
	@cmake --preset release >/dev/null

# Everything: the batch tool, the window, the Python module and every test.
build-release: configure-release
	@cmake --build --preset release -j $(JOBS)

# Only what `make run` runs: the batch tool and the libraries it links.
build-batch: configure-release
	@cmake --build --preset release -j $(JOBS) --target tepidor-batch

# The periodic state is what the example's floor heat converges to; "Convergé" stops short of it.
run: build-batch
	@mkdir -p $(OUT)
	@echo "Periodic state of $(EXAMPLE) (tepidor-batch --periodic):"
	build/release/cli/tepidor-batch $(EXAMPLE) --periodic --log $(OUT)/tepidor.log --field-out $(OUT)/field.npy --png $(OUT)/map.png --size 1200x800 \
		--records-csv $(OUT)/records.csv --cycles-csv $(OUT)/cycles.csv --figure $(OUT)/figure.png --report $(OUT)/report.html
	@echo "Log: $(OUT)/tepidor.log  field: $(OUT)/field.npy  map: $(OUT)/map.png"
	@echo "Tables: $(OUT)/records.csv $(OUT)/cycles.csv  figure: $(OUT)/figure.png  report: $(OUT)/report.html"

# The pictures of docs/files.md: the figure of the periodic state, and the convergence history
# of a run to "Convergé".
docs: run
	@mkdir -p docs $(OUT)/convergence
	build/release/cli/tepidor-batch $(EXAMPLE) --quiet --log $(OUT)/convergence/tepidor.log --report $(OUT)/convergence/report.html >/dev/null
	@awk '/<figure id="cycles-chart">/{on=1;next} on&&/<\/figure>/{exit} on' $(OUT)/convergence/report.html > docs/convergence.svg
	cp $(OUT)/figure.png docs/figure.png

# The example study on every core of this machine, its table and its plot.
study: build-release
	@mkdir -p $(OUT)/study
	build/release/python/tepidor-study $(STUDY) --out $(OUT)/study/results.csv --fields $(OUT)/study/fields
	PYTHONPATH=build/release/python $(STUDY_PYTHON) -m tepidor.plot $(OUT)/study/results.csv $(OUT)/study/floor-heat.png
	@echo "Table: $(OUT)/study/results.csv  fields: $(OUT)/study/fields  plot: $(OUT)/study/floor-heat.png"
	@echo "A bare floor and an insulated one over the synthetic year (periodic state, daily series):"
	@set -e; for floor in nu isole; do \
		build/release/cli/tepidor-batch --params examples/annee-plancher-$$floor.toml --periodic --quiet \
			--log $(OUT)/study/plancher-$$floor.log --netcdf $(OUT)/study/plancher-$$floor.nc --every 24 & \
	done; for job in $$(jobs -p); do wait $$job; done
	PYTHONPATH=build/release/python $(STUDY_PYTHON) -m tepidor.plot --monthly $(OUT)/study/plancher-nu.nc \
		$(OUT)/study/plancher-isole.nc $(OUT)/study/plancher-mois.png
	@echo "Monthly floor heat: $(OUT)/study/plancher-mois.png"

# Both schemes on the textbook cases and the example under refinement: docs/validation.md and
# its plots (VALIDATE_FLAGS=--quick leaves out the original scheme's finest grid).
validate: configure-release
	@cmake --build --preset release -j $(JOBS) --target tepidor_validate
	@mkdir -p $(OUT)/validation
	build/release/validate/tepidor_validate $(OUT)/validation/validation.json $(VALIDATE_FLAGS)
	$(STUDY_PYTHON) validate/validation.py $(OUT)/validation/validation.json docs

gui: build-release
	build/release/ui/tepidor --schedule $(EXAMPLE)

# One line a test: CTest's "Start" lines go (a failure still prints its output).
test: build-release
	@set -o pipefail; ctest --preset release -j $(JOBS) | grep -v -E '^ +Start +[0-9]+: '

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

# Every fuzz target under libFuzzer, FUZZ_SECONDS shared between them (new cases found go to
# build/fuzz/corpus/TARGET). A target is added with one word in FUZZ_TARGETS; its seeds are
# FUZZ_SEEDS_TARGET when set.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= schedule_fuzz model_fuzz study_fuzz arguments_fuzz
FUZZ_SEEDS_schedule_fuzz ?= tests/fuzz/corpus
FUZZ_SEEDS_model_fuzz ?= tests/fuzz/corpus
FUZZ_SEEDS_study_fuzz ?= tests/fuzz/study-corpus
FUZZ_SEEDS_arguments_fuzz ?= tests/fuzz/arguments-corpus
FUZZ_EACH = $(shell s=$$(( $(FUZZ_SECONDS) / $(words $(FUZZ_TARGETS)) )); [ $$s -gt 0 ] && echo $$s || echo 1)
define FUZZ_RUN
	@mkdir -p build/fuzz/corpus/$(1)
	build/fuzz/tests/fuzz/$(1) -max_total_time=$(FUZZ_EACH) -max_len=4096 -print_final_stats=1 build/fuzz/corpus/$(1) $(FUZZ_SEEDS_$(1))

endef
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	$(foreach t,$(FUZZ_TARGETS),$(call FUZZ_RUN,$(t)))
