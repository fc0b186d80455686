// The console's progress line while files are read: the megabytes listed so far, how far the
// current file has come, and its name.
#pragma once

#include <string>

#include "digest/digest_file.h"
#include "report/console.h"

class ProgressPrinter : public ProgressSink {
 public:
  // `megabytes_done` is read at every line; it grows as the walk lists files.
  ProgressPrinter(Console* console, const double* megabytes_done)
      : console_(console), megabytes_done_(megabytes_done) {}

  void file_started(const std::string& shown_path, DigestKind kind) override;
  void chunk_done(uint64_t offset, uint64_t size, DigestKind kind) override;
  // "T:% 5.0fMb\r": the megabytes listed, after each sub-folder of a walk without digests.
  void megabytes_listed();

 private:
  Console* console_;
  const double* megabytes_done_;
  std::string name_;
  std::string line_;
};
