# Top-level entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps test test-asan test-tsan build clean

deps:
	./scripts/install-deps

define build_and_test
	cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j$(JOBS)
	cd $(1) && ctest --output-on-failure -j$(JOBS) $(CTEST_FLAGS)
endef

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)

test: deps
	$(call build_and_test,build,)

test-asan: deps
	$(call build_and_test,build-asan,-DOSTREL_SANITIZE=address)

test-tsan: deps
	$(call build_and_test,build-tsan,-DOSTREL_SANITIZE=thread)

clean:
	rm -rf build build-asan build-tsan
