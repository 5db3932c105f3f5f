// The resident portion's parameter block, found at the entry of the INT 16h
// handler: recognising it and copying the current settings into it.
#pragma once

#include <stdint.h>

#include "resident/resident_block.h"

// 1 when the 27 bytes at +63 of the handler INT 16h points at are the
// presence marker, else 0. Writes nothing.
int resident_loaded();

// Copies the current settings into the block; only right after
// resident_loaded() gave 1, since it checks nothing itself.
void update_resident();
