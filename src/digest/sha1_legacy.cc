// Release 0.9's closing of a SHA-1 message, the one rule by which the legacy digest differs:
// its closing blocks go through the same block implementation as SHA-1's.
#include <cstring>

#include "sha1.h"
#include "sha1_blocks.h"

void Sha1Context::final_legacy(uint8_t digest[20]) {
  const size_t tail = static_cast<size_t>(length_ % 64);
  if (tail <= 54) {
    final(digest);
    return;
  }
  // Release 0.9 put the end marker at tail mod 4 instead of at the tail's end, over a tail
  // byte, and gave the bit count a second block whose bytes 20 to 55 repeat the first's.
  uint8_t blocks[128] = {0};
  std::memcpy(blocks, tail_, tail);
  blocks[tail % 4] = 0x80;
  std::memcpy(blocks + 64 + 20, blocks + 20, 36);
  store_be64(blocks + 120, length_ << 3);
  close(blocks, 2, digest);
}
