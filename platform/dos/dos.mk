# The DOS home: VARKECFG.COM from the program's own sources and platform/dos/,
# and the resident portion's VARKERES (make dos). Real-mode code from the machine's
# g++ (-m16 needs a 386 or later), linked into flat .COM images.
DOS_OUT ?= build/dos
DOS_OBJ := $(DOS_OUT)/obj
DOS_TEST_OUT := $(DOS_OUT)/test
DOS_MAX_BYTES := 12288

DOS_CXX ?= g++
DOS_CXXFLAGS := -m16 -march=i386 -Os -std=c++17 -Wall -Wextra -Werror -ffreestanding -fno-exceptions -fno-rtti \
  -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables \
  -fno-threadsafe-statics -fcf-protection=none -ffunction-sections -fdata-sections -mno-sse -mno-mmx -I. -DVARKE_DOS
DOS_LDFLAGS := -m elf_i386 -nostdlib -static --gc-sections --no-warn-rwx-segments

# The sources that both homes build, listed once (CMakeLists.txt reads the
# same lists): the program's own, and the resident portion's shared part.
DOS_CORE_LIST := program.sources
DOS_CORE := $(shell cat $(DOS_CORE_LIST))
DOS_RESIDENT_PORTION_LIST := resident_portion/resident_portion.sources
DOS_RESIDENT_PORTION := $(shell cat $(DOS_RESIDENT_PORTION_LIST))
DOS_PLATFORM := platform/dos/pc.cpp platform/dos/runtime.cpp
# Assembled for each program, with its name in the refusal on an older processor.
DOS_START := platform/dos/start.S

dos_objects = $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(1))

DOS_PROGRAMS := $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_TEST_OUT)/VARKETST.COM $(DOS_TEST_OUT)/DOSSTATE.COM \
  $(DOS_TEST_OUT)/LEAVE.COM $(DOS_TEST_OUT)/KEYPROBE.COM $(DOS_TEST_OUT)/WAITKEY.COM

# The launcher, with DOSBox's key map beside it, as installed.
DOS_LAUNCHER := $(dir $(DOS_OUT))varkecfg-dos
DOS_MAPPER := $(dir $(DOS_OUT))mapper.map

.PHONY: dos
dos: $(DOS_PROGRAMS) $(DOS_LAUNCHER) $(DOS_MAPPER)
	@size=$$(stat -c %s $(DOS_OUT)/VARKECFG.COM); \
	  echo "$(DOS_OUT)/VARKECFG.COM: $$size bytes"; \
	  if [ $$size -gt $(DOS_MAX_BYTES) ]; then echo "VARKECFG.COM is larger than $(DOS_MAX_BYTES) bytes" >&2; exit 1; fi

$(DOS_OBJ)/%.o: %.cpp platform/dos/dos.mk
	@mkdir -p $(dir $@)
	@echo "DOS  $<"
	@$(DOS_CXX) $(DOS_CXXFLAGS) -MMD -MP -c $< -o $@

# Loops that must not become calls of the functions they implement.
$(DOS_OBJ)/platform/dos/runtime.o: DOS_CXXFLAGS += -fno-tree-loop-distribute-patterns

$(DOS_OBJ)/%.o: %.S
	@mkdir -p $(dir $@)
	@$(DOS_CXX) -m16 -c $< -o $@

# $(call dos_link,objects,output[,script and flags instead of com.ld's])
define dos_link
	@mkdir -p $(dir $(2)) $(DOS_OBJ)
	@$(DOS_CXX) -m16 -DPROGRAM='"$(basename $(notdir $(2)))"' -c $(DOS_START) -o $(DOS_OBJ)/$(notdir $(2)).start.o
	@ld $(DOS_LDFLAGS) $(or $(3),-T platform/dos/com.ld) -o $(DOS_OBJ)/$(notdir $(2)).elf $(DOS_OBJ)/$(notdir $(2)).start.o $(1)
	@objcopy -O binary -j .entry -j .resident -j .text -j .rodata -j .data $(DOS_OBJ)/$(notdir $(2)).elf $(2)
