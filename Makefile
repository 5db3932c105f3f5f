# make run: build and start VARKECFG in this terminal, in the current directory.
# make test: build and run every test, plainly and under ASan/UBSan.
# make install / make uninstall: the programs (a release build, stripped) and
# their manual pages (PREFIX, DESTDIR).
# make deb: a Debian package of the same files, in build-release/.
# make dos: build/dos/VARKECFG.COM and the DOS resident stand-in VARKERES.COM.
# make dos-dist: build/dos/VARKE.ZIP (a FreeDOS package) and VARKE.IMG (a floppy).
# make dos-run: build them and start VARKECFG.COM in DOSBox (varkecfg-dos), in the current directory.
# make dos-bench: how long VARKECFG.COM takes to paint in DOSBox, at 3000 and 8000 cycles.
# make bench: the terminal's bytes per screen change against a lower bound and ncurses,
# and varke-resident's wakeups while it waits.
# make fuzz: the fuzz targets under libFuzzer with ASan/UBSan (clang), all at
# once for FUZZ_SECONDS each.
BUILD ?= build
SAN_BUILD ?= build-san
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# No "Entering/Leaving directory" lines from the makes that cmake --build runs.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
# The Debian packages a target needs (tools/need-packages.sh): as root it installs them.
need_packages = sh tools/need-packages.sh

.PHONY: all run test bench fuzz build build-san clean
.PHONY: programs release install uninstall deb

all: build

# $(call configure,build directory[,options]): every build is told where make
# dos puts the DOS programs, which it installs and tests.
configure = cmake -S . -B $(1) -G "Unix Makefiles" -DVARKE_DOS_DIR=$(abspath $(DOS_OUT)) $(2) >/dev/null

build:
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j $(JOBS)

build-san:
	@$(call configure,$(SAN_BUILD),-DVARKE_SANITIZE=ON)
	@cmake --build $(SAN_BUILD) -j $(JOBS)

# Only the program and its resident stand-in.
programs:
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg varke-resident

run: programs
	@./$(BUILD)/varkecfg

# make test builds quietly: a build's output shows when it fails or warns, or
# with V=1, which also shows every test's output.
V ?= 0
ifeq ($(V),1)
quietly = $(1)
else
quietly = log=$$(mktemp); if $(1) >$$log 2>&1; then if grep -q 'warning:' $$log; then cat $$log; fi; rm -f $$log; \
  else cat $$log; rm -f $$log; exit 1; fi
endif

# What the DOS tests run: DOSBox, and for the real keyboard an X server of
# their own, the key tools and screenshots of DOSBox's window. make test
# installs them as root, and the cases fail on what it could not install;
# for anyone else, each case that needs them skips and names them.
DOS_TEST_PACKAGES := dosbox xvfb:Xvfb xautomation:xte xdotool x11-utils:xwininfo x11-xserver-utils:xset \
  imagemagick:import

test:
	@$(call quietly,$(MAKE) build)
	@$(call quietly,$(MAKE) build-san)
	@$(call quietly,$(MAKE) dos)
	@$(need_packages) wanted "the DOS tests" $(DOS_TEST_PACKAGES) >/dev/null 2>&1 || true
	@sh tests/run_tests.sh $(JOBS) $(V) $(BUILD) "plain build" $(SAN_BUILD) "ASan and UBSan build"

# What make install and make deb install: optimised, no tests.
release:
	@$(call configure,$(RELEASE_BUILD),-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target varkecfg varke-resident package_files

# Both build as quietly as make test, and say in one line what they made.
install:
	@$(call quietly,$(MAKE) release dos dos-dist)
	@V=$(V) sh tools/install.sh install "$(DESTDIR)" "$(PREFIX)" "$(RELEASE_BUILD)" "$(DOS_OUT)"

uninstall:
	@V=$(V) sh tools/install.sh uninstall "$(DESTDIR)" "$(PREFIX)"

# The package holds the DOS programs, VARKE.ZIP and VARKE.IMG too. CPack
# takes the dependencies from dpkg-shlibdeps.
deb:
	@$(need_packages) needed "make deb" dpkg-dev:dpkg-shlibdeps
	@$(call quietly,$(MAKE) release dos dos-dist)
	@cd $(RELEASE_BUILD) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@echo "built $$(ls $(RELEASE_BUILD)/*.deb)"

bench:
	@$(need_packages) needed "make bench" "libncurses-dev:/usr/lib/*/libncursesw.so"
	@$(call configure,$(BUILD))
	@cmake --build $(BUILD) -j $(JOBS) --target varkecfg terminal_bench varke-resident resident_bench
	@./$(BUILD)/tests/terminal_bench ./$(BUILD)/varkecfg
	@./$(BUILD)/tests/resident_bench ./$(BUILD)/varke-resident

fuzz:
	@$(need_packages) needed "make fuzz" clang:clang++ \
	  "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
	@$(call configure,$(FUZZ_BUILD),-DCMAKE_CXX_COMPILER=clang++ -DVARKE_FUZZ=ON)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $$(cat $(FUZZ_BUILD)/tests/fuzz/targets)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)

include platform/dos/dos.mk
