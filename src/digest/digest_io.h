// The clock and file reading that the digest operations go through. Tests replace them to
// drive short reads, record the reading plan and fix the elapsed times.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct DigestIo {
  uint32_t (*millis)();
  bool (*open)(const char* path, ReadHandle* handle, uint64_t* size);
  uint64_t (*read)(ReadHandle handle, void* buffer, uint64_t size);
  void (*close)(ReadHandle handle);
};

extern DigestIo digest_io;

// Size of one read during a digest, and of the reading buffer that holds it.
constexpr uint64_t kChunkSize = 262144;
constexpr uint64_t kReadBufferSize = kChunkSize + 100;

// The reading buffer of a run, zero-filled and page-aligned: copying from the page cache into a
// buffer that is not cache-line aligned runs several times slower on some CPUs.
class ReadBuffer {
 public:
  static constexpr uintptr_t kAlign = 4096;
  ReadBuffer() = default;
  void allocate() {
    storage_.assign(kReadBufferSize + kAlign - 1, 0);
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = storage_.data() + ((kAlign - at % kAlign) % kAlign);
  }
  uint8_t* data() const { return data_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_ = nullptr;
};

// An open file that closes itself on every way out.
class DigestFile {
 public:
  DigestFile() = default;
  ~DigestFile() { close(); }
  DigestFile(const DigestFile&) = delete;
  DigestFile& operator=(const DigestFile&) = delete;

  bool open(const char* path, uint64_t* size) {
    open_ = digest_io.open(path, &handle_, size);
    return open_;
  }
  // True when all `size` bytes arrived.
  bool read(uint8_t* buffer, uint64_t size) { return digest_io.read(handle_, buffer, size) == size; }
  void close() {
    if (open_) digest_io.close(handle_);
    open_ = false;
  }

 private:
  ReadHandle handle_;
  bool open_ = false;
};
