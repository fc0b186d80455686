// The sha1sum list. A release-0.9 digest cannot be told from SHA-1 by the report alone (no line
// says -o), so every file at a size where the two differ is left out; a line without a size
// cannot be told at all and is listed, with a note.
#include "sha1sum_list.h"

#include <vector>

#include "digest/digest_kind.h"
#include "run/program_messages.h"
#include "verify/name_escape.h"

namespace verify {

namespace {

// The local name, or false when the code page cannot give one this system lists.
bool local_name(const Sha1sumPlace& place, const std::string& name, std::string* out) {
  if (place.code_page == nullptr) {
    *out = name;
    return true;
  }
  return place.code_page->convert(name, out) == Converted::local;
}

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// One file's line, or the count of why it has none.
void list_file(const report::BlockEntry& e, const std::string& relative_folder, bool inexact,
               const std::string& disk_folder, const Sha1sumPlace& place, Console* console,
               Sha1sumCounts* counts) {
  std::string name;
  OwnFile own = OwnFile::none;
  if (e.field != report::DigestField::digest) {
    ++counts->no_digest;
  } else if (inexact || e.name_inexact || !local_name(place, e.name, &name)) {
    ++counts->inexact;
  } else if (place.own && (own = place.own(disk_folder, name)) != OwnFile::none) {
    // Told as what it is, whatever its size.
    ++(own == OwnFile::report ? counts->own_report : counts->own_log);
  } else if (e.form == report::EntryForm::full &&
             digest_kind_row(DigestKind::legacy).differs_from_sha1(e.size)) {
    ++counts->legacy_sizes;
  } else {
    if (e.form != report::EntryForm::full) ++counts->sizeless;
    static const char kDigits[] = "0123456789abcdef";
    std::string line;
    for (uint8_t b : e.digest) {
      line += kDigits[b >> 4];
      line += kDigits[b & 15];
    }
    line += "  ";
    std::string path = place.prefix + join(relative_folder, name);
    // sha1sum reads its standard input for a file named "-".
    if (path == "-") path = "./-";
    const bool escaped = append_escaped_name(&line, path, kEscapeSha1sum);
    line += '\n';
    console->write(escaped ? "\\" + line : line);
    ++counts->listed;
  }
}

}  // namespace

bool write_sha1sum_folders(report::ReportStream& stream, const Sha1sumPlace& place,
                           Console* console, Sha1sumCounts* counts) {
  // By depth: each folder's path relative to the start folder, whether a name in it could not be
  // shown or converted, and the names of its sub-folders the report could not show exactly.
  struct Level {
    std::string relative;
    bool inexact = false;
    std::vector<std::string> inexact_children;
  };
  std::vector<Level> levels;
  uint64_t entered_line = 0;  // the folder line of the block the levels end with
  const auto level_of = [&](const report::FolderBlock& block) -> Level& {
    if (entered_line == block.line) return levels[block.depth];
    entered_line = block.line;
    levels.resize(block.depth + 1);
    Level& level = levels[block.depth];
    level = Level();
    if (block.depth > 0) {
      const Level& parent = levels[block.depth - 1];
      std::string name;
      bool shown = local_name(place, block.name, &name);
      for (const std::string& alike : parent.inexact_children) shown = shown && alike != block.name;
      level.relative = join(parent.relative, name);
      level.inexact = parent.inexact || !shown;
    }
    return level;
  };
  const report::ReportStream::FileSink sink = [&](const report::FolderBlock& block,
                                                  const report::BlockEntry& e) {
    const Level& level = level_of(block);
    list_file(e, level.relative, level.inexact, join(place.folder, level.relative), place, console,
              counts);
  };
  report::FolderBlock block;
  for (;;) {
    const report::StreamStep step = stream.next(&block, &sink);
    if (step == report::StreamStep::end) return true;
    if (step == report::StreamStep::bad) return false;
    Level& level = level_of(block);
    for (const report::BlockEntry& e : block.entries) {
      if (e.folder && e.name_inexact) level.inexact_children.push_back(e.name);
    }
  }
}

void write_sha1sum_single(const report::SingleReport& single, const std::string& name,
                          const std::string& disk_folder, const Sha1sumPlace& place,
                          Console* console, Sha1sumCounts* counts) {
  report::BlockEntry e = single.entry;
  e.name = name;
  Sha1sumPlace converted = place;
  converted.code_page = nullptr;  // the name is local already
  list_file(e, std::string(), false, disk_folder, converted, console, counts);
}

void tell_sha1sum_counts(const Sha1sumCounts& c,
                         const std::function<void(const std::string&)>& error_line) {
  // Each reason in the words for one file and for more.
  const auto tell = [&](uint64_t n, const char* one, const char* many) {
    if (n == 0) return;
    error_line(program_line(kCheckName, std::to_string(n) + (n == 1 ? " file" : " files") +
                                            " left out: " + (n == 1 ? one : many)));
  };
  tell(c.no_digest, "the report holds no digest of it (forty f, or the dashes of -i)",
       "the report holds no digest of them (forty f, or the dashes of -i)");
  tell(c.legacy_sizes,
       "at its size (modulo 64 from 55 to 63) the digest may be release 0.9's, which sha1sum "
       "cannot check",
       "at their sizes (modulo 64 from 55 to 63) the digests may be release 0.9's, which sha1sum "
       "cannot check");
  tell(c.inexact, "the report could not show its name exactly",
       "the report could not show their names exactly");
  // The report and its timing log lie once each in a tree.
  const uint64_t own = c.own_report + c.own_log;
  tell(own,
       c.own_report > 0 ? "the report itself, listed in it as it stood before"
                        : "the report's timing log, listed in the report as it stood before",
       "the report itself and its timing log, listed in the report as they stood before");
  if (c.sizeless > 0) {
    const bool one = c.sizeless == 1;
    error_line(program_line(
        kCheckName,
        std::to_string(c.sizeless) +
            (one ? " file listed without a size: where the report was made with -o at a size "
                   "whose remainder modulo 64 is 55 to 63, it holds"
                 : " files listed without a size: where the report was made with -o, those "
                   "whose size modulo 64 is 55 to 63 hold") +
            " release 0.9's digest, which sha1sum reports as FAILED"));
  }
}

}  // namespace verify
