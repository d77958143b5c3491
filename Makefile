# The two commands: `make test` (install what is missing, build both trees, run every test) and
# `make demo` (the main job on the bundled demo). Both work on a fresh Debian 12 machine as root.
BUILD   := build
NATIVE  := $(BUILD)/native
WIN     := $(BUILD)/win
FUZZ    := $(BUILD)/fuzz
FUZZ_SECONDS ?= 120
BENCH_ROUNDS ?= 5
JOBS    ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all test demo demo-wizard prereqs native win prefix clean fuzz bench

all: native win

prereqs:
	@./scripts/install-prereqs.sh

$(NATIVE)/CMakeCache.txt: | prereqs
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(WIN)/CMakeCache.txt: | prereqs
	cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo

native: prereqs $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

win: prereqs $(WIN)/CMakeCache.txt
	cmake --build $(WIN) -j $(JOBS)

prefix: prereqs
	@./scripts/wine-prefix.sh

# Both suites run even when the first fails; the target fails if either did.
test: native win prefix
	@status=0; \
	echo "== native tests"; ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure || status=1; \
	echo "== Windows tests under Wine"; \
	./scripts/wine-hold-desktop $(WIN)/bin ctest --test-dir $(WIN) -j $(JOBS) --output-on-failure || status=1; \
	exit $$status

# libFuzzer harnesses of the archive core under AddressSanitizer and UndefinedBehaviorSanitizer, each
# run for FUZZ_SECONDS; the corpus grows in $(FUZZ)/corpus from the seeds in tests/fuzz/corpus.
fuzz: prereqs
	cmake -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DENABLE_FUZZING=ON \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ) -j $(JOBS) --target archive_reader_fuzz archive_codec_fuzz
	@./scripts/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS) archive_reader_fuzz archive_codec_fuzz

# The archive benchmark: three 40 MB corpora, each figure beside its reference and target (minutes;
# never part of the tests). The checksum part runs in the 32-bit Windows build too, under Wine.
bench: native win prefix
	@mkdir -p $(BUILD)/bench
	$(NATIVE)/tests/bench/archive_bench all $(BUILD)/bench
	@echo "== 32-bit Windows build (Wine)"
	@./scripts/wine-run $(WIN)/bin/archive_bench.exe checksum
	@echo "== the engine's installation (Wine)"
	@./scripts/wine-run $(WIN)/bin/install_bench.exe
	@echo "== the engine's check of the pack before the update against its copy, on the demo pack (Wine, $(BENCH_ROUNDS) runs)"
	@cmake --build $(WIN) -j $(JOBS) --target demo_pack > /dev/null
	@./demo/bench.sh $(WIN)/bin $(BENCH_ROUNDS)

# The demo builds only what it needs and runs on a prefix of its own (build/demo-prefix), made afresh.
demo: prereqs $(WIN)/CMakeCache.txt
	cmake --build $(WIN) -j $(JOBS) --target demo_pack
	@./demo/run.sh $(WIN)/bin

# The same demo with update.exe's wizard driven on an Xvfb screen of its own: a screenshot of every
# page in build/demo-wizard/ and one contact sheet of the run.
demo-wizard: prereqs $(WIN)/CMakeCache.txt
	cmake --build $(WIN) -j $(JOBS) --target demo_pack demo_wizard
	@./demo/wizard.sh $(WIN)/bin

clean:
	rm -rf $(BUILD)
