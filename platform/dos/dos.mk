# The DOS home: VARKECFG.COM from the program's own sources and platform/dos/,
# and the DOS programs of tools/ (make dos). Real-mode code from the machine's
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

DOS_CORE := $(wildcard settings/*.cpp driver/*.cpp config/*.cpp console/*.cpp preview/*.cpp colors/*.cpp hotkeys/*.cpp resident/*.cpp)
DOS_PLATFORM := platform/dos/pc.cpp platform/dos/runtime.cpp
DOS_START := $(DOS_OBJ)/platform/dos/start.o

dos_objects = $(patsubst %.cpp,$(DOS_OBJ)/%.o,$(1))

DOS_PROGRAMS := $(DOS_OUT)/VARKECFG.COM $(DOS_OUT)/VARKERES.COM $(DOS_TEST_OUT)/VARKETST.COM

.PHONY: dos
dos: $(DOS_PROGRAMS)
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
	@mkdir -p $(dir $(2))
	@ld $(DOS_LDFLAGS) $(or $(3),-T platform/dos/com.ld) -o $(DOS_OBJ)/$(notdir $(2)).elf $(DOS_START) $(1)
	@objcopy -O binary -j .entry -j .resident -j .text -j .rodata -j .data $(DOS_OBJ)/$(notdir $(2)).elf $(2)
endef

$(DOS_OUT)/VARKECFG.COM: $(DOS_START) $(call dos_objects,$(DOS_CORE) $(DOS_PLATFORM) platform/dos/main.cpp) platform/dos/com.ld
	$(call dos_link,$(call dos_objects,$(DOS_CORE) $(DOS_PLATFORM) platform/dos/main.cpp),$@)

# The resident part first (tools/dos/varkeres.ld), and checked to refer to
# nothing outside itself.
VARKERES_OBJECTS := $(call dos_objects,tools/dos/varkeres_resident.cpp tools/dos/varkeres.cpp $(DOS_CORE) $(DOS_PLATFORM))
$(DOS_OUT)/VARKERES.COM: $(DOS_START) $(VARKERES_OBJECTS) tools/dos/varkeres.ld tools/dos/check_resident.sh
	$(call dos_link,$(VARKERES_OBJECTS),$@,-T tools/dos/varkeres.ld --emit-relocs)
	@sh tools/dos/check_resident.sh $(DOS_OBJ)/VARKERES.COM.elf

$(DOS_TEST_OUT)/VARKETST.COM: $(DOS_START) $(call dos_objects,tests/dos/varketst.cpp $(DOS_PLATFORM)) platform/dos/com.ld
	$(call dos_link,$(call dos_objects,tests/dos/varketst.cpp $(DOS_PLATFORM)),$@)

-include $(shell find $(DOS_OBJ) -name '*.d' 2>/dev/null)

# VARKECFG.COM in DOSBox on the current directory (as C:), with DOSBox's own
# hotkeys off so that every key reaches the program.
.PHONY: dos-run
dos-run: dos
	@printf '[sdl]\nusescancodes=true\nmapperfile=%s\n[dos]\nkeyboardlayout=none\n[autoexec]\nmount c "%s"\nmount d "%s"\nc:\nd:\\VARKECFG.COM\nexit\n' \
	  "$(CURDIR)/platform/dos/mapper.map" "$(CURDIR)" "$(abspath $(DOS_OUT))" >$(DOS_OUT)/dos-run.conf
	@dosbox -conf $(DOS_OUT)/dos-run.conf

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
