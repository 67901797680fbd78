# Top-level driver: CMake + Ninja.
#   make        release build into build/game/ (the executable and its data)
#   make play   the release build, then start the game
#   make test   the test build (sanitizers, warnings as errors), then every test
#   make bench  the benchmarks (release build)
#   make fuzz   the libFuzzer targets (clang), into build/fuzz/

BUILD     ?= build
RELEASE   := $(BUILD)/release
TESTBUILD := $(BUILD)/test
FUZZBUILD := $(BUILD)/fuzz
GAME      := $(abspath $(BUILD)/game)
JOBS      ?= $(shell nproc)

.PHONY: all release play test bench fuzz deps clean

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
	cd $(TESTBUILD) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: release
	@for b in $(RELEASE)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz: deps
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKOVA_FUZZ=ON -DKOVA_BENCH=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS)
	@echo "Run a target as: $(FUZZBUILD)/fuzz/<name>_fuzz fuzz/corpus/<name>"

clean:
	rm -rf $(BUILD)
