// Fuzzes the SHA-1 context: the message fed in pieces of random lengths, through every block
// implementation this CPU has, always gives the digests of one piece, for both closings.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "digest/sha1.h"

namespace {

struct Digests {
  uint8_t sha1[20];
  uint8_t legacy[20];
};

Digests close_both(const Sha1Context& context) {
  Digests out;
  Sha1Context copy = context;
  copy.final(out.sha1);
  copy = context;
  copy.final_legacy(out.legacy);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the piece lengths; the rest is the message.
  uint32_t seed = data[0];
  const uint8_t* message = data + 1;
  const size_t length = size - 1;

  sha1_force_backend(Sha1Backend::portable);
  Sha1Context whole;
  whole.update(message, length);
  const Digests expected = close_both(whole);

  for (Sha1Backend backend : sha1_available_backends()) {
    sha1_force_backend(backend);
    Sha1Context context;
    size_t at = 0;
    while (at < length) {
      seed = seed * 1103515245u + 12345u;
      size_t piece = (seed >> 16) % 200;  // empty pieces too, and pieces of several blocks
      if (piece > length - at) piece = length - at;
      context.update(message + at, piece);
      at += piece;
    }
    const Digests got = close_both(context);
    if (std::memcmp(&got, &expected, sizeof got) != 0) std::abort();
  }
  return 0;
}
