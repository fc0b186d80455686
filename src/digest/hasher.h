// One interface over the two digests a report can hold: SHA-1 and the release-0.9 digest,
// which differs only in how it closes the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha1.h"

class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void init() = 0;
  // Whole 64-byte blocks, in message order.
  virtual void update(const uint8_t* data, size_t blocks) = 0;
  // The rest of the message (any length) and the whole message's length; writes the digest.
  virtual void final(const uint8_t* data, uint64_t length, uint64_t total_length,
                     uint8_t digest[20]) = 0;
};

class Sha1Hasher : public Hasher {
 public:
  void init() override { sha1_init(&state_); }
  void update(const uint8_t* data, size_t blocks) override { sha1_blocks(&state_, data, blocks); }
  void final(const uint8_t* data, uint64_t length, uint64_t total_length,
             uint8_t digest[20]) override;

 protected:
  Sha1State state_;
};

// Release 0.9 closed a message whose last block holds 55 to 63 bytes with two blocks of its own
// making; stored reports hold those values, so they are reproduced to the bit.
class LegacyHasher : public Sha1Hasher {
 public:
  void final(const uint8_t* data, uint64_t length, uint64_t total_length,
             uint8_t digest[20]) override;
};
