# flyover: `make run` flies, `make test` runs every test.
.PHONY: all setup setup-run build release run install test test-debug test-sanitize test-web-build test-arm bench fuzz \
  web web-serve web-bench web-measure clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
ARGS ?=
PREFIX ?= /usr/local
CMAKE_COMMON = -G Ninja -DFLYOVER_WERROR=ON

all: build

# What building and running need (make run, make install); with the test tools.
setup-run:
	@scripts/setup run

setup:
	@scripts/setup test

build/debug/build.ninja:
	cmake -S . -B build/debug $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc

build/sanitize/build.ninja:
	cmake -S . -B build/sanitize $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DFLYOVER_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DFLYOVER_TESTS=OFF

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

# Every test twice: built by g++, and by clang under ASan and UBSan; the
# page's tests (in the g++ pass) need the web build first; and the renderer's
# tests built for ARM under qemu-user, where the cross tools are.
test: setup test-web-build test-debug test-sanitize
	scripts/test-arm --if-present

test-web-build:
	@if command -v emcc >/dev/null 2>&1; then $(MAKE) --no-print-directory web; \
	else echo "test: no emcc here, so no web build: the browser tests skip"; fi

test-debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)

test-sanitize: build/sanitize/build.ninja
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The renderer's tests for 64-bit ARM (the NEON walk) under qemu-user; installs
# the cross compiler and qemu-user first.
test-arm:
	@scripts/setup arm
	scripts/test-arm

bench: setup release
	cmake -S . -B build/release -DFLYOVER_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)
	build/release/bench/flyover-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# Every fuzzer at once for FUZZ_SECONDS (clang, libFuzzer); crashes land in build/fuzz/fuzz/artifacts.
fuzz: setup
	test -f build/fuzz/build.ninja || cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFLYOVER_FUZZ=ON -DFLYOVER_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build build/fuzz -j $(JOBS)
	fuzz/run build/fuzz/fuzz $(FUZZ_SECONDS)

# The page: WebAssembly by emscripten (its optimizer finds Debian's acorn
# through NODE_PATH), static files in build/web/site.
WEB_PORT ?= 8000
web: setup
	test -f build/web/build.ninja || NODE_PATH=/usr/share/nodejs emcmake cmake -S web -B build/web -G Ninja
	NODE_PATH=/usr/share/nodejs cmake --build build/web -j $(JOBS)

web-serve: web
	@echo "flyover: http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web/site

# The renderer's plain walk and the terrain generator, in WebAssembly (node)
# and natively with the same compiler options as the release build.
web-bench: web
	NODE_PATH=/usr/share/nodejs cmake --build build/web --target render-timing
	@echo "WebAssembly (node):" && node build/web/render-timing.js
	$(CXX) -std=c++20 -O3 -DNDEBUG -I. -o build/web/render-timing-native web/bench/render_timing.cpp \
	  terrain/terrain.cpp terrain/relief.cpp terrain/noise.cpp terrain/paint.cpp
	@echo "native:" && build/web/render-timing-native

# The page's sizes, time to the first frame and idle CPU share in headless
# Chromium; and docs/web.png, the README's picture of the page.
web-measure: web
	node tests/web/measure.mjs build/web/site docs/web.png

clean:
	rm -rf build
