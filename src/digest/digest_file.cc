// digest_file: one reading plan for both digests. Full 256 KiB chunks while more than a chunk
// is left; then SHA-1 reads the rest in one read, the legacy digest its whole blocks and then
// its last 0 to 63 bytes, as release 0.9 did.
#include "digest_file.h"

#include "hasher.h"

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
  // True when all `size` bytes arrived.
  bool read(uint8_t* buffer, uint64_t size, uint64_t* total) {
    const uint64_t got = fs_.read_file(handle_, buffer, size);
    *total += got;
    return got == size;
  }
  void close() {
    if (open_) fs_.close_file(handle_);
    open_ = false;
  }

 private:
  FileSystem& fs_;
  ReadHandle handle_;
  bool open_ = false;
};

DigestResult failed(DigestResult result, DigestStatus status, uint64_t at) {
  result.status = status;
  result.failed_at = at;
  return result;
}

}  // namespace

DigestResult digest_file(FileSystem& fs, const NativePath& path, const std::string& shown_path,
                         DigestKind kind, uint8_t* buffer, ProgressSink* progress, bool timed) {
  // Only SHA-1 runs keep a timing log; the legacy digest never read the clock.
  timed = timed && kind == DigestKind::sha1;
  const uint32_t started = timed ? fs.millis() : 0;
  DigestResult result;

  OpenFile file(fs);
  if (!file.open(path, &result.size)) return failed(result, DigestStatus::cannot_open, 0);
  const uint64_t size = result.size;
  if (progress != nullptr) progress->file_started(shown_path, kind);

  Sha1Hasher sha1;
  LegacyHasher legacy;
  Hasher& hasher = kind == DigestKind::sha1 ? static_cast<Hasher&>(sha1) : legacy;
  hasher.init();

  uint64_t offset = 0;
  while (size - offset > kChunkSize) {
    if (!file.read(buffer, kChunkSize, &result.bytes_read)) {
      return failed(result, DigestStatus::short_chunk, offset);
    }
    hasher.update(buffer, kChunkSize / 64);
    if (progress != nullptr) progress->chunk_done(offset, size, kind);
    offset += kChunkSize;
  }

  const uint64_t rest = size - offset;
  if (kind == DigestKind::sha1) {
    const bool complete = file.read(buffer, rest, &result.bytes_read);
    file.close();
    if (timed) {
      result.elapsed_ms = fs.millis() - started;
      result.timed = true;
    }
    if (!complete && rest != 0) return failed(result, DigestStatus::short_rest, offset);
    hasher.final(buffer, rest, size, result.digest);
  } else {
    const uint64_t whole = rest / 64 * 64;
    if (whole != 0) {
      if (!file.read(buffer, whole, &result.bytes_read)) {
        return failed(result, DigestStatus::short_rest, offset);
      }
      hasher.update(buffer, static_cast<size_t>(whole / 64));
    }
    const uint64_t tail = rest - whole;
    if (tail != 0 && !file.read(buffer, tail, &result.bytes_read)) {
      return failed(result, DigestStatus::short_tail, offset + whole);
    }
    file.close();
    hasher.final(buffer, tail, size, result.digest);
  }
  result.status = DigestStatus::complete;
  return result;
}
