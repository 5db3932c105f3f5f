# make run: build and start VARKECFG in this terminal, in the current directory.
# make test: build and run every test, plainly and under ASan/UBSan.
# make install / make uninstall: the programs and their manual pages (PREFIX, DESTDIR).
# make dos: build/dos/VARKECFG.COM and the DOS resident stand-in VARKERES.COM.
# make dos-run: build them and start VARKECFG.COM in DOSBox, in the current directory.
# make bench: the terminal's bytes per screen change against a lower bound and ncurses.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# No "Entering/Leaving directory" lines from the makes that cmake --build runs.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all run test bench build build-san clean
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

install: programs
	@sh tools/install.sh install "$(DESTDIR)" "$(PREFIX)" "$(BUILD)"

uninstall:
	@sh tools/install.sh uninstall "$(DESTDIR)" "$(PREFIX)"

bench:
	@if [ "$$(id -u)" = 0 ] && ! dpkg -s libncurses-dev >/dev/null 2>&1; then apt-get install -y libncurses-dev; fi
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg terminal_bench
	@./$(BUILD)/tests/terminal_bench ./$(BUILD)/varkecfg

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

include platform/dos/dos.mk
