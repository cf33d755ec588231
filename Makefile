# A few short names for the CMake presets. DESKTOP=OFF builds without Qt.
FILE ?= examples/first.vsc
DESKTOP ?= ON
SOURCES = git ls-files -z '*.cpp' '*.h' | xargs -0 -P 8 -n 50
compile = cmake --preset $(1) -DRORODE_DESKTOP=$(DESKTOP) --log-level=WARNING >/dev/null && \
	cmake --build --preset $(1)

.PHONY: build run desktop bench test sanitize packages format check-format check-includes clean

build: packages
	@$(call compile,release)

run: packages
	@$(call compile,release) --target rorode
	cd $(dir $(FILE)) && $(CURDIR)/build/release/bin/rorode $(notdir $(FILE))

desktop: build
	build/release/bin/rorode-desktop

bench:
	@$(MAKE) --no-print-directory run FILE=bench/large-sample.vsc | \
		awk '/^\|->/ { command = $$0 } /^Elapsed/ { print $$7 " s", substr(command, 4) } /^Error/'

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
