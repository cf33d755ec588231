# A few short names for the CMake presets. DESKTOP=OFF builds without Qt.
FILE ?= examples/first.vsc
DESKTOP ?= ON
SOURCES = git ls-files -z '*.cpp' '*.h' | xargs -0 -P 8 -n 50
compile = cmake --preset $(1) -DRORODE_DESKTOP=$(DESKTOP) --log-level=WARNING >/dev/null && \
	cmake --build --preset $(1)

.PHONY: build run desktop bench bench-import test sanitize packages format check-format check-includes clean

build: packages
	@$(call compile,release)

run: packages
	@$(call compile,release) --target rorode
	cd $(dir $(FILE)) && $(CURDIR)/build/release/bin/rorode $(notdir $(FILE))

desktop: build
	build/release/bin/rorode-desktop

# The fits of bench/large-sample.vsc, and the bare loops of the same fits, on all cores and on one.
BENCH_TIMES = awk '/^\|->/ { command = $$0 } /^Elapsed/ { print $$7 " s", substr(command, 4) } /^Error/'
bench: packages
	@$(call compile,release) --target rorode bare-loops
	@echo "The program on $$(nproc) threads"
	@cd bench && ../build/release/bin/rorode large-sample.vsc | $(BENCH_TIMES)
	@build/release/bin/bare-loops
	@echo "The program on 1 thread"
	@cd bench && OMP_NUM_THREADS=1 ../build/release/bin/rorode large-sample.vsc | $(BENCH_TIMES)
	@OMP_NUM_THREADS=1 build/release/bin/bare-loops

# IMPORT of simulated files beside data.table's fread on the same number of threads (1, 4 and all).
bench-import: packages
	@$(call compile,release) --target rorode
	@bench/import_against_fread.sh build/release/bin/rorode

test: packages
	@$(call compile,checked)
	ctest --preset checked -j $$(nproc)

sanitize: packages
	@$(call compile,sanitize)
	ctest --preset sanitize -j $$(nproc)

packages:
	@DESKTOP=$(DESKTOP) cmake/install-packages.sh

format: packages
	$(SOURCES) clang-format -i

check-format: packages
	$(SOURCES) clang-format --dry-run --Werror

# Each header compiled alone, with only the include path of its room.
check-includes: packages
	@$(call compile,checked) --target check-includes

clean:
	rm -rf build