endef

# The lists too, so that a file taken out of one is linked no more.
$(DOS_OUT)/VARKECFG.COM: $(DOS_START) $(call dos_objects,$(DOS_CORE) $(DOS_PLATFORM) platform/dos/main.cpp) platform/dos/com.ld \
  $(DOS_CORE_LIST)
	$(call dos_link,$(call dos_objects,$(DOS_CORE) $(DOS_PLATFORM) platform/dos/main.cpp),$@)

# The resident part first (resident_portion/dos/varkeres.ld), and checked to
# refer to nothing outside itself.
VARKERES_OBJECTS := $(call dos_objects,resident_portion/dos/varkeres_resident.cpp resident_portion/dos/varkeres.cpp \
  $(DOS_RESIDENT_PORTION) $(DOS_CORE) $(DOS_PLATFORM))
$(DOS_OUT)/VARKERES.COM: $(DOS_START) $(VARKERES_OBJECTS) resident_portion/dos/varkeres.ld resident_portion/dos/check_resident.sh \
  $(DOS_RESIDENT_PORTION_LIST) $(DOS_CORE_LIST)
	$(call dos_link,$(VARKERES_OBJECTS),$@,-T resident_portion/dos/varkeres.ld --emit-relocs)
	@sh resident_portion/dos/check_resident.sh $(DOS_OBJ)/VARKERES.COM.elf

$(DOS_TEST_OUT)/VARKETST.COM: $(DOS_START) $(call dos_objects,tests/dos/varketst.cpp $(DOS_PLATFORM)) platform/dos/com.ld
	$(call dos_link,$(call dos_objects,tests/dos/varketst.cpp $(DOS_PLATFORM)),$@)

$(DOS_TEST_OUT)/KEYPROBE.COM: $(DOS_START) $(call dos_objects,tests/dos/keyprobe.cpp $(DOS_PLATFORM)) platform/dos/com.ld
	$(call dos_link,$(call dos_objects,tests/dos/keyprobe.cpp $(DOS_PLATFORM)),$@)

# 8086 code only, without the start that tests the processor.
define dos_plain
	@mkdir -p $(dir $@) $(DOS_OBJ)
	@$(DOS_CXX) -m16 -c $< -o $(DOS_OBJ)/$(notdir $@).o
	@ld $(DOS_LDFLAGS) -T platform/dos/com.ld -o $(DOS_OBJ)/$(notdir $@).elf $(DOS_OBJ)/$(notdir $@).o
	@objcopy -O binary -j .text $(DOS_OBJ)/$(notdir $@).elf $@
endef
$(DOS_TEST_OUT)/DOSSTATE.COM: tests/dos/dosstate.S platform/dos/com.ld
	$(dos_plain)
$(DOS_TEST_OUT)/LEAVE.COM: tests/dos/leave.S platform/dos/com.ld
	$(dos_plain)
$(DOS_TEST_OUT)/WAITKEY.COM: tests/dos/waitkey.S platform/dos/com.ld
	$(dos_plain)

-include $(shell find $(DOS_OBJ) -name '*.d' 2>/dev/null)

# make dos-dist: VARKE.ZIP in the layout of a FreeDOS package, and VARKE.IMG,
# a 1.44 MB floppy with the programs and README.TXT at its root. The guide
# and the package description go to code page 437 with CR LF. Every file and
# directory bears the release date, and the floppy a fixed serial number, so
# that a rebuild gives the same bytes.
DOS_DIST := $(DOS_OUT)/dist
DOS_ZIP := $(DOS_OUT)/VARKE.ZIP
DOS_IMG := $(DOS_OUT)/VARKE.IMG
DOS_RELEASE := 2026-12-22T00:00:00Z
DOS_DIST_TEXT := $(DOS_DIST)/README.TXT $(DOS_DIST)/VARKE.LSM

.PHONY: dos-dist
dos-dist: $(DOS_ZIP) $(DOS_IMG)

