# make run: build and start VARKECFG in this terminal, in the current directory.
# make test: build and run every test, plainly and under ASan/UBSan.
# make bench: the terminal's bytes per screen change against a lower bound and ncurses.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench build build-san clean

all: build

build:
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-san:
	@cmake -S . -B $(SAN_BUILD) -G "Unix Makefiles" -DVARKE_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)

run:
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg varke-resident
	@./$(BUILD)/varkecfg

test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@if [ "$$(id -u)" = 0 ] && ! dpkg -s libncurses-dev >/dev/null 2>&1; then apt-get install -y libncurses-dev; fi
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg terminal_bench
	@./$(BUILD)/tests/terminal_bench ./$(BUILD)/varkecfg

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
