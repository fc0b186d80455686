// digest_file: one reading plan for both digests. Full 256 KiB chunks while more than a chunk
// is left; then SHA-1 reads the rest in one read, the legacy digest its whole blocks and then
// its last 0 to 63 bytes, as release 0.9 did. The reads are made either on demand or, for large
// files, by a reader thread that follows the same plan a few buffers ahead.
#include "digest_file.h"
#include "reading_plan.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "sha1.h"

namespace {

// An open file that closes itself on every way out.
class OpenFile {
 public:
  explicit OpenFile(FileSystem& fs) : fs_(fs) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool open(const NativePath& path, uint64_t* size) {
    open_ = fs_.open_file(path, &handle_, size);
    return open_;
  }
  bool open_in(const FolderHandle& folder, const DirEntry& entry, FileFacts* facts) {
    open_ = fs_.open_file_in(folder, entry, &handle_, facts);
    return open_;
  }
  int open_error() const { return handle_.error; }
  // The bytes that arrived (`size` unless the file ended or a read failed).
  uint64_t read(uint8_t* buffer, uint64_t size) { return fs_.read_file(handle_, buffer, size); }
  void close() {
    if (open_) fs_.close_file(handle_);
    open_ = false;
  }

 private:
  FileSystem& fs_;
  ReadHandle handle_;
  bool open_ = false;
};

// The sizes of the reads of a file of `size` bytes, in order, and what each one coming up short
// is reported as.
class ReadPlan {
 public:
  ReadPlan(uint64_t size, const DigestKindRow& kind)
      : chunks_(size == 0 ? 0 : (size - 1) / kChunkSize), rest_(size - chunks_ * kChunkSize) {
    if (!kind.reads_tail_apart) {
      add(rest_, DigestStatus::short_rest);
    } else {
      // The whole blocks and the tail, each only when there is one.
      const uint64_t whole = rest_ / 64 * 64;
      if (whole != 0) add(whole, DigestStatus::short_rest);
      if (rest_ - whole != 0) add(rest_ - whole, DigestStatus::short_tail);
    }
  }
  uint64_t chunks() const { return chunks_; }
  // False once every read is made.
  bool next(uint64_t* size, DigestStatus* if_short = nullptr) {
    DigestStatus status = DigestStatus::short_chunk;
    if (done_ < chunks_) {
      *size = kChunkSize;
    } else if (done_ - chunks_ < lasts_) {
      *size = last_[done_ - chunks_].size;
      status = last_[done_ - chunks_].if_short;
    } else {
      return false;
    }
    ++done_;
    if (if_short != nullptr) *if_short = status;
    return true;
  }
  // Every read is made.
  bool done() const { return done_ == chunks_ + lasts_; }

 private:
  struct Last {
    uint64_t size;
    DigestStatus if_short;
  };
  void add(uint64_t size, DigestStatus if_short) { last_[lasts_++] = Last{size, if_short}; }

  uint64_t chunks_;
  uint64_t rest_;
  Last last_[2] = {};
  uint64_t lasts_ = 0;
  uint64_t done_ = 0;
};

// Gives the digest each read of the plan in turn.
class Pieces {
 public:
  virtual ~Pieces() = default;
  // The next read of the plan, of `size` bytes: where they are, and whether all arrived.
  virtual bool next(uint64_t size, uint8_t** data, uint64_t* bytes_read) = 0;
};

class DirectPieces : public Pieces {
 public:
  DirectPieces(OpenFile& file, uint8_t* buffer) : file_(file), buffer_(buffer) {}
  bool next(uint64_t size, uint8_t** data, uint64_t* bytes_read) override {
    *data = buffer_;
    const uint64_t got = file_.read(buffer_, size);
    *bytes_read += got;
    return got == size;
  }

 private:
  OpenFile& file_;
  uint8_t* buffer_;
};

// A reader thread makes the plan's reads into the buffers in turn, while the caller hashes what
// it was given before. It stops after the plan's last read or the first one that came up short,
// which is also where the caller stops.
class AheadPieces : public Pieces {
 public:
  AheadPieces(OpenFile& file, const ReadAheadBuffers& buffers, ReadPlan plan)
      : file_(file), buffers_(buffers), thread_([this, plan] { read_all(plan); }) {}
  ~AheadPieces() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  bool next(uint64_t, uint8_t** data, uint64_t* bytes_read) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Asking for the next piece hands the one before back: its hashing is done.
    if (taken_ > 0) {
      released_ = taken_;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return made_ > taken_; });
    const Piece& piece = pieces_[taken_ % ReadAheadBuffers::kCount];
    *data = buffers_.data(static_cast<int>(taken_ % ReadAheadBuffers::kCount));
    *bytes_read += piece.got;
    ++taken_;
    return piece.got == piece.size;
  }

 private:
  struct Piece {
    uint64_t size = 0;
    uint64_t got = 0;
  };

  void read_all(ReadPlan plan) {
    uint64_t size = 0;
    for (uint64_t k = 0; plan.next(&size); ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Every buffer but the one being hashed may be filling.
        changed_.wait(lock, [&] { return stop_ || k - released_ < ReadAheadBuffers::kCount; });
        if (stop_) return;
      }
      const int at = static_cast<int>(k % ReadAheadBuffers::kCount);
      const uint64_t got = file_.read(buffers_.data(at), size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_[at].size = size;
        pieces_[at].got = got;
        made_ = k + 1;
      }
      changed_.notify_all();
      if (got != size) return;
    }
  }

  OpenFile& file_;
  const ReadAheadBuffers& buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Piece pieces_[ReadAheadBuffers::kCount];
  uint64_t made_ = 0;      // pieces read
  uint64_t taken_ = 0;     // pieces given to the hashing
  uint64_t released_ = 0;  // pieces whose buffers are free again
  bool stop_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

