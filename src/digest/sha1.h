// The SHA-1 block engine: state, compression of one block, and the message interface.
// Whole blocks go through the fastest implementation this CPU offers, chosen once at first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Five chaining words while a message is digested; after SHA1_FINAL the same 20 bytes hold the
// digest in output order (see sha1_digest_bytes).
struct Sha1State {
  uint32_t h[5];
};
static_assert(sizeof(Sha1State) == 20, "Sha1State is the 20-byte digest area");

enum : int {
  SHA1_INIT = 1,   // start from the initial chaining values
  SHA1_FINAL = 2,  // digest the tail, pad, append the bit length, store the digest bytes
};

void sha1_init(Sha1State* state);

// One block given as sixteen big-endian words; the words are only read.
void sha1_compress(Sha1State* state, const uint32_t w[16]);

// Digests `length` bytes. Without SHA1_FINAL the length must be a multiple of 64 (else 1 is
// returned and nothing is digested). With both flags and `total_length` 0, the length is the total.
int sha1_process(const void* data, Sha1State* state, uint64_t length, int flags,
                 uint64_t total_length);

// Digests `blocks` whole 64-byte blocks straight from memory.
void sha1_blocks(Sha1State* state, const uint8_t* data, size_t blocks);

// Puts the five words into output order in place: H0's most significant byte first.
void sha1_store_digest(Sha1State* state);
inline const uint8_t* sha1_digest_bytes(const Sha1State& state) {
  return reinterpret_cast<const uint8_t*>(state.h);
}

// Block implementations. The portable one is always there; QUORVEL_SHA1=portable forces it.
enum class Sha1Backend { portable, shani };
const char* sha1_backend_name(Sha1Backend backend);
std::vector<Sha1Backend> sha1_available_backends();
// For tests and benchmarks: false when the CPU lacks that implementation.
bool sha1_force_backend(Sha1Backend backend);

inline uint32_t load_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
