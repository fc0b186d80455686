// The SHA-1 message interface: a context fed any number of pieces of any length, closed either
// as SHA-1 or as release 0.9 closed it. Whole blocks go through the fastest implementation this
// CPU offers, chosen once for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Sha1Context {
 public:
  Sha1Context() { init(); }
  // Starts a new message; the context takes the block implementation in force now.
  void init();
  void update(const void* data, size_t length);
  // SHA-1's closing: the end marker, zeros and the bit count. Writes the digest.
  void final(uint8_t digest[20]);
  // Release 0.9's closing (sha1_legacy.cc): the same as SHA-1 unless the message's last block
  // holds 55 to 63 bytes. Stored reports hold its values, so they are reproduced to the bit.
  void final_legacy(uint8_t digest[20]);

 private:
  // Digests the closing blocks and writes the digest.
  void close(const uint8_t* blocks, size_t count, uint8_t digest[20]);

  void (*blocks_)(uint32_t h[5], const uint8_t* data, size_t blocks);
  uint32_t h_[5];
  uint64_t length_;   // bytes given so far
  uint8_t tail_[64];  // the message's bytes past its last whole block: length_ % 64 of them
};

// Block implementations. The portable one is always there; QUORVEL_SHA1=portable forces it.
enum class Sha1Backend { portable, shani };
const char* sha1_backend_name(Sha1Backend backend);
std::vector<Sha1Backend> sha1_available_backends();
// For tests and benchmarks: contexts initialised from now on use `backend`. False when the CPU
// lacks it.
bool sha1_force_backend(Sha1Backend backend);
// The implementation contexts initialised now take, so that whoever forces another can restore it.
Sha1Backend sha1_backend_in_force();
