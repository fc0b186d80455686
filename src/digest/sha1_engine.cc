// The SHA-1 context (pieces of any length into whole blocks, SHA-1's closing) and the choice of
// the block implementation, made once per process from the CPU and QUORVEL_SHA1.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sha1.h"
#include "sha1_blocks.h"

namespace {

bool backend_available(Sha1Backend backend) {
  switch (backend) {
    case Sha1Backend::portable: return true;
    case Sha1Backend::shani:
#ifdef QUORVEL_HAVE_SHANI
      return sha1_shani_supported();
#else
      return false;
#endif
  }
  return false;
}

Sha1BlocksFn function_of(Sha1Backend backend) {
#ifdef QUORVEL_HAVE_SHANI
  if (backend == Sha1Backend::shani) return sha1_blocks_shani;
#endif
  (void)backend;
  return sha1_blocks_portable;
}

Sha1BlocksFn choose() {
  const char* forced = std::getenv("QUORVEL_SHA1");
  Sha1Backend backend = Sha1Backend::portable;
  if (forced == nullptr || std::strcmp(forced, "portable") != 0) {
    if (backend_available(Sha1Backend::shani)) backend = Sha1Backend::shani;
  }
  return function_of(backend);
}

// Chosen on first use, once, whichever digest worker comes first; atomic because a test or
// benchmark may force another while none is hashing.
std::atomic<Sha1BlocksFn>& chosen() {
  static std::atomic<Sha1BlocksFn> blocks{choose()};
  return blocks;
}

}  // namespace

Sha1BlocksFn sha1_chosen_blocks() { return chosen().load(std::memory_order_relaxed); }

const char* sha1_backend_name(Sha1Backend backend) {
  return backend == Sha1Backend::shani ? "shani" : "portable";
}

std::vector<Sha1Backend> sha1_available_backends() {
  std::vector<Sha1Backend> out{Sha1Backend::portable};
  if (backend_available(Sha1Backend::shani)) out.push_back(Sha1Backend::shani);
  return out;
}

Sha1Backend sha1_backend_in_force() {
#ifdef QUORVEL_HAVE_SHANI
  if (sha1_chosen_blocks() == sha1_blocks_shani) return Sha1Backend::shani;
#endif
  return Sha1Backend::portable;
}

bool sha1_force_backend(Sha1Backend backend) {
  if (!backend_available(backend)) return false;
  chosen().store(function_of(backend), std::memory_order_relaxed);
  return true;
}

void Sha1Context::init() {
  blocks_ = sha1_chosen_blocks();
  h_[0] = 0x67452301u;
  h_[1] = 0xEFCDAB89u;
  h_[2] = 0x98BADCFEu;
  h_[3] = 0x10325476u;
  h_[4] = 0xC3D2E1F0u;
  length_ = 0;
}

void Sha1Context::update(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t held = static_cast<size_t>(length_ % 64);
  length_ += length;
  if (held != 0) {
    // Complete the block begun by an earlier piece first.
    const size_t take = length < 64 - held ? length : 64 - held;
    std::memcpy(tail_ + held, bytes, take);
    if (held + take < 64) return;
    blocks_(h_, tail_, 1);
    bytes += take;
    length -= take;
  }
  const size_t whole = length / 64;
  if (whole != 0) blocks_(h_, bytes, whole);
  const size_t rest = length % 64;
  if (rest != 0) std::memcpy(tail_, bytes + whole * 64, rest);
}

void Sha1Context::final(uint8_t digest[20]) {
  // 0x80 after the tail, zeros, and the 64-bit bit count in the last eight bytes: one block, or
  // two when the tail leaves no room for the count.
  const size_t tail = static_cast<size_t>(length_ % 64);
  uint8_t blocks[128] = {0};
  std::memcpy(blocks, tail_, tail);
  blocks[tail] = 0x80;
  const size_t count = tail >= 56 ? 2 : 1;
  store_be64(blocks + count * 64 - 8, length_ << 3);
  close(blocks, count, digest);
}

void Sha1Context::close(const uint8_t* blocks, size_t count, uint8_t digest[20]) {
  blocks_(h_, blocks, count);
  for (size_t i = 0; i < 5; ++i) store_be32(digest + 4 * i, h_[i]);
}
