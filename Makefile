# Top-level driver: CMake + Ninja.
#   make        release build into build/game/ (the executable and its data)
#   make play   the release build, then start the game
#   make test   the test build (sanitizers, warnings as errors), then every test
#   make bench  the benchmarks (release build)
#   make fuzz   the libFuzzer targets (clang), into build/fuzz/
#   make fuzz-run  each fuzz target for FUZZTIME seconds (default 60)
#   make soak   MATCHES seeded computer matches from seed SEED on every core
#               (release build), one table of figures against real football

BUILD     ?= build
RELEASE   := $(BUILD)/release
TESTBUILD := $(BUILD)/test
FUZZBUILD := $(BUILD)/fuzz
GAME      := $(abspath $(BUILD)/game)
JOBS      ?= $(shell nproc)
FUZZTIME  ?= 60
MATCHES   ?= 200
SEED      ?= 1

.PHONY: all release play test bench fuzz fuzz-run soak deps clean

all: release

deps:
	@tools/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_GAME_DIR=$(GAME)
	cmake --build $(RELEASE) -j $(JOBS)

play: release
	cd $(GAME) && ./kova

test: deps
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DKOVA_TESTS=ON -DKOVA_SANITIZE=ON -DKOVA_WERROR=ON -DKOVA_GAME_DIR=$(abspath $(TESTBUILD))/game
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: release
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz: deps
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKOVA_FUZZ=ON -DKOVA_BENCH=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS)
	@echo "Run a target as: $(FUZZBUILD)/fuzz/<name>_fuzz fuzz/corpus/<name>"

# New inputs go to build/fuzz/corpus/, so the committed seeds stay as they are.
fuzz-run: fuzz
	@for t in $(FUZZBUILD)/fuzz/*_fuzz; do \
	  n=$$(basename $$t _fuzz); mkdir -p $(FUZZBUILD)/corpus/$$n; \
	  echo "== $$n ($(FUZZTIME) s)"; \
	  $$t -max_total_time=$(FUZZTIME) $(FUZZBUILD)/corpus/$$n fuzz/corpus/$$n || exit 1; \
	done

soak: release
	tools/soak.sh -n $(MATCHES) -s $(SEED) -j $(JOBS) -g $(GAME)

clean:
	rm -rf $(BUILD)
