// What the compiler may call on its own in freestanding code. Built with
// -fno-tree-loop-distribute-patterns, so that these loops are not turned back
// into calls of themselves.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < length; ++i) d[i] = s[i];
  return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  const unsigned char* s = static_cast<const unsigned char*>(source);
  if (d < s) {
    for (size_t i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (size_t i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return destination;
}

void* memset(void* destination, int value, size_t length) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  for (size_t i = 0; i < length; ++i) d[i] = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* a, const void* b, size_t length) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
