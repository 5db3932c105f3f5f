#pragma once

// VARKECFG from start to end; leaves through the process exit.
[[noreturn]] void varkecfg_main();
