# The two entry points: `make run` and `make test`. Both install what is
# missing first (scripts/setup.sh), so either works from a fresh clone.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -Wno-dev

.PHONY: setup run test build-test build-release fuzz clean

setup:
	@./scripts/setup.sh

build-release: setup
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) --target tanglewick tanglewick-remote

run: build-release
	./$(RELEASE_DIR)/src/app/tanglewick

build-test: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON
	cmake --build $(BUILD_DIR)

# One configuration with ASan and UBSan runs everything: C++ unit and
# integration tests against the real peers, and the front-end tests.
test: build-test
	cd $(BUILD_DIR) && ctest --output-on-failure --output-junit junit.xml -j $(JOBS)

# Exploratory fuzzing, apart from the short fixed runs inside `make test`:
# each fuzzer in turn for FUZZ_SECONDS, with its corpus kept between runs
# under $(BUILD_DIR)/fuzz-corpus and inputs up to FUZZ_MAX_LEN bytes.
FUZZ_SECONDS ?= 300
FUZZ_MAX_LEN ?= 1048576
fuzz: build-test
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_MAX_LEN=$(FUZZ_MAX_LEN) cmake --build $(BUILD_DIR) --target fuzz

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
