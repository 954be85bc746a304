# Entry points for people and CI. Every target installs missing Debian packages first.
#   make demo     build the libraries and the command only, and write the example report
#   make test     build everything and run every test (LibreOffice and browser ones: see below)
#   make asan     the test suite again under AddressSanitizer + UndefinedBehaviorSanitizer
#   make fuzz     the fuzz targets for a bounded time (clang + libFuzzer)
#   make bench    build and run the benchmarks
#   make interop  workbooks checked in LibreOffice (installs it)
#   make pdf      PDF output and check --html in real LibreOffice and Chromium (installs them)
#   make docs     the pictures of the report author's guide (docs/guide.md), made anew
#   make package  the Debian package $(BUILD)/tarpan_VERSION_ARCH.deb
#   make install  cmake --install into PREFIX (default /usr/local; DESTDIR is honoured)
#   make lint     the formatting check and clang-tidy
# WERROR=ON makes every compiler warning an error (CI sets it).
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
BUILD ?= build
FUZZ_SECONDS ?= 30
WERROR ?= OFF
PREFIX ?= /usr/local
CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARPAN_WERROR=$(WERROR)
# Labels of tests that need LibreOffice or Chromium, which make test does not install.
OPTIONAL_LABELS = interop|pdf|browser

.PHONY: deps configure build demo test asan fuzz bench interop pdf docs package install lint clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CONFIGURE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarpan_runtime
	@scripts/demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE '$(OPTIONAL_LABELS)'

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARPAN_SANITIZE=ON -DTARPAN_WERROR=$(WERROR) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE '$(OPTIONAL_LABELS)'

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARPAN_FUZZ=ON -DTARPAN_BENCH=OFF -DTARPAN_WERROR=$(WERROR) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

interop: build
	@scripts/install-deps --interop
	@cd $(BUILD) && ctest --output-on-failure -L interop

pdf: build
	@scripts/install-deps --pdf --browser
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L 'pdf|browser'

docs: build
	@scripts/install-deps --docs
	@/usr/bin/python3 docs/guide/make_guide.py $(BUILD)/bin/tarpan docs/guide/img
	@/usr/bin/python3 tests/docs/check_guide.py .

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

package: build
	@cmake --build $(BUILD) --target package

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

lint: configure
	@scripts/check-format
	@scripts/run-clang-tidy $(BUILD)

clean:
	rm -rf build build-asan build-fuzz
