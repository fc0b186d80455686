// Fuzzes sha1_process: the message fed in random whole-block pieces, through every block
// implementation this CPU has, always gives the digest of one call.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "digest/sha1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the piece sizes; the rest is the message.
  uint32_t seed = data[0];
  const uint8_t* message = data + 1;
  const size_t length = size - 1;

  sha1_force_backend(Sha1Backend::portable);
  Sha1State whole;
  sha1_process(message, &whole, length, SHA1_INIT | SHA1_FINAL, 0);

  for (Sha1Backend backend : sha1_available_backends()) {
    sha1_force_backend(backend);
    Sha1State state;
    sha1_process(message, &state, 0, SHA1_INIT, 0);
    size_t at = 0;
    while (length - at >= 64) {
      seed = seed * 1103515245u + 12345u;
      size_t blocks = 1 + (seed >> 16) % 5;
      if (blocks * 64 > length - at) blocks = (length - at) / 64;
      if (sha1_process(message + at, &state, blocks * 64, 0, 0) != 0) std::abort();
      at += blocks * 64;
    }
    sha1_process(message + at, &state, length - at, SHA1_FINAL, length);
    if (std::memcmp(&state, &whole, sizeof state) != 0) std::abort();
    // A length that is no multiple of 64 is refused without SHA1_FINAL.
    if (length % 64 != 0 && sha1_process(message, &state, length, 0, 0) != 1) std::abort();
  }
  return 0;
}
