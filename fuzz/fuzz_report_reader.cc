// Fuzzes the report reader on arbitrary bytes: each line shape and the document order end in
// blocks, an end or a stated problem on a real line; a block read again comes out the same.
#include <cstdint>
#include <cstdlib>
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
