# The two commands of the README. Each installs what it needs first.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
# Paths relative to the checkout, so any clone of the project reuses ccache's earlier objects.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

# Run a second time under AddressSanitizer and UndefinedBehaviorSanitizer by `make test`: the
# parts that read outside input (store files, channel bytes, service answers, Markdown).
SANITIZED_TESTS = record_format_test record_store_test store_lock_test velmora_history_test \
	store_crash_trial_test store_fuzz_replay_test \
	engine_codec_test engine_channel_test engine_test corvane_test diagnostics_test \
	markdown_tree_test markdown_body_test markdown_incremental_test \
	webdav_listing_test sync_keys_test conversation_merge_test \
	codec_fuzzer_replay chat_answer_fuzzer_replay markdown_fuzzer_replay
empty :=
space := $(empty) $(empty)

.PHONY: run test build deps bench sanitize-test sanitized-tests

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/velmora

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory sanitized-tests

# Only the sanitized build and its tests.
sanitize-test: deps
	$(MAKE) --no-print-directory sanitized-tests

sanitized-tests:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZED_TESTS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(SANITIZED_TESTS)))$$'

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done
