// The portable SHA-1 compression: straight-line code with all 80 steps unrolled and the message
// schedule kept in a rolling window of sixteen words, so it lives in registers and L1.
#include <cstring>

#include "sha1_blocks.h"

namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// W(t) is word t of the schedule; only the last sixteen are ever needed, so they share slots.
#define W(t) w[(t)&15]
#define SCHEDULE(t) (W(t) = rol(W((t) + 13) ^ W((t) + 8) ^ W((t) + 2) ^ W(t), 1))

// The variables rotate by renaming instead of moving: each step names them one place on.
#define STEP(t, a, b, c, d, e, f, k, x)   \
  do {                                    \
    (e) += rol((a), 5) + (f) + (k) + (x); \
    (b) = rol((b), 30);                   \
  } while (0)

#define F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define F2(b, c, d) ((b) ^ (c) ^ (d))
#define F3(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

#define R0(t, a, b, c, d, e) STEP(t, a, b, c, d, e, F1(b, c, d), 0x5a827999u, W(t))
#define R1(t, a, b, c, d, e) STEP(t, a, b, c, d, e, F1(b, c, d), 0x5a827999u, SCHEDULE(t))
#define R2(t, a, b, c, d, e) STEP(t, a, b, c, d, e, F2(b, c, d), 0x6ed9eba1u, SCHEDULE(t))
#define R3(t, a, b, c, d, e) STEP(t, a, b, c, d, e, F3(b, c, d), 0x8f1bbcdcu, SCHEDULE(t))
#define R4(t, a, b, c, d, e) STEP(t, a, b, c, d, e, F2(b, c, d), 0xca62c1d6u, SCHEDULE(t))

#define FIVE(R, t)           \
  R((t) + 0, a, b, c, d, e); \
  R((t) + 1, e, a, b, c, d); \
  R((t) + 2, d, e, a, b, c); \
  R((t) + 3, c, d, e, a, b); \
  R((t) + 4, b, c, d, e, a)

namespace {

// One block given as sixteen big-endian words; the words are only read.
void compress(uint32_t h[5], const uint32_t words[16]) {
  uint32_t w[16];
  std::memcpy(w, words, sizeof w);  // the caller's words stay untouched
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

  // One line per group of steps shows the schedule of the rounds.
  // clang-format off
  FIVE(R0, 0); FIVE(R0, 5); FIVE(R0, 10);
  R0(15, a, b, c, d, e); R1(16, e, a, b, c, d); R1(17, d, e, a, b, c); R1(18, c, d, e, a, b);
  R1(19, b, c, d, e, a);
  FIVE(R2, 20); FIVE(R2, 25); FIVE(R2, 30); FIVE(R2, 35);
  FIVE(R3, 40); FIVE(R3, 45); FIVE(R3, 50); FIVE(R3, 55);
  FIVE(R4, 60); FIVE(R4, 65); FIVE(R4, 70); FIVE(R4, 75);
  // clang-format on

  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void sha1_blocks_portable(uint32_t h[5], const uint8_t* data, size_t blocks) {
  // A local copy of the chaining words: stores to it cannot alias the message bytes.
  uint32_t state[5];
  std::memcpy(state, h, sizeof state);
  uint32_t w[16];
  for (; blocks != 0; --blocks, data += 64) {
    for (size_t i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    compress(state, w);
  }
  std::memcpy(h, state, sizeof state);
}
