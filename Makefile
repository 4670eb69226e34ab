# The two entry points. Both install what the project needs first, so a fresh
# Debian 12 machine needs nothing else.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: test demo fuzz setup tsan soak

setup:
	bash scripts/setup

# Builds everything and runs the whole suite, then the same suite once more
# under AddressSanitizer and UndefinedBehaviorSanitizer.
test: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKSPUR_SANITIZE=ON -DLARKSPUR_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 600

# The main job.
demo: setup
	bash scripts/demo

# Runs every fuzz target for a bounded time.
fuzz: setup
	bash scripts/fuzz

# Random edits through the command-line host with processes and the service
# killed at random, then push and sync on two devices; prints what was lost
# (expected: nothing). Not part of test.
soak: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target larkspur zavurir-server
	python3 scripts/soak --build $(BUILD)

# The threaded user-interface code (banner downloads, animation, posted
# messages) under ThreadSanitizer: builds the ui tests with -fsanitize=thread
# and runs them. Not part of `make test`, to keep that run's time.
TSAN_BUILD ?= build-tsan
tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPUR_TSAN=ON -DLARKSPUR_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target ui_tests banner_tests import_dialog_tests desktop_e2e_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp halt_on_error=1" \
		ctest -L ui -j $(JOBS) --output-on-failure --timeout 600
