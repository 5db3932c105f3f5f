# make run: build and start VARKECFG in this terminal, in the current directory.
# make test: build and run every test, plainly and under ASan/UBSan.
# make install / make uninstall: the programs and their manual pages (PREFIX, DESTDIR).
# make dos: build/dos/VARKECFG.COM and the DOS resident stand-in VARKERES.COM.
# make dos-dist: build/dos/VARKE.ZIP (a FreeDOS package) and VARKE.IMG (a floppy).
# make dos-run: build them and start VARKECFG.COM in DOSBox (varkecfg-dos), in the current directory.
# make bench: the terminal's bytes per screen change against a lower bound and ncurses.
# make fuzz: the fuzz targets under libFuzzer with ASan/UBSan (clang), all at
# once for FUZZ_SECONDS each.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# No "Entering/Leaving directory" lines from the makes that cmake --build runs.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = key_decoder program_run memory_model resident_load

.PHONY: all run test bench fuzz build build-san clean
.PHONY: programs install uninstall

all: build

build:
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-san:
	@cmake -S . -B $(SAN_BUILD) -G "Unix Makefiles" -DVARKE_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)

# Only the program and its resident stand-in.
programs:
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg varke-resident

run: programs
	@./$(BUILD)/varkecfg

test: build build-san dos
	@sh tests/dos/need-tools.sh
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

install: programs dos dos-dist
	@sh tools/install.sh install "$(DESTDIR)" "$(PREFIX)" "$(BUILD)"

uninstall:
	@sh tools/install.sh uninstall "$(DESTDIR)" "$(PREFIX)"

bench:
	@if [ "$$(id -u)" = 0 ] && ! dpkg -s libncurses-dev >/dev/null 2>&1; then apt-get install -y libncurses-dev; fi
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg terminal_bench
	@./$(BUILD)/tests/terminal_bench ./$(BUILD)/varkecfg

fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang and libclang-rt-14-dev (apt-get install clang libclang-rt-14-dev)"; exit 1; }
	@cmake -S . -B $(FUZZ_BUILD) -G "Unix Makefiles" -DCMAKE_CXX_COMPILER=clang++ -DVARKE_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)

include platform/dos/dos.mk
