// The digest of one file, read in 256 KiB chunks through the file-system seam: SHA-1 or the
// release-0.9 digest. It returns what happened; the caller reports, counts and logs it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "digest/digest_kind.h"
#include "platform/file_system.h"

enum class DigestStatus : uint8_t {
  complete,     // the 20 bytes are the digest
  cannot_open,  // "Error opening file"
  short_chunk,  // a 256 KiB chunk came up short: "Error reading file %s at pos %i" (failed_at)
  short_rest,   // a later read came up short: the same text (failed_at)
  short_tail,   // the legacy digest's last 0-63 bytes came up short: "... at end pos "
};

struct DigestResult {
  DigestStatus status = DigestStatus::cannot_open;
  uint8_t digest[20] = {};
  uint64_t size = 0;  // as taken when the file was opened
  uint64_t bytes_read = 0;
  uint64_t failed_at = 0;  // offset of the read that came up short
  int open_error = 0;      // cannot_open: the system's error code (0: not a regular file)
  // The reading time for the timing log, and whether a timing line is due: SHA-1 only, and only
  // once the last piece was read (never after a failed open or a short chunk).
  uint32_t elapsed_ms = 0;
  bool timed = false;
  // Asked to read ahead on a second thread, it read in turn: no thread could be had.
  bool read_in_turn = false;
  // What the open found of the file (digest_in only; `known` false elsewhere).
  FileFacts facts;
};

// Receives the progress of one file's reading (the console's progress line).
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // The file is open; its reading begins.
  virtual void file_started(const std::string& shown_path, DigestKind kind) = 0;
  // A full chunk that began at `offset` has been digested.
  virtual void chunk_done(uint64_t offset, uint64_t size, DigestKind kind) = 0;
};

// Size of one read during a digest, and of the reading buffer that holds it.
constexpr uint64_t kChunkSize = 262144;
constexpr uint64_t kReadBufferSize = kChunkSize + 100;

// A reading buffer, zero-filled and page-aligned: copying from the page cache into a buffer
// that is not cache-line aligned runs several times slower on some CPUs. Taken from calloc,
// whose fresh pages are zero without being touched: a worker that only ever reads tiny files
// keeps one page of it resident, not all 256 KiB.
class ReadBuffer {
 public:
  static constexpr uintptr_t kAlign = 4096;
  ReadBuffer() = default;
  void allocate() {
    storage_.reset(static_cast<uint8_t*>(std::calloc(kReadBufferSize + kAlign - 1, 1)));
    if (!storage_) throw std::bad_alloc();
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.get());
    data_ = storage_.get() + ((kAlign - at % kAlign) % kAlign);
  }
  uint8_t* data() const { return data_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> storage_;
  uint8_t* data_ = nullptr;
};

// The buffers of a digest whose reading runs ahead of its hashing: one being hashed, two being
// filled.
// (The name '__i0' tidy finds here is the compiler's own, in the copy of the array it writes.)
// NOLINTNEXTLINE(bugprone-reserved-identifier)
class ReadAheadBuffers {
 public:
  static constexpr int kCount = 3;
  void allocate() {
    for (ReadBuffer& b : buffers_) b.allocate();
  }
  uint8_t* data(int i) const { return buffers_[i].data(); }

 private:
  ReadBuffer buffers_[kCount];
};

// Digests the file at `path` (native) into the result. `shown_path` is what the progress line
// shows; `progress` may be null. `timed` asks for the reading time (of kinds that are timed).
DigestResult digest_file(FileSystem& fs, const NativePath& path, const std::string& shown_path,
                         DigestKind kind, uint8_t* buffer, ProgressSink* progress, bool timed);

// The same digest, the same reads in the same order, the same progress calls and the same
// result; a file of more than two chunks is read on a thread of its own, chunks ahead of the
// hashing, which overlaps the copying of each chunk with the hashing of the one before.
// `fs.read_file` is then called from that thread.
DigestResult digest_file_reading_ahead(FileSystem& fs, const NativePath& path,
                                       const std::string& shown_path, DigestKind kind,
                                       const ReadAheadBuffers& buffers, ProgressSink* progress,
                                       bool timed);

// The buffers to read a file ahead with, asked for only once a file proves long enough to be
// read ahead; null: it is read in turn.
class AheadSource {
 public:
  virtual ~AheadSource() = default;
  virtual const ReadAheadBuffers* ahead_buffers() = 0;
};

// The same digest of the entry `entry` of a folder kept open, opened by name in it, with what
// its open found in the result's facts. Whether it is read ahead is decided once it is open and
// its size known (`among_workers`: as other workers run beside it); `ahead` may be null.
DigestResult digest_in(FileSystem& fs, const FolderHandle& folder, const DirEntry& entry,
                       const std::string& shown_path, DigestKind kind, uint8_t* buffer,
                       AheadSource* ahead, bool among_workers, ProgressSink* progress, bool timed);
