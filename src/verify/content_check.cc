// The content check, run by the workers: the first kind read, and the other kind only when the
// size is one where they differ and the first did not match.
#include "content_check.h"

#include <cstring>

#include "digest/digest_file.h"

namespace verify {

namespace {

// Sizes at which the two kinds' digests differ, and so either may be the one a report holds.
bool kinds_differ(uint64_t size) {
  return digest_kind_row(DigestKind::legacy).differs_from_sha1(size);
}

bool matches(const DigestResult& r, const Digest& expected) {
  return r.status == DigestStatus::complete && std::memcmp(r.digest, expected.data(), 20) == 0;
}

ContentResult failure(const DigestResult& r) {
  ContentResult out;
  out.content = Content::unreadable;
  out.opened = r.status != DigestStatus::cannot_open;
  out.open_error = r.open_error;
  out.failed_at = r.failed_at;
  return out;
}

ContentResult pairing_digests(FileSystem& fs, const ContentJob& job, uint8_t* buffer) {
  ContentResult out;
  for (DigestKind kind : {DigestKind::sha1, DigestKind::legacy}) {
    const DigestResult r = digest_file(fs, job.place, job.shown, kind, buffer, nullptr, false);
    if (r.status != DigestStatus::complete) return failure(r);
    out.digests.emplace_back();
    std::memcpy(out.digests.back().data(), r.digest, 20);
    if (!kinds_differ(r.size)) break;
  }
  out.content = Content::same;
  return out;
}

// Adds each chunk of the first reading to the shared count as it is hashed.
class ChunkCounter : public ProgressSink {
 public:
  ChunkCounter(ContentShared* shared, bool on_caller) : shared_(shared), on_caller_(on_caller) {}
  void file_started(const std::string&, DigestKind) override {}
  void chunk_done(uint64_t offset, uint64_t, DigestKind) override {
    const uint64_t upto = offset + kChunkSize;
    if (upto <= counted_) return;
    shared_->read.fetch_add(upto - counted_, std::memory_order_relaxed);
    counted_ = upto;
    if (on_caller_ && shared_->tick != nullptr) shared_->tick(shared_->tick_context);
  }
  uint64_t counted() const { return counted_; }

 private:
  ContentShared* shared_;
  bool on_caller_;
  uint64_t counted_ = 0;
};

}  // namespace

ContentResult run_content_job(FileSystem& fs, const ContentJob& job, uint8_t* buffer,
                              ContentShared* shared, bool on_caller) {
  if (job.pairing) return pairing_digests(fs, job, buffer);
  std::atomic<bool>* prefer_legacy = &shared->prefer_legacy;
  DigestKind kind = DigestKind::sha1;
  if (job.has_size && kinds_differ(job.size) && prefer_legacy->load(std::memory_order_relaxed)) {
    kind = DigestKind::legacy;
  }
  ChunkCounter counter(shared, on_caller);
  DigestResult r = digest_file(fs, job.place, job.shown, kind, buffer, &counter, false);
  if (r.status == DigestStatus::complete && kinds_differ(r.size) && !matches(r, job.expected)) {
    const DigestKind other = kind == DigestKind::sha1 ? DigestKind::legacy : DigestKind::sha1;
    const DigestResult again = digest_file(fs, job.place, job.shown, other, buffer, nullptr, false);
    if (matches(again, job.expected)) {
      prefer_legacy->store(other == DigestKind::legacy, std::memory_order_relaxed);
    }
    if (again.status != DigestStatus::complete || matches(again, job.expected)) {
      kind = other;
      r = again;
    }
  }
  if (r.status != DigestStatus::complete) {
    ContentResult out = failure(r);
    out.counted = counter.counted();
    return out;
  }
  ContentResult out;
  out.counted = counter.counted();
  if (job.has_size && r.size != job.size) {
    out.content = Content::other_size;
  } else if (!matches(r, job.expected)) {
    out.content = Content::differs;
  } else {
    // Where the two kinds differ, the legacy digest leaves one byte of the file unread.
    out.content = kind == DigestKind::legacy ? Content::same_legacy_partial : Content::same;
  }
  return out;
}

std::string content_problem(FileSystem& fs, const ContentResult& r) {
  if (!r.opened) return r.open_error == 0 ? "not a regular file" : fs.error_text(r.open_error);
  return "a read failed at offset " + std::to_string(r.failed_at);
}

}  // namespace verify
