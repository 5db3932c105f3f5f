/* What a program needs of the memory block DOS gives it, counted from its
   segment prefix: the image, its uninitialised data and a stack of its own.
   start.S compares it with the block and puts the stack at the block's top. */
__stack_bytes = 0x1000;
__memory_paragraphs = (__image_end + __stack_bytes + 15) / 16;
__memory_kb = (__memory_paragraphs + 63) / 64;
ASSERT(__image_end + __stack_bytes <= 0x10000, "no room for the stack in the segment")
