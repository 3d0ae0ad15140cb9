# make demo     - set up, build the two programs, and show the tool at work
# make test     - set up, build, and run every test (again under ASan and UBSan),
#                 and build the Release programs
# The tests' builds (build/, build-asan/) and make test's Release build turn
# every warning into an error; a plain cmake build does not, so another
# compiler or a newer one never fails on a warning.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR = -DVANTREL_WERROR=ON
# The build's own lines, without make's "Entering directory" around them.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build build-asan release demo test test-plain test-asan test-release \
  bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) >/dev/null

build: configure
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON $(WERROR) >/dev/null
	cmake --build build-asan -j $(JOBS)

# The two programs as a user builds them, in build-release/.
release: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(RELEASE_FLAGS) >/dev/null
	cmake --build build-release -j $(JOBS) --target vantrel vantrel-board

# Only what the demo runs: the tests are built by make test.
demo: configure
	cmake --build build -j $(JOBS) --target vantrel vantrel-board
	@scripts/demo

test: test-plain test-asan test-release

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS) </dev/null

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) </dev/null

# Some warnings come only with -O3 (GCC 12's -Wrestrict): CI builds Release
# with warnings as errors, so that they fail here and not for a user.
test-release:
	@$(MAKE) release RELEASE_FLAGS=$(WERROR)

bench: build
	@bench/run

clean:
	rm -rf build build-asan build-release
