# flyover: `make run` flies, `make test` runs every test.
.PHONY: all setup build release run test test-debug test-sanitize bench clean

JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_COMMON = -G Ninja -DFLYOVER_WERROR=ON

all: build

setup:
	@scripts/setup

build/debug/build.ninja:
	cmake -S . -B build/debug $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc

build/sanitize/build.ninja:
	cmake -S . -B build/sanitize $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DFLYOVER_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DFLYOVER_TESTS=OFF -DFLYOVER_BENCH=ON

build: setup build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)

release: setup build/release/build.ninja
	cmake --build build/release -j $(JOBS)

run: release
	build/release/host/flyover $(ARGS)

# Every test twice: built by g++, and by clang under ASan and UBSan.
test: setup test-debug test-sanitize

test-debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)

test-sanitize: build/sanitize/build.ninja
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: release
	build/release/bench/flyover-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

clean:
	rm -rf build
