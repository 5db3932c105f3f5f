# make run: build and start VARKECFG in this terminal, in the current directory.
# make test: build and run every test, plainly and under ASan/UBSan.
# make dos: build/dos/VARKECFG.COM and the DOS resident stand-in VARKERES.COM.
# make dos-run: build them and start VARKECFG.COM in DOSBox, in the current directory.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test build build-san clean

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

test: build build-san dos
	@sh tests/dos/need-tools.sh
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

include platform/dos/dos.mk
