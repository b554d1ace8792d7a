# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 120
JOBS      ?= $(shell nproc)
# Where `make install` puts the programs, their manual pages and the desktop
# files; DESTDIR=... stages the tree elsewhere, as usual.
PREFIX    ?= /usr/local

.PHONY: deps build test test-asan fuzz demo bench install package clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The core library and its unit tests under AddressSanitizer and UBSan (no Qt).
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGLP_SANITIZE=ON \
	  -DGLP_WITH_QT=OFF -DGLP_WITH_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

# The libFuzzer targets (clang), each for FUZZ_SECONDS on its corpus.
fuzz: deps
	bash scripts/fuzz.sh $(FUZZ_DIR) -max_total_time=$(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package in $(BUILD_DIR): glimmerpost_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

bench: build
	bash scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
