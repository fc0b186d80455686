// The paths of --only, split into names below the start folder so that the findings' spelling
// and the report's (another separator, another code page) meet; a path selects itself and
// everything below it.
#include "only_paths.h"

namespace verify {

namespace {

// The names of `path` after `start` and a separator; false when it does not lie there.
bool names_below(const std::string& path, const std::string& start, const char* separators,
                 std::vector<std::string>* out) {
  // Cleared before any return, so a path equal to `start` gives true with no names, which the
  // callers read as the start folder itself.
  out->clear();
  std::string rest;
  if (path == start) return true;
  // A start such as "/" already ends in a separator, so no further one is asked for after it:
  // "/usr" lies below "/" though 'u' follows the prefix.
  const bool start_ends =
      !start.empty() && std::string(separators).find(start.back()) != std::string::npos;
  if (path.size() <= start.size() || path.compare(0, start.size(), start) != 0) return false;
  // The prefix must end at a whole name: with the start "/data", the path "/data2/x" has '2' at
  // this place and is refused.
  if (!start_ends && std::string(separators).find(path[start.size()]) == std::string::npos) {
    return false;
  }
  rest = path.substr(start.size());
  size_t at = 0;
  // Empty pieces are dropped, so doubled and trailing separators do not matter: the rest "//a/b/"
  // gives the names "a" and "b".
  while (at <= rest.size()) {
    const size_t cut = rest.find_first_of(separators, at);
    const size_t end = cut == std::string::npos ? rest.size() : cut;
    if (end > at) out->push_back(rest.substr(at, end - at));
    if (cut == std::string::npos) break;
    at = cut + 1;
  }
  return true;
}

// Compares whole names from the front, so "ab" is not under "a"; an empty `wanted` is above
// everything.
bool under(const std::vector<std::string>& parts, const std::vector<std::string>& wanted) {
  if (wanted.size() > parts.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (parts[i] != wanted[i]) return false;
  }
  return true;
}

}  // namespace

std::string OnlyPaths::local(const std::string& name) const {
  std::string out;
  // A name that does not convert keeps the report's spelling. PATHs in that spelling and the
  // report's lines both pass through here, so they still compare equal.
  if (code_page_ != nullptr && code_page_->convert(name, &out) == Converted::local) return out;
  return name;
}

bool OnlyPaths::set(const std::vector<std::string>& paths, FileSystem& fs,
                    CodePageConverter* code_page, const std::string& shown_start,
                    const std::string& report_start, bool windows, std::string* outside) {
  code_page_ = code_page;
  report_start_ = report_start;
  separator_ = shown_separator(fs);
  // Where the separator is '/', a backslash is an ordinary character of a name and must not split
  // it.
  const char* shown_separators = separator_ == '\\' ? "\\/" : "/";
  const char* report_separators = windows ? "\\/" : "/";
  for (const std::string& given : paths) {
    Wanted w;
    w.given = given;
    // The findings' spelling is tried first and its names are taken as they are; only names
    // matched under the report's start go through the code page.
    if (!names_below(given, shown_start, shown_separators, &w.parts)) {
      if (!names_below(given, report_start, report_separators, &w.parts)) {
        *outside = given;
        return false;
      }
      for (std::string& name : w.parts) name = local(name);
    }
    // Rebuilt from the names rather than copied from `given`, so that a PATH in the report's
    // spelling or with doubled separators still matches in selects().
    w.shown = shown_start;
    for (const std::string& name : w.parts) {
      std::string joined;
      fs.join_shown(&joined, w.shown, name);
      w.shown = std::move(joined);
    }
    // The start folder itself needs no line of the report to count as held.
    if (w.parts.empty()) {
      all_ = true;
      w.held = true;
    }
    wanted_.push_back(std::move(w));
  }
  return true;
}

const OnlyPaths::Parts& OnlyPaths::parts_of(const report::FolderBlock& block, char separator) {
  // Files of one block come one after another, so its path is split and converted once; the line
  // number tells the blocks apart.
  if (parts_line_ != block.line) {
    parts_line_ = block.line;
    const char separators[] = {separator != 0 ? separator : '/', '\0'};
    if (!names_below(block.path, report_start_, separators, &parts_)) parts_.clear();
    for (std::string& name : parts_) name = local(name);
  }
  return parts_;
}

void OnlyPaths::see_block(const report::FolderBlock& block, char separator) {
  // A copy, since names are pushed onto it below while the kept parts must stay those of the
  // block.
  Parts parts = parts_of(block, separator);
  for (Wanted& w : wanted_) {
    if (parts == w.parts) w.held = true;
  }
  // Sub-folder lines: a report of one folder (-b) holds them as lines alone.
  for (const report::BlockEntry& e : block.entries) {
    if (!e.folder) continue;
    parts.push_back(local(e.name));
    for (Wanted& w : wanted_) {
      if (parts == w.parts) w.held = true;
    }
    parts.pop_back();
  }
}

void OnlyPaths::see_file(const report::FolderBlock& block, const report::BlockEntry& file,
                         char separator) {
  Parts parts = parts_of(block, separator);
  parts.push_back(local(file.name));
  // A flag rather than a count per PATH: a file under two overlapping PATHs adds to the totals
  // once.
  bool selected = all_;
  for (Wanted& w : wanted_) {
    if (parts == w.parts) w.held = true;
    if (under(parts, w.parts)) selected = true;
  }
  if (selected) {
    ++files_;
    bytes_ += file.size;
  }
}

const std::string* OnlyPaths::not_held() const {
  for (const Wanted& w : wanted_) {
    if (!w.held) return &w.given;
  }
  return nullptr;
}

// Works on the text of the path, so the character after the prefix decides: for "/data/a",
// "/data/a/x" is selected and "/data/ab" is not.
bool OnlyPaths::selects(const std::string& shown) const {
  if (wanted_.empty() || all_) return true;
  for (const Wanted& w : wanted_) {
    if (shown.size() < w.shown.size() || shown.compare(0, w.shown.size(), w.shown) != 0) continue;
    if (shown.size() == w.shown.size()) return true;
    const char next = shown[w.shown.size()];
    if (next == separator_ || (!w.shown.empty() && w.shown.back() == separator_)) return true;
  }
  return false;
}

}  // namespace verify
