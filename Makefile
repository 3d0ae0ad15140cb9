# make demo  - set up, build, and show the tool at work
# make test  - set up, build, and run every test (again under ASan and UBSan)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build build-asan demo test test-plain test-asan bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

demo: build
	@scripts/demo

test: test-plain test-asan

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS) </dev/null

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) </dev/null

bench: build
	@bench/run

clean:
	rm -rf build build-asan
