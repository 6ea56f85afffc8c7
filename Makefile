# Vexa Debugger. `make run` opens the debugger on the bundled demo (or `make run PROGRAM=x.exe`);
# `make test` runs every tier.
# bash: the bench target reads each benchmark's own status through a pipe (PIPESTATUS).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ROOT := $(CURDIR)
PROGRAM ?=
# The builds print what needs reading: compiler errors and warnings, no progress lines and no
# "Entering directory" lines. `make ... PROGRESS=ON` brings the progress back.
PROGRESS ?= OFF
CONFIGURE = -DCMAKE_RULE_MESSAGES=$(PROGRESS) -DCMAKE_TARGET_MESSAGES=$(PROGRESS) >/dev/null
QUIET = -- --no-print-directory

.PHONY: all setup build build-native build-win32 build-fuzz build-bench run test test-unit \
        test-wine test-e2e test-fuzz bench fuzz clean

all: build

setup:
	@tools/setup.sh

build-native: setup
	@cmake --preset native $(CONFIGURE)
	@cmake --build build/native -j$(JOBS) $(QUIET)

build-win32: setup
	@cmake --preset win32 $(CONFIGURE)
	@cmake --build build/win32 -j$(JOBS) $(QUIET)

build-fuzz: setup
	@cmake --preset fuzz $(CONFIGURE)
	@cmake --build build/fuzz -j$(JOBS) $(QUIET)

build-bench: setup
	@cmake --preset bench $(CONFIGURE)
	@cmake --build build/bench -j$(JOBS) $(QUIET)

build: build-native build-win32

# Only what the run needs: qk.exe, the driver and the demo. PROGRAM reaches the script from the
# environment (make exports its command-line variables), never pasted into the recipe: a path
# with blanks, quotes or dollars arrives as one argument, unchanged.
run: setup
	@echo "building qk.exe and the demo in build/win32 (JOBS=$(JOBS))"
	@cmake --preset win32 $(CONFIGURE)
	@cmake --build build/win32 -j$(JOBS) --target qk qkdrive demo $(QUIET)
	@tools/run-demo.sh "$$PROGRAM"

test-unit: build-native build-win32
	@ctest --test-dir build/native -L unit -j$(JOBS) --output-on-failure

test-wine: build-win32
	@tools/with-display.sh ctest --test-dir build/win32 -L wine -j$(JOBS) --output-on-failure

test-e2e: build-win32
	@tools/with-display.sh ctest --test-dir build/win32 -L e2e -j$(JOBS) --output-on-failure

test-fuzz: build-fuzz
	@ctest --test-dir build/fuzz -L fuzz -j$(JOBS) --output-on-failure

# Every tier; each reports on its own so a failure in one still shows the others.
test: build-native build-win32 build-fuzz
	@status=0; \
	 echo "== unit ==";  ctest --test-dir build/native -L unit -j$(JOBS) --output-on-failure || status=1; \
	 echo "== wine and e2e =="; tools/with-display.sh ctest --test-dir build/win32 -L 'wine|e2e' -j$(JOBS) --output-on-failure || status=1; \
	 echo "== fuzz ==";  ctest --test-dir build/fuzz -L fuzz -j$(JOBS) --output-on-failure || status=1; \
	 exit $$status

# Native benchmarks, then the Win32 ones under Wine (they need the debug API). Every goal line
# ("goal ...: figure vs peer, ratio, held or MISSED") is gathered at the end, with the benchmarks
# that failed to measure; a failed one makes the whole target fail.
bench: build-bench build-win32
	@out=build/bench-output.txt; : > $$out; status=0; \
	 for b in $$(find build/bench -name '*_bench' -type f -perm -u+x | sort); do \
	   echo "== $$b" | tee -a $$out; "$$b" 2>&1 | tee -a $$out; \
	   [ $${PIPESTATUS[0]} -eq 0 ] || { status=1; echo "benchmark failed: $$b" >> $$out; }; done; \
	 for b in build/win32/bin/*_bench.exe; do [ -f "$$b" ] || continue; \
	   echo "== $$b" | tee -a $$out; tools/with-display.sh tools/wine-run.sh "$$b" 2>&1 | tee -a $$out; \
	   [ $${PIPESTATUS[0]} -eq 0 ] || { status=1; echo "benchmark failed: $$b" >> $$out; }; done; \
	 echo "== goals"; grep -E '^(goal |FAILED: |benchmark failed: )' $$out; exit $$status

fuzz: build-fuzz
	@for f in $$(find build/fuzz -name '*_fuzz' -type f -perm -u+x); do \
	   mkdir -p build/fuzz/corpus/$$(basename $$f); $$f -max_total_time=$${FUZZ_SECONDS:-300} build/fuzz/corpus/$$(basename $$f); done

clean:
	rm -rf build/native build/win32 build/fuzz build/bench