$(DOS_DIST)/%: platform/dos/dist/% platform/dos/dos.mk
	@mkdir -p $(dir $@)
	@iconv -f UTF-8 -t CP437 $< | sed 's/$$/\r/' >$@.tmp && mv $@.tmp $@

$(DOS_ZIP): $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_DIST_TEXT)
	@sh tools/need-packages.sh needed "make dos-dist" zip mtools:mformat
	@rm -rf $(DOS_DIST)/zip $@ && mkdir -p $(DOS_DIST)/zip/APPINFO $(DOS_DIST)/zip/BIN $(DOS_DIST)/zip/DOC/VARKE
	@cp $(DOS_DIST)/VARKE.LSM $(DOS_DIST)/zip/APPINFO/
	@cp $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_DIST)/zip/BIN/
	@cp $(DOS_DIST)/README.TXT $(DOS_DIST)/zip/DOC/VARKE/
	@find $(DOS_DIST)/zip -exec touch -d $(DOS_RELEASE) {} +
	@cd $(DOS_DIST)/zip && TZ=UTC zip -q -X $(abspath $@).tmp APPINFO/ APPINFO/VARKE.LSM BIN/ BIN/VARKECFG.COM \
	  BIN/VARKERES.COM DOC/ DOC/VARKE/ DOC/VARKE/README.TXT
	@mv $@.tmp $@
	@echo "$@: $$(stat -c %s $@) bytes"

$(DOS_IMG): $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_DIST_TEXT)
	@sh tools/need-packages.sh needed "make dos-dist" zip mtools:mformat
	@rm -rf $(DOS_DIST)/img $@.tmp && mkdir -p $(DOS_DIST)/img
	@cp $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_DIST)/README.TXT $(DOS_DIST)/VARKE.LSM $(DOS_DIST)/img/
	@touch -d $(DOS_RELEASE) $(DOS_DIST)/img/*
	@cd $(DOS_DIST)/img && export MTOOLSRC=/dev/null SOURCE_DATE_EPOCH=$$(date -d $(DOS_RELEASE) +%s) TZ=UTC && \
	  mformat -i $(abspath $@).tmp -C -f 1440 -v VARKE -N 564B3130 :: && \
	  mcopy -i $(abspath $@).tmp -m VARKECFG.COM VARKERES.COM README.TXT :: && \
	  mmd -i $(abspath $@).tmp ::APPINFO && mcopy -i $(abspath $@).tmp -m VARKE.LSM ::APPINFO
	@mv $@.tmp $@
	@echo "$@: $$(stat -c %s $@) bytes"

$(DOS_LAUNCHER): tools/varkecfg-dos
	@mkdir -p $(dir $@)
	@install -m 755 $< $@

$(DOS_MAPPER): platform/dos/mapper.map
	@mkdir -p $(dir $@)
	@install -m 644 $< $@

# The launcher on the directory where make was started (make -C from
# elsewhere means that elsewhere: make leaves PWD as it found it).
.PHONY: dos-run
dos-run: dos
	@$(DOS_LAUNCHER) "$(or $(PWD),$(CURDIR))"

# How long VARKECFG.COM takes to paint in DOSBox at 3000 and 8000 cycles,
# and how many cells the shortest loops store in one retrace pulse (a bench:
# figures, no verdict). DOS_BENCH_BASELINE=other.COM times that one as well.
.PHONY: dos-bench
dos-bench: dos $(DOS_TEST_OUT)/PULSE.COM
	@sh tests/dos/bench.sh $(DOS_OUT) $(DOS_BENCH_BASELINE) $(DOS_OUT)/VARKECFG.COM

# Its own start and no runtime: loops counted instruction by instruction.
$(DOS_TEST_OUT)/PULSE.COM: $(DOS_OBJ)/tests/dos/pulse.o
	@mkdir -p $(dir $@)
	@ld -m elf_i386 -nostdlib -Ttext 0x100 --oformat binary -o $@ $<

# The resident portion's pop-up and restore times at DOSBox's default speed.
.PHONY: dos-resident-bench
dos-resident-bench: dos
	@sh tests/dos/resident_bench.sh $(DOS_OUT)
