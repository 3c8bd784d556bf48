# The two entry points: `make run` and `make test`. Both install what is
# missing first (scripts/setup.sh), so either works from a fresh clone.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -Wno-dev

.PHONY: setup run test build-test build-release bench fuzz clean

setup:
	@./scripts/setup.sh

build-release: setup
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF -DTW_TEST_HOOKS=OFF
	cmake --build $(RELEASE_DIR) --target tanglewick tanglewick-remote

run: build-release
	./$(RELEASE_DIR)/src/app/tanglewick

# A build made for tests honours the environment hooks the tests steer the
# program with (TW_TEST_HOOKS); the program `make run` builds ignores them.
build-test: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DTW_TEST_HOOKS=ON
	cmake --build $(BUILD_DIR)

# One configuration with ASan and UBSan runs everything: C++ unit and
# integration tests against the real peers, and the front-end tests.
test: build-test
	cd $(BUILD_DIR) && ctest --output-on-failure --output-junit junit.xml -j $(JOBS)

# Benchmarks in an optimised build of their own; `make bench BENCH=content_bench`
# runs one (bench/run.sh lists them and how each is run).
bench: setup
	cmake -S . -B $(BENCH_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) --target benchmarks
	./bench/run.sh $(BENCH_DIR) $(BENCH)

# Exploratory fuzzing, apart from the short fixed runs inside `make test`:
# each fuzzer in turn for FUZZ_SECONDS, with its corpus kept between runs
# under $(BUILD_DIR)/fuzz-corpus and inputs up to FUZZ_MAX_LEN bytes.
FUZZ_SECONDS ?= 300
FUZZ_MAX_LEN ?= 1048576
fuzz: build-test
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_MAX_LEN=$(FUZZ_MAX_LEN) cmake --build $(BUILD_DIR) --target fuzz

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(BENCH_DIR)
