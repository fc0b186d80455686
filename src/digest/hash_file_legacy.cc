// hash_file_legacy: the digest that release 0.9 wrote. It equals SHA-1 unless the size modulo 64
// is 55 to 63, where that release closed the message with two blocks of its own making; stored
// reports hold those values, so they are reproduced to the bit.
#include <cinttypes>
#include <cstring>

#include "digest_io.h"
#include "hash_file.h"
#include "report/emit.h"
#include "report/run_state.h"

namespace {

const char kBlankLine[] =
    "                                                                           \r";

void load_words(uint32_t w[16], const uint8_t* block) {
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
}

int fail(int result, const char* text) {
  ++error_count;
  emit(text, 1);
  return result;
}

// The final block or blocks over the tail of t bytes (0 to 63) and the 64-bit bit count.
void finish(Sha1State* state, const uint8_t* tail, size_t t, uint64_t size) {
  uint8_t block[64] = {0};
  if (t != 0) std::memcpy(block, tail, t);
  uint32_t w[16];
  const uint32_t bits_high = static_cast<uint32_t>(size >> 29);
  const uint32_t bits_low = static_cast<uint32_t>(size << 3);

  if (t <= 54) {
    block[t] = 0x80;
    load_words(w, block);
    w[14] = bits_high;
    w[15] = bits_low;
    sha1_compress(state, w);
    return;
  }
  // Release 0.9 put the end marker at t mod 4 instead of t, over a tail byte, and left the bit
  // count for a second block that keeps words 5 to 13 of the first.
  block[t % 4] = 0x80;
  load_words(w, block);
  sha1_compress(state, w);
  w[0] = w[1] = w[2] = w[3] = w[4] = 0;
  w[14] = bits_high;
  w[15] = bits_low;
  sha1_compress(state, w);
}

}  // namespace

int hash_file_legacy(const char* path, Sha1State* state, uint8_t* buffer, int show_progress) {
  sha1_init(state);

  DigestFile file;
  uint64_t size = 0;
  if (!file.open(path, &size)) return report_open_failure(path);

  if (show_progress) {
    console_write(kBlankLine, sizeof kBlankLine - 1);
    const size_t length = std::strlen(path);
    if (length <= 55) {
      console_printf("T:% 5.0fMb F:% 5.1f%%  %s\r", megabytes_done, 0.0, path);
    } else {
      console_printf("T:% 5.0fMb F:% 5.1f%%  ..%s\r", megabytes_done, 0.0, path + length - 53);
    }
  }

  uint64_t offset = 0;
  while (size - offset > kChunkSize) {
    if (!file.read(buffer, kChunkSize)) {
      return fail(2, compose("Error reading file %s at pos %" PRId64 "\n", path,
                             static_cast<int64_t>(offset)));
    }
    sha1_blocks(state, buffer, kChunkSize / 64);
    if (show_progress) {
      console_printf("T:% 5.0fMb F:% 5.1f%%\r", megabytes_done,
                     100.0 * static_cast<double>(offset) / static_cast<double>(size));
    }
    offset += kChunkSize;
  }

  const uint64_t whole = (size - offset) / 64 * 64;
  if (whole != 0) {
    if (!file.read(buffer, whole)) {
      return fail(3, compose("Error reading file %s at pos %" PRId64 "\n", path,
                             static_cast<int64_t>(offset)));
    }
    sha1_blocks(state, buffer, static_cast<size_t>(whole / 64));
  }

  const size_t t = static_cast<size_t>(size % 64);
  if (t != 0 && !file.read(buffer, t)) {
    return fail(3, compose("Error reading file %s at end pos \n", path));
  }
  file.close();

  finish(state, buffer, t, size);
  sha1_store_digest(state);
  return 0;
}
