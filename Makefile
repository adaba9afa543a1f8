# Top-level entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps run run-gui test test-asan test-tsan soak build bench fuzz clean

deps:
	./scripts/install-deps

# $(3): which tests (the soak has its own target, below).
define build_and_test
	cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j$(JOBS)
	cd $(1) && ctest --output-on-failure -j$(JOBS) $(3) $(CTEST_FLAGS)
endef

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)

# Serves the sample site www/ with the shipped cfg/ (cfg/init.txt: 127.0.0.1, port 8080).
run: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS) --target ostrel_cmd
	@echo
	@echo "Ostrel serves www/ at http://127.0.0.1:8080/ - press Ctrl-C to stop it."
	@echo
	./build/ostrel_cmd $(ARGS)

# The desktop program on the same sample site; cfg/ and www/ are copied beside it once, so the
# settings it saves stay in build/.
run-gui: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS) --target ostrel_gui
	@test -d build/cfg || cp -r cfg build/cfg
	@test -d build/www || cp -r www build/www
	./build/ostrel_gui $(ARGS)

test: deps
	$(call build_and_test,build,,-LE soak)

test-asan: deps
	$(call build_and_test,build-asan,-DOSTREL_SANITIZE=address,-LE soak)

# Every test, the soak for 20 s among them.
test-tsan: export OSTREL_SOAK_SECONDS = 20
test-tsan: deps
	$(call build_and_test,build-tsan,-DOSTREL_SANITIZE=thread,)

# Mixed traffic at 64 connections against the ASan + UBSan build for SOAK_SECONDS.
SOAK_SECONDS ?= 60
soak: deps
	cmake -S . -B build-asan -DOSTREL_SANITIZE=address $(CMAKE_FLAGS)
	cmake --build build-asan -j$(JOBS) --target frontends_console_soak ostrel_cmd
	cd build-asan && OSTREL_SOAK_SECONDS=$(SOAK_SECONDS) ctest --output-on-failure --verbose -L soak

# Side by side with other servers on 127.0.0.1 (installs them); not part of the tests.
bench: deps
	./bench/run $(ARGS)

# Coverage-guided fuzzing (clang, ASan + UBSan): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 30
fuzz: deps
	./fuzz/run $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