DigestResult failed(DigestResult result, DigestStatus status, uint64_t at) {
  result.status = status;
  result.failed_at = at;
  return result;
}

// The digest over the plan's pieces, the file already open. After the last read the file is
// closed and, where timed, the reading time taken, whether that read came up short or not.
DigestResult digest_pieces(FileSystem& fs, OpenFile& file, Pieces& pieces, ReadPlan plan,
                           DigestResult result, const std::string& shown_path,
                           const DigestKindRow& kind, ProgressSink* progress, bool timed,
                           uint32_t started) {
  const uint64_t size = result.size;
  if (progress != nullptr) progress->file_started(shown_path, kind.kind);
  const auto reading_done = [&] {
    file.close();
    if (timed) {
      result.elapsed_ms = fs.millis() - started;
      result.timed = true;
    }
  };

  Sha1Context context;
  uint8_t* data = nullptr;
  uint64_t offset = 0;
  uint64_t read_size = 0;
  DigestStatus if_short = DigestStatus::complete;
  if (plan.done()) reading_done();  // a plan without reads
  for (uint64_t k = 0; plan.next(&read_size, &if_short); ++k) {
    const bool complete = pieces.next(read_size, &data, &result.bytes_read);
    if (plan.done()) reading_done();
    if (!complete) return failed(result, if_short, offset);
    context.update(data, static_cast<size_t>(read_size));
    if (k < plan.chunks() && progress != nullptr) progress->chunk_done(offset, size, kind.kind);
    offset += read_size;
  }
  kind.close(context, result.digest);
  result.status = DigestStatus::complete;
  return result;
}

// Where the file is: a path, or an entry of a folder kept open.
struct FileAt {
  const NativePath* path = nullptr;
  const FolderHandle* folder = nullptr;
  const DirEntry* entry = nullptr;
};

// Gives the same buffers whatever the file.
class FixedAhead : public AheadSource {
 public:
  explicit FixedAhead(const ReadAheadBuffers* buffers) : buffers_(buffers) {}
  const ReadAheadBuffers* ahead_buffers() override { return buffers_; }

 private:
  const ReadAheadBuffers* buffers_;
};

DigestResult digest(FileSystem& fs, const FileAt& at, const std::string& shown_path,
                    DigestKind kind, uint8_t* buffer, AheadSource* source, bool among_workers,
                    ProgressSink* progress, bool timed) {
  const DigestKindRow& row = digest_kind_row(kind);
  timed = timed && row.timed;
  const uint32_t started = timed ? fs.millis() : 0;
  DigestResult result;

  OpenFile file(fs);
  const bool opened = at.path != nullptr ? file.open(*at.path, &result.size)
                                         : file.open_in(*at.folder, *at.entry, &result.facts);
  if (at.path == nullptr) result.size = result.facts.size;
  if (!opened) {
    result.open_error = file.open_error();
    return failed(result, DigestStatus::cannot_open, 0);
  }
  const ReadPlan plan(result.size, row);
  const ReadAheadBuffers* ahead = nullptr;
  if (source != nullptr && reading_plan(result.size, among_workers) == ReadingPlan::read_ahead) {
    ahead = source->ahead_buffers();
  }
  if (ahead != nullptr) {
    // A reader thread that cannot be had leaves the reading to this one: the same reads.
    std::optional<AheadPieces> pieces;
    try {
      pieces.emplace(file, *ahead, plan);
    } catch (const std::system_error&) {
    }
    if (pieces.has_value()) {
      return digest_pieces(fs, file, *pieces, plan, result, shown_path, row, progress, timed,
                           started);
    }
    result.read_in_turn = true;
  }
  DirectPieces pieces(file, ahead != nullptr ? ahead->data(0) : buffer);
  return digest_pieces(fs, file, pieces, plan, result, shown_path, row, progress, timed, started);
}

}  // namespace

DigestResult digest_file(FileSystem& fs, const NativePath& path, const std::string& shown_path,
                         DigestKind kind, uint8_t* buffer, ProgressSink* progress, bool timed) {
  FileAt at;
  at.path = &path;
  return digest(fs, at, shown_path, kind, buffer, nullptr, false, progress, timed);
}

DigestResult digest_file_reading_ahead(FileSystem& fs, const NativePath& path,
                                       const std::string& shown_path, DigestKind kind,
                                       const ReadAheadBuffers& buffers, ProgressSink* progress,
                                       bool timed) {
  FileAt at;
  at.path = &path;
  FixedAhead source(&buffers);
  // Read in turn, the first of the buffers serves.
  return digest(fs, at, shown_path, kind, buffers.data(0), &source, false, progress, timed);
}

DigestResult digest_in(FileSystem& fs, const FolderHandle& folder, const DirEntry& entry,
                       const std::string& shown_path, DigestKind kind, uint8_t* buffer,
                       AheadSource* ahead, bool among_workers, ProgressSink* progress, bool timed) {
  FileAt at;
  at.folder = &folder;
  at.entry = &entry;
  return digest(fs, at, shown_path, kind, buffer, ahead, among_workers, progress, timed);
}
