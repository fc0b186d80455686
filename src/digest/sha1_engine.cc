// The SHA-1 message interface (init, process with padding, digest bytes) and the choice of the
// block implementation, made once on first use from the CPU and QUORVEL_SHA1.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "sha1.h"
#include "sha1_backends.h"

namespace {

using BlocksFn = void (*)(uint32_t h[5], const uint8_t* data, size_t blocks);

// The implementation sha1_blocks calls; empty until the first call chooses one. Atomic, since
// digest workers may make that first call together (they all choose the same).
std::atomic<BlocksFn> chosen_blocks{nullptr};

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

BlocksFn function_of(Sha1Backend backend) {
#ifdef QUORVEL_HAVE_SHANI
  if (backend == Sha1Backend::shani) return sha1_blocks_shani;
#endif
  (void)backend;
  return sha1_blocks_portable;
}

BlocksFn choose() {
  const char* forced = std::getenv("QUORVEL_SHA1");
  Sha1Backend backend = Sha1Backend::portable;
  if (forced == nullptr || std::strcmp(forced, "portable") != 0) {
    if (backend_available(Sha1Backend::shani)) backend = Sha1Backend::shani;
  }
  return function_of(backend);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void compress_bytes(Sha1State* state, const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  sha1_compress(state, w);
}

}  // namespace

const char* sha1_backend_name(Sha1Backend backend) {
  return backend == Sha1Backend::shani ? "shani" : "portable";
}

std::vector<Sha1Backend> sha1_available_backends() {
  std::vector<Sha1Backend> out{Sha1Backend::portable};
  if (backend_available(Sha1Backend::shani)) out.push_back(Sha1Backend::shani);
  return out;
}

bool sha1_force_backend(Sha1Backend backend) {
  if (!backend_available(backend)) return false;
  chosen_blocks.store(function_of(backend), std::memory_order_relaxed);
  return true;
}

void sha1_blocks(Sha1State* state, const uint8_t* data, size_t blocks) {
  BlocksFn blocks_fn = chosen_blocks.load(std::memory_order_relaxed);
  if (blocks_fn == nullptr) {
    blocks_fn = choose();
    chosen_blocks.store(blocks_fn, std::memory_order_relaxed);
  }
  if (blocks != 0) blocks_fn(state->h, data, blocks);
}

void sha1_init(Sha1State* state) {
  state->h[0] = 0x67452301u;
  state->h[1] = 0xEFCDAB89u;
  state->h[2] = 0x98BADCFEu;
  state->h[3] = 0x10325476u;
  state->h[4] = 0xC3D2E1F0u;
}

void sha1_store_digest(Sha1State* state) {
  uint8_t bytes[20];
  for (int i = 0; i < 5; ++i) store_be32(bytes + 4 * i, state->h[i]);
  std::memcpy(state->h, bytes, sizeof bytes);
}

int sha1_process(const void* data, Sha1State* state, uint64_t length, int flags,
                 uint64_t total_length) {
  if (flags & SHA1_INIT) sha1_init(state);
  if (!(flags & SHA1_FINAL) && length % 64 != 0) return 1;

  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint64_t full = length / 64;
  sha1_blocks(state, bytes, static_cast<size_t>(full));
  if ((flags & SHA1_INIT) && (flags & SHA1_FINAL) && total_length == 0) total_length = length;
  if (!(flags & SHA1_FINAL)) return 0;

  // Padding: 0x80 after the tail, zeros, and the 64-bit bit count in the last eight bytes.
  const size_t tail = static_cast<size_t>(length % 64);
  uint8_t block[64] = {0};
  if (tail != 0) std::memcpy(block, bytes + full * 64, tail);
  block[tail] = 0x80;
  if (tail >= 56) {
    compress_bytes(state, block);
    std::memset(block, 0, sizeof block);
  }
  store_be32(block + 56, static_cast<uint32_t>(total_length >> 29));
  store_be32(block + 60, static_cast<uint32_t>(total_length << 3));
  compress_bytes(state, block);
  sha1_store_digest(state);
  return 0;
}
