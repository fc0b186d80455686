// Fuzzes the report reader on arbitrary bytes: each line shape and the document order end in
// blocks, an end or a stated problem on a real line; a block read again comes out the same; the
// bytes repeated without end, or followed by endless lines that fit no shape, stop the reading
// at a line within them, having read no more than a long line past it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory_source.h"
#include "report/report_stream.h"

namespace {

bool same(const report::FolderBlock& a, const report::FolderBlock& b) {
  if (a.path != b.path || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].name != b.entries[i].name || a.entries[i].size != b.entries[i].size)
      return false;
  }
  return true;
}

// `head` once, then `tail` again and again without end, counting what it gave.
class EndlessSource : public report::ByteSource {
 public:
  EndlessSource(std::string_view head, std::string_view tail, uint64_t* given)
      : head_(head), tail_(tail), given_(given) {}
  bool read(char* data, size_t size, size_t* got) override {
    *got = 0;
    while (*got < size) {
      const bool in_head = at_ < head_.size();
      const std::string& from = in_head ? head_ : tail_;
      const size_t offset = in_head ? static_cast<size_t>(at_)
                                    : static_cast<size_t>((at_ - head_.size()) % tail_.size());
      const size_t n = std::min(size - *got, from.size() - offset);
      std::memcpy(data + *got, from.data() + offset, n);
      *got += n;
      at_ += n;
    }
    *given_ += size;
    return true;
  }
  bool seek(uint64_t) override { return false; }

 private:
  std::string head_, tail_;
  uint64_t at_ = 0;
  uint64_t* given_;
};

// Reads an endless stream as the check's first reading does; it must go bad on a line at most
// `last_line`, having taken at most a line of the longest kind and a read past `bytes`.
void stops_within(std::string_view head, std::string_view tail, uint64_t last_line,
                  uint64_t bytes) {
  uint64_t given = 0;
  report::ReportStream stream(std::make_unique<EndlessSource>(head, tail, &given));
  if (stream.start()) {
    report::FolderBlock block;
    const report::ReportStream::FileSink drop = [](const report::FolderBlock&,
                                                   const report::BlockEntry&) {};
    for (;;) {
      const report::StreamStep step = stream.next(&block, &drop);
      if (step == report::StreamStep::end) std::abort();  // an endless stream never ends whole
      if (step == report::StreamStep::bad) break;
      if (given > bytes + 2 * report::kMaxLineLength) std::abort();
    }
  }
  if (stream.problem().empty() || stream.problem_line() > last_line) std::abort();
  if (given > bytes + 2 * report::kMaxLineLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint64_t lines = 1;
  for (char c : bytes) lines += c == '\n';

  // Each line alone.
  size_t start = 0;
  while (start <= bytes.size()) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    const report::ReportLine line = report::read_line(bytes.substr(start, end - start));
    if (line.kind == report::LineKind::bad && line.problem == nullptr) std::abort();
    start = end + 1;
  }

  if (!bytes.empty()) {
    // The bytes without end: their second copy goes wrong at its first line at the latest (a
    // header where none may stand), or the line the two copies join is too long.
    stops_within("", bytes, 2 * lines + 1, 2 * bytes.size());
    // The bytes, then lines that fit no shape: wrong at the first of them at the latest.
    stops_within(bytes, "\x01\r\n", lines + 1, bytes.size());
  }

  report::ReportStream stream(std::make_unique<MemorySource>(bytes));
  report::ReportStream again(std::make_unique<MemorySource>(bytes));
  if (!stream.start()) {
    if (stream.problem().empty() || stream.problem_line() > lines + 1) std::abort();
    return 0;
  }
  again.start();
  report::FolderBlock block, reread;
  for (int n = 0; n < 100000; ++n) {
    const report::StreamStep step = stream.next(&block);
    if (step == report::StreamStep::end) return 0;
    if (step == report::StreamStep::bad) {
      if (stream.problem().empty() || stream.problem_line() > lines + 1) std::abort();
      return 0;
    }
    if (again.reread_block(stream.block_offset(), block.line - 1, &reread) !=
            report::StreamStep::block ||
        !same(block, reread)) {
      std::abort();
    }
  }
  return 0;
}
