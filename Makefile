# flyover: `make run` flies, `make test` runs every test.
.PHONY: all setup setup-run build release run install deb test test-debug test-sanitize test-release test-threads \
  test-web-build test-arm bench soak fuzz golden web web-serve web-bench web-measure clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
ARGS ?=
PREFIX ?= /usr/local
CMAKE_COMMON = -G Ninja -DFLYOVER_WERROR=ON
# The test trees join each target's files into a few unity sources (a third
# less compiling); the sanitizer trees keep line tables only, which is all
# their reports use. The release tree is built file by file, as it ships.
CMAKE_TESTS = $(CMAKE_COMMON) -DCMAKE_UNITY_BUILD=ON
CMAKE_LINES_ONLY = -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only

# Plain `make` builds the release programs, needing only what building needs.
all: release

# What building and running need (make run, make install); with the test tools.
setup-run:
	@scripts/setup run

setup:
	@scripts/setup test

build/debug/build.ninja:
	cmake -S . -B build/debug $(CMAKE_TESTS) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc

build/sanitize/build.ninja:
	cmake -S . -B build/sanitize $(CMAKE_TESTS) $(CMAKE_LINES_ONLY) -DCMAKE_BUILD_TYPE=Debug -DFLYOVER_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DFLYOVER_TESTS=OFF

build/tsan/build.ninja:
	cmake -S . -B build/tsan $(CMAKE_TESTS) $(CMAKE_LINES_ONLY) -DCMAKE_BUILD_TYPE=Debug -DFLYOVER_TSAN=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build: setup build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)

release: setup-run build/release/build.ninja
	cmake --build build/release -j $(JOBS)

run: release
	build/release/host/flyover $(ARGS)

# The programs, manual pages, desktop entry, icons and metainfo under PREFIX
# (DESTDIR=... stages them elsewhere).
install: release
	cmake --install build/release --prefix $(PREFIX)

# The Debian package of the release build: build/release/deb/flyover_VERSION_ARCH.deb.
deb: release
	@scripts/setup deb
	cd build/release && cpack

# Every test built by g++ and by clang under ASan and UBSan (the page's
# tests, in the g++ pass, need the web build first); the end-to-end tests
# again on the release programs that `make run` starts; the tests of what
# runs on several threads under ThreadSanitizer; and the ARM pass under
# qemu-user (the renderer's tests, the whole program cross-built: the golden
# flight, the map tool against the release one), where the cross tools are.
test: setup test-web-build test-debug test-sanitize test-release test-threads
	FLYOVER_NATIVE_MAPS_TOOL=build/release/tools/flyover-maps JOBS=$(JOBS) scripts/test-arm --if-present

test-web-build:
	@if command -v emcc >/dev/null 2>&1; then $(MAKE) --no-print-directory web; \
	else echo "test: no emcc here, so no web build: the browser tests skip"; fi

test-debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)

# The soak flies 50,000 frames here (the whole pitch excursion), 100,000 in the debug build.
test-sanitize: build/sanitize/build.ninja
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  FLYOVER_SOAK_FRAMES=50000 ctest --output-on-failure -j $(JOBS)

# The debug build's end-to-end test programs, run on the release programs;
# the package tests on the release build's package.
test-release: build/release/build.ninja build/debug/build.ninja
	cmake --build build/release -j $(JOBS) --target flyover flyover-maps
	cmake --build build/debug -j $(JOBS) --target flyover_e2e_tests package_test
	cd build/debug && FLYOVER_BINARY=$(CURDIR)/build/release/host/flyover \
	  FLYOVER_MAPS_TOOL=$(CURDIR)/build/release/tools/flyover-maps FLYOVER_PACKAGE_BUILD_DIR=$(CURDIR)/build/release \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) -L 'e2e|package'

test-threads: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target flyover_thread_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) -L threads

# The ARM pass under qemu-user: the renderer's tests for 64-bit ARM (the NEON
# walk), and the whole program cross-built (build/arm64): the golden flight's
# trace and the map tool's files and messages as on x86. Installs the cross
# compiler, qemu-user and the arm64 libraries first.
test-arm: setup-run build/release/build.ninja
	@scripts/setup arm
	cmake --build build/release -j $(JOBS) --target flyover-maps
	FLYOVER_NATIVE_MAPS_TOOL=build/release/tools/flyover-maps JOBS=$(JOBS) scripts/test-arm

bench: setup release
	cmake -S . -B build/release -DFLYOVER_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)
	build/release/bench/flyover-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The full soak: a million frames (`make test` flies 100,000).
soak: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS) --target soak_tests
	cd build/debug && FLYOVER_SOAK_FRAMES=1000000 ctest --output-on-failure -L soak --timeout 3600

# Every fuzzer at once for FUZZ_SECONDS (clang, libFuzzer); crashes land in build/fuzz/fuzz/artifacts.
fuzz: setup
	test -f build/fuzz/build.ninja || cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFLYOVER_FUZZ=ON -DFLYOVER_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build build/fuzz -j $(JOBS)
	fuzz/run build/fuzz/fuzz $(FUZZ_SECONDS)

# Writes tests/golden/flight.trace again from the debug build's flyover: only
# after a deliberate change to what flyover draws or how it flies.
golden: build
	tmp=$$(mktemp -d) && cd $$tmp && $(CURDIR)/build/debug/host/flyover --headless \
	  --keys $(CURDIR)/tests/golden/flight.keys --trace $(CURDIR)/tests/golden/flight.trace; \
	  status=$$?; rm -rf $$tmp; exit $$status

# The page: WebAssembly by emscripten (its optimizer finds Debian's acorn
# through NODE_PATH), static files in build/web/site.
WEB_PORT ?= 8000
web: setup
	test -f build/web/build.ninja || NODE_PATH=/usr/share/nodejs emcmake cmake -S web -B build/web -G Ninja
	NODE_PATH=/usr/share/nodejs cmake --build build/web -j $(JOBS)

web-serve: web
	@echo "flyover: http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web/site

# The renderer's walks (plain and wide) and the terrain generator, in
# WebAssembly with SIMD (node) and natively with the release build's options.
web-bench: web
	NODE_PATH=/usr/share/nodejs cmake --build build/web --target render-timing
	@echo "WebAssembly (node):" && node build/web/render-timing.js
	$(CXX) -std=c++20 -O3 -DNDEBUG -I. -o build/web/render-timing-native web/bench/render_timing.cpp \
	  program/render/render.cpp program/render_wide/wide.cpp terrain/terrain.cpp terrain/relief.cpp terrain/noise.cpp terrain/paint.cpp
	@echo "native:" && build/web/render-timing-native

# The page's sizes, time to the first frame, virtual-clock frames a second
# against the native release build's, and idle CPU share in headless
# Chromium; and docs/web.png, the README's picture of the page.
web-measure: web release
	node tests/web/measure.mjs build/web/site docs/web.png build/release/host/flyover

clean:
	rm -rf build
