# make demo     - set up, build the two programs, and show the tool at work
# make test     - set up, build, and run every test (again under ASan and UBSan),
#                 and build the Release programs
# make install  - the Release programs, their man pages and bash completions,
#                 installed below PREFIX (/usr/local), within DESTDIR if given
# make package  - the Debian package of them: build-release/vantrel_X.Y.Z_ARCH.deb
# make fuzz     - build the libFuzzer targets (clang, ASan, UBSan) in build-fuzz/
#                 and run each for FUZZ_SECONDS (60): executions and findings
# The tests' builds (build/, build-asan/) and make test's Release build turn
# every warning into an error; a plain cmake build does not, so another
# compiler or a newer one never fails on a warning.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
WERROR = -DVANTREL_WERROR=ON
# The build's own lines, without make's "Entering directory" around them.
MAKEFLAGS += --no-print-directory

FUZZ_SECONDS ?= 60

.PHONY: all deps configure build build-asan release install package demo test test-plain \
  test-asan test-release bench fuzz clean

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

# The two programs and their man pages as a user builds them, in
# build-release/, without the tests.
release: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF $(RELEASE_FLAGS) >/dev/null
	cmake --build build-release -j $(JOBS)

install: release
	DESTDIR="$(DESTDIR)" cmake --install build-release --prefix "$(PREFIX)" --strip

package: release
	cd build-release && cpack -G DEB

# Only what the demo runs: the tests are built by make test.
demo: configure
	cmake --build build -j $(JOBS) --target vantrel vantrel-board
	@scripts/demo

# Each step says one line when it goes well and shows its whole log when
# it does not (scripts/quietly, scripts/run-tests); deps first, in the open,
# as it may ask for a password.
test: deps test-plain test-asan test-release

test-plain:
	@scripts/quietly build/make.log "build (RelWithDebInfo)" $(MAKE) build
	@scripts/run-tests build $(JOBS)

test-asan:
	@scripts/quietly build-asan/make.log "build-asan (Debug, ASan and UBSan)" $(MAKE) build-asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 scripts/run-tests build-asan $(JOBS)

# Some warnings come only with -O3 (GCC 12's -Wrestrict): CI builds Release
# with warnings as errors, so that they fail here and not for a user.
test-release:
	@scripts/quietly build-release/make.log "build-release (Release, no warnings)" \
	  $(MAKE) release RELEASE_FLAGS=$(WERROR)

bench: build
	@bench/run

# Its own build and compiler: make build and make test never touch it.
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVANTREL_FUZZ=ON $(WERROR) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz build-fuzz

clean:
	rm -rf build build-asan build-release build-fuzz
