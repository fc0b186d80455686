// The name comparison of reports.
#include "name_order.h"

int compare_names(const char* a, const char* b) {
  // Unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned cx = *x, cy = *y;
    if (cx == cy) {
      if (cx == 0) return 0;
      continue;
    }
    if (cx >= 'A' && cx <= 'Z') cx += 0x20;
    if (cy >= 'A' && cy <= 'Z') cy += 0x20;
    // The terminator's 0 is lowest, so "ab" sorts before "ABC".
    if (cx != cy) return cx < cy ? -1 : 1;
  }
}
