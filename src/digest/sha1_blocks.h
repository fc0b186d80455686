// The block implementations behind Sha1Context, one per instruction set, and the byte-order
// helpers they share. Internal to src/digest: nothing outside it includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

// Digests `blocks` whole 64-byte blocks into the five chaining words.
using Sha1BlocksFn = void (*)(uint32_t h[5], const uint8_t* data, size_t blocks);

void sha1_blocks_portable(uint32_t h[5], const uint8_t* data, size_t blocks);
bool sha1_shani_supported();
void sha1_blocks_shani(uint32_t h[5], const uint8_t* data, size_t blocks);

// The implementation this process uses (chosen once, from the CPU and QUORVEL_SHA1, unless a
// test or benchmark forced another since).
Sha1BlocksFn sha1_chosen_blocks();

inline uint32_t load_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void store_be64(uint8_t* p, uint64_t v) {
  store_be32(p, static_cast<uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<uint32_t>(v));
}
