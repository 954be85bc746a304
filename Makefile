# Entry points for people and CI. Every target installs missing Debian packages first.
#   make demo   build and write the example report
#   make test   build and run every test
#   make asan   the test suite again under AddressSanitizer + UndefinedBehaviorSanitizer
#   make fuzz   the fuzz targets for a bounded time (clang + libFuzzer)
#   make bench  build and run the benchmarks
#   make docs   the pictures of the report author's guide (docs/guide.md), made anew
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 30

.PHONY: deps build demo test asan fuzz bench interop docs clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE interop

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARPAN_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE interop

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARPAN_FUZZ=ON -DTARPAN_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

interop: build
	@scripts/install-deps --interop
	@cd $(BUILD) && ctest --output-on-failure -L interop

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

docs: build
	@scripts/install-deps --docs
	@/usr/bin/python3 docs/guide/make_guide.py $(BUILD)/bin/tarpan docs/guide/img
	@/usr/bin/python3 tests/docs/check_guide.py .

clean:
	rm -rf build build-asan build-fuzz
