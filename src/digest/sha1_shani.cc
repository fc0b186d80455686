// SHA-1 over whole blocks with the x86 SHA extensions (sha1rnds4, sha1nexte, sha1msg1/2).
// Only the functions here carry the ISA target, so the rest of the build keeps the baseline.
#include <cpuid.h>
#include <immintrin.h>

#include "sha1_blocks.h"

bool sha1_shani_supported() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!ssse3 || !sse41) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

// Four rounds per step. Ex carries e plus the message words into sha1rnds4; sha1nexte derives
// the next e from the current a. The schedule runs four words at a time a few steps ahead:
// sha1msg1 and xor prepare, sha1msg2 completes, while the rounds use earlier words.
#define SCHEDULE_STEP(E_IN, E_OUT, M0, M1, M2, M3, F) \
  (E_IN) = _mm_sha1nexte_epu32((E_IN), (M0));         \
  (E_OUT) = abcd;                                     \
  (M1) = _mm_sha1msg2_epu32((M1), (M0));              \
  abcd = _mm_sha1rnds4_epu32(abcd, (E_IN), (F));      \
  (M3) = _mm_sha1msg1_epu32((M3), (M0));              \
  (M2) = _mm_xor_si128((M2), (M0))

__attribute__((target("sha,ssse3,sse4.1"))) void sha1_blocks_shani(uint32_t h[5],
                                                                   const uint8_t* data,
                                                                   size_t blocks) {
  // Reverses all 16 bytes: big-endian words, with W0 in the highest lane as the rounds expect.
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  __m128i e1;

  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abcd_saved = abcd, e0_saved = e0;
    const __m128i* in = reinterpret_cast<const __m128i*>(data);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byte_swap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byte_swap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byte_swap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byte_swap);

    // Rounds 0-15: the message words as loaded, the schedule starting up.
    e0 = _mm_add_epi32(e0, m0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m0 = _mm_sha1msg1_epu32(m0, m1);

    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m1 = _mm_sha1msg1_epu32(m1, m2);
    m0 = _mm_xor_si128(m0, m2);

    e1 = _mm_sha1nexte_epu32(e1, m3);
    e0 = abcd;
    m0 = _mm_sha1msg2_epu32(m0, m3);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m2 = _mm_sha1msg1_epu32(m2, m3);
    m1 = _mm_xor_si128(m1, m3);

    // Rounds 16-67: the steady state, message registers rotating one place per step.
    SCHEDULE_STEP(e0, e1, m0, m1, m2, m3, 0);  // 16-19
    SCHEDULE_STEP(e1, e0, m1, m2, m3, m0, 1);  // 20-23
    SCHEDULE_STEP(e0, e1, m2, m3, m0, m1, 1);  // 24-27
    SCHEDULE_STEP(e1, e0, m3, m0, m1, m2, 1);  // 28-31
    SCHEDULE_STEP(e0, e1, m0, m1, m2, m3, 1);  // 32-35
    SCHEDULE_STEP(e1, e0, m1, m2, m3, m0, 1);  // 36-39
    SCHEDULE_STEP(e0, e1, m2, m3, m0, m1, 2);  // 40-43
    SCHEDULE_STEP(e1, e0, m3, m0, m1, m2, 2);  // 44-47
    SCHEDULE_STEP(e0, e1, m0, m1, m2, m3, 2);  // 48-51
    SCHEDULE_STEP(e1, e0, m1, m2, m3, m0, 2);  // 52-55
    SCHEDULE_STEP(e0, e1, m2, m3, m0, m1, 2);  // 56-59
    SCHEDULE_STEP(e1, e0, m3, m0, m1, m2, 3);  // 60-63
    SCHEDULE_STEP(e0, e1, m0, m1, m2, m3, 3);  // 64-67

    // Rounds 68-79: the schedule winds down.
    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    m2 = _mm_sha1msg2_epu32(m2, m1);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    m3 = _mm_xor_si128(m3, m1);

    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    m3 = _mm_sha1msg2_epu32(m3, m2);
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);

    e1 = _mm_sha1nexte_epu32(e1, m3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

    // Add this block's result into the chaining values.
    e0 = _mm_sha1nexte_epu32(e0, e0_saved);
    abcd = _mm_add_epi32(abcd, abcd_saved);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1b));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
