// Keys as the PC keyboard BIOS reports them: scan code, character, shift state.
#pragma once

#include "platform/host/emulated_pc/machine.h"

namespace testing_support {

constexpr host::Key kEsc{0x01, 0x1B, 0}, kEnter{0x1C, 0x0D, 0}, kTab{0x0F, 0x09, 0};
constexpr host::Key kUp{0x48, 0, 0}, kDown{0x50, 0, 0}, kLeft{0x4B, 0, 0}, kRight{0x4D, 0, 0};
constexpr host::Key kShiftAltH{0x23, 0, 0x0A}, kShiftAltT{0x14, 0, 0x0A}, kCtrlF1{0x5E, 0, 0x04};

}  // namespace testing_support
