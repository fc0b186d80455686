// The closing steps of the two digests.
#include "hasher.h"

#include <cstring>

void Sha1Hasher::final(const uint8_t* data, uint64_t length, uint64_t total_length,
                       uint8_t digest[20]) {
  sha1_process(data, &state_, length, SHA1_FINAL, total_length);
  std::memcpy(digest, sha1_digest_bytes(state_), 20);
}

namespace {

void load_words(uint32_t w[16], const uint8_t* block) {
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
}

}  // namespace

void LegacyHasher::final(const uint8_t* data, uint64_t length, uint64_t total_length,
                         uint8_t digest[20]) {
  const uint64_t whole = length / 64;
  sha1_blocks(&state_, data, static_cast<size_t>(whole));
  const size_t t = static_cast<size_t>(length % 64);
  uint8_t block[64] = {0};
  if (t != 0) std::memcpy(block, data + whole * 64, t);
  uint32_t w[16];
  const uint32_t bits_high = static_cast<uint32_t>(total_length >> 29);
  const uint32_t bits_low = static_cast<uint32_t>(total_length << 3);
  if (t <= 54) {
    block[t] = 0x80;
    load_words(w, block);
    w[14] = bits_high;
    w[15] = bits_low;
    sha1_compress(&state_, w);
  } else {
    // Release 0.9 put the end marker at t mod 4 instead of t, over a tail byte, and left the
    // bit count for a second block that keeps words 5 to 13 of the first.
    block[t % 4] = 0x80;
    load_words(w, block);
    sha1_compress(&state_, w);
    w[0] = w[1] = w[2] = w[3] = w[4] = 0;
    w[14] = bits_high;
    w[15] = bits_low;
    sha1_compress(&state_, w);
  }
  sha1_store_digest(&state_);
  std::memcpy(digest, sha1_digest_bytes(state_), 20);
}
