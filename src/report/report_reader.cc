// The report reader: lines from the bytes, then each line against the shapes of
// report_layout.h. Captions and suffixes are cut out of the writer's own formats, so the two
// sides cannot drift apart.
#include "report_reader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "report/format.h"
#include "report/report_layout.h"

namespace report {

// --- Sources and lines -------------------------------------------------------------------------

namespace {

// fseek takes a long, which is 32 bits on Windows: step there for reports past 2 GiB.
bool seek_file(std::FILE* file, uint64_t offset) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  constexpr uint64_t kStep = 1u << 30;
  while (offset > 0) {
    const uint64_t step = offset < kStep ? offset : kStep;
    // Each step is relative to the last: 2.5 GiB is reached by 1 GiB, 1 GiB and 0.5 GiB, and each
    // step fits a 32-bit long.
    if (std::fseek(file, static_cast<long>(step), SEEK_CUR) != 0) return false;
    offset -= step;
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

// The copies of what could be read only once, by the path they were opened by. A copy serves
// later opens once its reading has reached the end.
struct ReportOpener::Copies {
  struct Copy {
    std::shared_ptr<std::FILE> file;
    bool whole = false;
  };
  std::mutex mutex;
  std::map<std::string, Copy> by_path;
};

namespace {

// What can be read only once, read as it comes and kept in a copy for the readings after it. A
// piece goes into the copy when the next one is asked for, once the reader has taken the lines
// it held: a stream that stops being a report stops its reading there, and the copy never holds
// more than the reader has been through (a device or an endless pipe is never drained first).
class CopyingSource : public ByteSource {
 public:
  CopyingSource(std::FILE* stream, std::shared_ptr<std::FILE> copy,
                std::shared_ptr<ReportOpener::Copies> copies, std::string path)
      : stream_(stream),
        copy_(std::move(copy)),
        copies_(std::move(copies)),
        path_(std::move(path)) {}

  bool read(char* data, size_t size, size_t* got) override {
    *got = 0;
    if (!keep()) return false;
    *got = std::fread(data, 1, size, stream_.get());
    if (*got < size && std::ferror(stream_.get())) return false;
    if (*got == 0) {
      if (std::fflush(copy_.get()) != 0) return false;
      std::lock_guard<std::mutex> lock(copies_->mutex);
      copies_->by_path[path_].whole = true;
      return true;
    }
    held_.assign(data, data + *got);
    return true;
  }
  // A pipe goes one way; its copy is for the readings after this one.
  bool seek(uint64_t) override { return false; }

 private:
  bool keep() {
    if (!held_.empty() && std::fwrite(held_.data(), 1, held_.size(), copy_.get()) != held_.size()) {
      return false;
    }
    held_.clear();
    return true;
  }

  std::unique_ptr<std::FILE, FileCloser> stream_;
  std::shared_ptr<std::FILE> copy_;
  std::shared_ptr<ReportOpener::Copies> copies_;
  std::string path_;
  std::vector<char> held_;  // handed to the reader, not yet in the copy
};

}  // namespace

ReportOpener::ReportOpener() : copies_(std::make_shared<Copies>()) {}

std::unique_ptr<ByteSource> ReportOpener::open(const std::string& path, std::string* error) {
  Copies& copies = *copies_;
  std::lock_guard<std::mutex> lock(copies.mutex);
  // Opened again, a drained pipe would give nothing (or wait for a writer that never comes).
  const auto copied = copies.by_path.find(path);
  if (copied != copies.by_path.end()) {
    if (!copied->second.whole) {
      *error = "it can be read only once, and its first reading has not reached the end";
      return nullptr;
    }
    return std::make_unique<FileSource>(copied->second.file);
  }
  std::FILE* file = platform_open_for_reading(path.c_str(), error);
  if (file == nullptr) return nullptr;
  if (platform_file_rereadable(file)) return std::make_unique<FileSource>(file);
  std::unique_ptr<std::FILE, FileCloser> stream(file);
  std::shared_ptr<std::FILE> copy(platform_temporary_file(error), FileCloser());
  if (copy == nullptr) {
    *error = "it can be read only once, and no temporary file could be made for a copy: " + *error;
    return nullptr;
  }
  copies.by_path[path].file = copy;
  return std::make_unique<CopyingSource>(stream.release(), std::move(copy), copies_, path);
}

// Reads from this source's own position_, so that several sources can take turns on one shared
// copy. The seek and the read are separate steps without a lock between them, so the turns must
// not overlap.
bool FileSource::read(char* data, size_t size, size_t* got) {
  // A shared copy's place is moved by its other readers.
  if (shared_ && !seek_file(file_.get(), position_)) {
    *got = 0;
    return false;
  }
  *got = std::fread(data, 1, size, file_.get());
  position_ += *got;
  // Fewer bytes than asked for is no failure at the end of the file; only the stream's error flag
  // makes it one. `got` counts the bytes delivered in either case.
  return *got == size || !std::ferror(file_.get());
}

bool FileSource::seek(uint64_t offset) {
  if (!seek_file(file_.get(), offset)) return false;
  position_ = offset;
  return true;
}

namespace {
constexpr size_t kReadSize = size_t{256} * 1024;
}

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(kReadSize) {}

// Replaces the whole buffer, so it may be called only when begin_ has reached end_. A read that
// fails after delivering bytes still returns true: failed_ stays set, and next() reports it once a
// later fill brings nothing.
bool LineReader::fill() {
  if (at_end_) return false;
  size_t got = 0;
  if (!source_->read(buffer_.data(), buffer_.size(), &got)) failed_ = true;
  begin_ = 0;
  end_ = got;
  // Counts bytes taken from the source, including those in the buffer that no line has used yet.
  consumed_ += got;
  // Only an empty read ends the input; after a short one the source is asked again.
  if (got == 0) at_end_ = true;
  return got > 0;
}

// `offset` should be the start of a line and `number` the count of lines before it, because next()
// adds one before it returns a line. To go on at the tenth line, pass 9.
bool LineReader::restart_at(uint64_t offset, uint64_t number) {
  if (!source_->seek(offset)) return false;
  // Drops the buffered bytes, which belong to the old place. The two flags must go as well: with
  // at_end_ still set, fill would refuse to read.
  begin_ = end_ = 0;
  at_end_ = failed_ = false;
  consumed_ = offset;
  number_ = number;
  return true;
}

// Hands out one line without its line end. The view points into buffer_ or long_line_, so it holds
// only until the next call or restart. A line inside one buffer is not copied; one that crosses a
// refill is gathered in long_line_.
LineRead LineReader::next(std::string_view* line, bool* ended) {
  long_line_.clear();
  bool spans = false;
  for (;;) {
    // Nothing more to read. A failed read takes precedence over text already gathered; otherwise
    // that text is a last line without a line feed and is returned with `ended` false.
    if (begin_ == end_ && !fill()) {
      if (failed_) return LineRead::read_failed;
      if (!spans) return LineRead::end;
      ++number_;
      *line = long_line_;
      *ended = false;
      return LineRead::line;
    }
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    if (lf == nullptr) {
      // Tested before appending, here and below, so long_line_ never outgrows kMaxLineLength. The
      // line is counted first, so number_ already refers to the line that is too long.
      if (long_line_.size() + (end_ - begin_) > kMaxLineLength) {
        ++number_;
        return LineRead::too_long;
      }
      long_line_.append(start, end_ - begin_);
      // The rest of the buffer is now in long_line_; marking it used makes the next round refill.
      // With "abc" here and "def\n" in the next buffer, the line becomes "abcdef".
      begin_ = end_;
      spans = true;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
    begin_ += length + 1;
    ++number_;
    std::string_view text;
    if (spans) {
      if (long_line_.size() + length > kMaxLineLength) return LineRead::too_long;
      long_line_.append(start, length);
      text = long_line_;
    } else {
      if (length > kMaxLineLength) return LineRead::too_long;
      text = std::string_view(start, length);
    }
    // Only one carriage return belongs to the line end. Of "a\r\r\n" one stays in the text, and
    // read_line refuses it.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    *line = text;
    *ended = true;
    return LineRead::line;
  }
}

// --- Shapes ------------------------------------------------------------------------------------

namespace {

using sv = std::string_view;

// The literal text of a format before its first conversion.
sv prefix_of(const char* format) {
  // Leading line feeds of a format are dropped, because a line from LineReader never holds one.
  // For "\nAB: %16u CD\n" the prefix is "AB: ". A format without a conversion is all prefix.
  const sv f(format);
  sv prefix = f.substr(0, f.find('%'));
  while (!prefix.empty() && prefix.front() == '\n') prefix.remove_prefix(1);
  return prefix;
}

// The literal text after a format's last conversion, without the line ends.
sv suffix_of(const char* format) {
  sv f(format);
  const size_t percent = f.rfind('%');
  if (percent == sv::npos) return sv();
  // Steps over flags, width, precision and length letters, then over the one conversion letter.
  // For "%.01f s\n" it passes ".01" and "f" and leaves " s"; the I, 6 and 4 in the set cover
  // "%I64u".
  size_t i = percent + 1;
  while (i < f.size() && std::strchr(" -+#0123456789.lhI", f[i]) != nullptr) ++i;
  f = f.substr(i + 1 <= f.size() ? i + 1 : f.size());
  while (!f.empty() && f.back() == '\n') f.remove_suffix(1);
  return f;
}

bool starts_with(sv text, sv prefix) { return text.substr(0, prefix.size()) == prefix; }
// The size is compared first, as the unsigned subtraction would wrap for a text shorter than the
// suffix.
bool ends_with(sv text, sv suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text between a format's literal prefix and suffix, when the line has both.
bool between(sv text, const char* format, sv* middle) {
  const sv prefix = prefix_of(format), suffix = suffix_of(format);
  // Keeps prefix and suffix from sharing characters: with "ab" and "bc", the text "abc" is refused
  // although it begins and ends rightly.
  if (text.size() < prefix.size() + suffix.size()) return false;
  if (!starts_with(text, prefix) || !ends_with(text, suffix)) return false;
  *middle = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_upper(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }

// Digits only, with no sign or space; empty text is refused. `value` is written only on success.
// Twenty characters are enough for the largest 64-bit number.
bool parse_unsigned(sv text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before it can happen. With v = 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX and passes; for a digit 6 the limit drops to 1844674407370955160 and the
    // text is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

bool parse_signed(sv text, int64_t* value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  // The same limit holds for both signs, so INT64_MIN is refused and negating the magnitude cannot
  // overflow. A lone minus fails as empty text.
  if (!parse_unsigned(text, &magnitude) || magnitude > uint64_t(INT64_MAX)) return false;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A number right-aligned in a field of at least `width` characters (printf "% 16i" and "%16u").
bool parse_right_aligned(sv text, size_t width, uint64_t* value) {
  // printf widens the field for a longer number, so `width` is a minimum. Fourteen spaces and "42"
  // make 42 at width 16; a field of spaces alone is refused as empty.
  if (text.size() < width) return false;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return parse_unsigned(text.substr(i), value);
}

// Reads two digits at `at`, "07" as 7, after checking that both lie inside the text. Only the
// digits are checked, not the range of a day or an hour.
bool parse_two(sv text, size_t at, int* value) {
  if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  *value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

}  // namespace

bool parse_header(sv text) {
  // Any release's header: the layout is the same, and older reports are what a check is for.
  const sv prefix = layout::kHeaderPrefix;
  // The 2 stands for at least one character of version and the final point, so the cut below
  // cannot run below zero.
  if (text.size() < prefix.size() + 2 || text.substr(0, prefix.size()) != prefix ||
      text.back() != '.') {
    return false;
  }
  const sv version = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return version.find(' ') == sv::npos;
}

bool parse_folder_title(sv text, sv* path) {
  return between(text, layout::kFolderTitleFormat, path) && !path->empty();
}

bool parse_single_title(sv text, sv* path) {
  return between(text, layout::kSingleTitleFormat, path) && !path->empty();
}

bool parse_folder_open(sv text, sv* path) {
  // A path of at least one character must follow the prefix. The path is a view into `text` and
  // lives no longer than it does.
  if (text.size() < 2 || text.front() != layout::kFolderOpenPrefix) return false;
  *path = text.substr(1);
  return true;
}

bool parse_digest_field(sv text, DigestField* field, uint8_t digest[20]) {
  if (text.size() != layout::kDigestWidth) return false;
  if (text == layout::kDashes) {
    *field = DigestField::dashes;
    return true;
  }
  // Lowercase hex digits only, as the writer has them; -1 for every other byte.
  static const auto kNibble = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    return t;
  }();
  for (size_t i = 0; i < layout::kDigestWidth; i += 2) {
    const int8_t high = kNibble[static_cast<uint8_t>(text[i])];
    const int8_t low = kNibble[static_cast<uint8_t>(text[i + 1])];
    if (high < 0 || low < 0) return false;
    digest[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  *field = text == layout::kFailedDigest ? DigestField::failed : DigestField::digest;
  return true;
}

bool parse_single_digest(sv text, EntryLine* out) {
  return parse_digest_field(text, &out->field, out->digest);
}

// Drops the spaces, parses the digits, and formats the value again for comparison. So "1 234" at
// the right edge passes, while "1234" there is refused, since format_size would have put a space
// after the 1. A blank field has no digits and fails.
bool parse_size_field(sv text, uint64_t* value) {
  if (text.size() != layout::kSizeWidth) return false;
  std::string digits;
  for (char c : text) {
    if (is_digit(c)) {
      digits.push_back(c);
    } else if (c != ' ') {
      return false;
    }
  }
  if (!parse_unsigned(digits, value)) return false;
  // Only the writer's own spacing of those digits counts.
  char canonical[20];
  format_size(*value, canonical);
  return text == sv(canonical, layout::kSizeWidth);
}

namespace {

// "[" the attribute letters or spaces "]", each letter in its own place.
bool parse_attribute_field(sv text, uint32_t* attributes) {
  if (text.size() < layout::kAttrWidth || text[layout::kAttrStart] != '[' ||
      text[layout::kAttrStart + layout::kAttrWidth - 1] != ']') {
    return false;
  }
  *attributes = 0;
  for (size_t k = 0; k < layout::kAttrCount; ++k) {
    const char c = text[layout::kAttrStart + 1 + k];
    if (c == layout::kAttrLetters[k].letter) {
      *attributes |= layout::kAttrLetters[k].bit;
    } else if (c != ' ') {
      return false;
    }
  }
  return true;
}

// The year at `*at`: any int, spelt as append_year spells it and no other way, then a space.
// `*width` is how many characters it took.
bool parse_year(sv text, size_t* at, int* year, size_t* width) {
  const size_t year_at = *at;
  size_t i = year_at;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  int64_t magnitude = 0;
  while (i < text.size() && is_digit(text[i]) && i - year_at < 11) {
    magnitude = magnitude * 10 + (text[i++] - '0');
  }
  *width = i - year_at;
  const int64_t value = negative ? -magnitude : magnitude;
  if (i >= text.size() || text[i] != ' ' || value < INT32_MIN || value > INT32_MAX) return false;
  *year = static_cast<int>(value);
  if (*width != 4 || negative) {
    std::string canonical;
    append_year(&canonical, *year);
    if (text.substr(year_at, *width) != canonical) return false;
  }
  *at = i + 1;
  return true;
}

// dd.mm.yyyy hh:mm:ss from the date's column on; `*at` ends after the seconds. A year of more
// than four digits moves everything after it.
bool parse_date_time(sv text, size_t* at, LocalTime* d, size_t* year_width) {
  size_t i = *at;
  if (!parse_two(text, i, &d->day) || i + 6 > text.size() || text[i + 2] != '.' ||
      !parse_two(text, i + 3, &d->month) || text[i + 5] != '.') {
    return false;
  }
  i += 6;
  if (!parse_year(text, &i, &d->year, year_width)) return false;
  if (!parse_two(text, i, &d->hour) || i + 8 > text.size() || text[i + 2] != ':' ||
      !parse_two(text, i + 3, &d->minute) || text[i + 5] != ':' ||
      !parse_two(text, i + 6, &d->second)) {
    return false;
  }
  *at = i + 8;
  return true;
}

}  // namespace

bool parse_full_entry(sv text, EntryLine* out, const char** problem) {
  *problem = "the attribute field is not '[' eight letters or spaces ']'";
  if (!parse_attribute_field(text, &out->attributes)) return false;
  out->form = EntryForm::full;
  out->folder = (out->attributes & ATTR_DIRECTORY) != 0;
  *problem = "the size field is not a size as the tool writes it";
  if (text.size() < layout::kDateStart ||
      !parse_size_field(text.substr(layout::kSizeStart, layout::kSizeWidth), &out->size) ||
      text[layout::kSizeStart + layout::kSizeWidth] != ' ') {
    return false;
  }
  *problem = "the date and time are not dd.mm.yyyy hh:mm:ss";
  size_t at = layout::kDateStart;
  size_t year_width = 0;
  if (!parse_date_time(text, &at, &out->date, &year_width)) return false;
  // The writer puts a space before the digest field; release 0.96 wrote the field at its fixed
  // column, over that space, when a five-digit year had pushed the time up to it.
  if (at < text.size() && text[at] == ' ') {
    ++at;
  } else if (year_width != 5) {
    return false;
  }
  *problem = "the digest field is not 40 hex digits, 40 f or 40 dashes";
  if (!parse_digest_field(text.substr(at, layout::kDigestWidth), &out->field, out->digest)) {
    return false;
  }
  at += layout::kDigestWidth;
  *problem = "no space and name after the digest field";
  if (at + 2 > text.size() || text[at] != ' ') return false;
  *problem = "a folder line with a digest";
  if (out->folder && out->field != DigestField::dashes) return false;
  out->name = text.substr(at + 1);
  *problem = nullptr;
  return true;
}

bool parse_terse_entry(sv text, EntryLine* out) {
  // Digest, space and at least one character of name. This form has no attributes, size or date,
  // so those fields of `out` are not set.
  if (text.size() < layout::kDigestWidth + 2 || text[layout::kDigestWidth] != ' ') return false;
  if (!parse_digest_field(text.substr(0, layout::kDigestWidth), &out->field, out->digest)) {
    return false;
  }
  out->form = EntryForm::terse;
  // With digests a file always shows one (or forty f); the dashes are a folder's.
  out->folder = out->field == DigestField::dashes;
  out->name = text.substr(layout::kDigestWidth + 1);
  return true;
}

bool parse_terse_names_entry(sv text, EntryLine* out) {
  const sv folder_prefix(layout::kTerseFolderPrefix), file_prefix(layout::kTerseFilePrefix);
  // One length test serves both prefixes, and folder_prefix.size() also cuts the name of a file
  // below, so the two prefixes must stay equally long.
  if (text.size() <= folder_prefix.size()) return false;
  if (starts_with(text, folder_prefix)) {
    out->folder = true;
  } else if (starts_with(text, file_prefix)) {
    out->folder = false;
  } else {
    return false;
  }
  out->form = EntryForm::terse_names;
  // Dashes here mean that the line has no digest at all, for files as well as folders.
  out->field = DigestField::dashes;
  out->name = text.substr(folder_prefix.size());
  return true;
}

bool parse_total(sv text, uint64_t* size) {
  // The TOTAL text over a placeholder of 31 spaces leaves two of them behind it.
  const sv prefix(layout::kTotalPrefix);
  // The text is written over the placeholder, so a total has exactly the placeholder's width.
  if (text.size() != layout::kPlaceholderWidth || !starts_with(text, prefix)) return false;
  if (text.substr(layout::kTotalTextWidth) != "  ") return false;
  return parse_size_field(text.substr(prefix.size(), layout::kSizeWidth), size);
}

bool parse_placeholder(sv text) {
  return text.size() == layout::kPlaceholderWidth && text.find_first_not_of(' ') == sv::npos;
}

// Matches one error shape. `offset` is written only for shapes that have one, and `path` may be
// set even when the offset after it is refused.
bool parse_error(sv text, layout::ErrorLine kind, sv* path, int64_t* offset) {
  const layout::ErrorLineText& shape = layout::error_line_text(kind);
  const sv before(shape.before), after(shape.after);
  if (!starts_with(text, before)) return false;
  if (shape.offset) {
    // The path may hold the text before the offset too: the last one is the line's own.
    const size_t at = text.rfind(after);
    // Refuses an empty path, and also a match that begins inside the text before the path.
    if (at == sv::npos || at <= before.size()) return false;
    *path = text.substr(before.size(), at - before.size());
    return parse_signed(text.substr(at + after.size()), offset);
  }
  // With "less or equal", at least one character is left for the path between the two texts.
  if (text.size() <= before.size() + after.size() || !ends_with(text, after)) return false;
  *path = text.substr(before.size(), text.size() - before.size() - after.size());
  return true;
}

bool parse_volume_error(sv text, int64_t* code) {
  sv middle;
  return between(text, layout::kVolumeErrorFormat, &middle) && parse_signed(middle, code);
}

bool parse_total_size(sv text, uint64_t* size) {
  sv middle;
  return between(text, layout::kTotalSizeFormat, &middle) && parse_size_field(middle, size);
}

// Serves the lines that hold a single count; the caller's format supplies the caption.
bool parse_count(sv text, const char* format, uint64_t* count) {
  sv middle;
  return between(text, format, &middle) && parse_right_aligned(middle, 16, count);
}

bool parse_free_text(sv text, const char* format, sv* value) {
  // The value keeps its padding. Sixteen characters are the least, and a longer value is accepted
  // whole.
  return between(text, format, value) && value->size() >= 16;
}

bool parse_number(sv text) {
  sv middle;
  if (!between(text, layout::kNumberFormat, &middle)) return false;
  // Two halves of the serial number, four upper-case hex digits each, around a colon.
  if (middle.size() != 9 || middle[4] != ':') return false;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != 4 && !is_hex_upper(middle[i])) return false;
  }
  return true;
}

// Only the shape matters: the number must parse, but it is not handed back.
bool parse_compon_len(sv text) {
  sv middle;
  uint64_t value = 0;
  return between(text, layout::kComponLenFormat, &middle) &&
         parse_right_aligned(middle, 16, &value);
}

bool parse_sys_flag(sv text) {
  sv middle;
  if (!between(text, layout::kSysFlagFormat, &middle) || middle.size() != 8) return false;
  for (char c : middle) {
    if (!is_hex_upper(c)) return false;
  }
  return true;
}

bool parse_space(sv text, const char* format, uint64_t* bytes) {
  sv middle;
  return between(text, format, &middle) && parse_size_field(middle, bytes);
}

bool parse_worked_in(sv text) {
  sv middle;
  if (!between(text, layout::kWorkedInFormat, &middle)) return false;
  // "%.01f": digits, a point and one digit, perhaps negative (the clock is read modulo 2^32).
  if (!middle.empty() && middle.front() == '-') middle.remove_prefix(1);
  const size_t point = middle.find('.');
  // Exactly one digit must follow the point. In "12.3" the point is at 2 and the size is 4, so 2 +
  // 2 matches; ".3" and "12.34" are refused.
  if (point == sv::npos || point == 0 || point + 2 != middle.size()) return false;
  uint64_t whole = 0;
  return parse_unsigned(middle.substr(0, point), &whole) && is_digit(middle.back());
}

bool parse_total_errors(sv text, int64_t* errors) {
  sv middle;
  return between(text, layout::kTotalErrorsFormat, &middle) && parse_signed(middle, errors);
}

// --- Classification ----------------------------------------------------------------------------

ReportLine read_line(sv text) {
  ReportLine r;
  r.text = text;
  auto is = [&r](LineKind kind) {
    r.kind = kind;
    return r;
  };
  if (text.empty()) return is(LineKind::empty);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) {
    r.problem = "the line holds a NUL byte";
    return r;
  }
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
    r.problem =
        "a carriage return inside the line: console output with progress lines (of -v) "
        "is not a report";
    return r;
  }
  const char first = text.front();
  if (first == layout::kFolderOpenPrefix) {
    if (parse_folder_open(text, &r.path)) return is(LineKind::folder_open);
    r.problem = "a folder line without a path";
    return r;
  }
  if (first == '[') {
    if (parse_full_entry(text, &r.entry, &r.problem)) return is(LineKind::entry);
    return r;
  }
  if (parse_placeholder(text)) return is(LineKind::placeholder);
  if (parse_terse_names_entry(text, &r.entry)) return is(LineKind::entry);
  if (first == 'T') {
    if (parse_total(text, &r.value)) return is(LineKind::total);
    if (parse_total_errors(text, &r.signed_value)) return is(LineKind::total_errors);
    if (parse_total_size(text, &r.value)) return is(LineKind::total_size);
    if (parse_space(text, layout::kTotalSpaceFormat, &r.value)) return is(LineKind::total_space);
  }
  if (first == 'E') {
    for (const layout::ErrorLineText& shape : layout::kErrorLines) {
      if (parse_error(text, shape.kind, &r.path, &r.signed_value)) {
        r.error = shape.kind;
        return is(LineKind::error);
      }
    }
    if (parse_volume_error(text, &r.signed_value)) return is(LineKind::volume_error);
  }
  if (parse_header(text)) return is(LineKind::header);
  if (parse_folder_title(text, &r.path)) return is(LineKind::folder_title);
  if (parse_single_title(text, &r.path)) return is(LineKind::single_title);
  if (text == layout::kListUnsupported) return is(LineKind::list_unsupported);
  if (parse_count(text, layout::kFilesFormat, &r.value)) return is(LineKind::files);
  if (parse_count(text, layout::kFoldersFormat, &r.value)) return is(LineKind::folders);
  if (parse_free_text(text, layout::kLabelFormat, &r.path)) return is(LineKind::label);
  if (parse_number(text)) return is(LineKind::number);
  if (parse_compon_len(text)) return is(LineKind::compon_len);
  if (parse_sys_flag(text)) return is(LineKind::sys_flag);
  if (parse_free_text(text, layout::kSystemFormat, &r.path)) return is(LineKind::system);
  if (parse_space(text, layout::kFreeSpaceFormat, &r.value)) return is(LineKind::free_space);
  if (parse_space(text, layout::kAvailableFormat, &r.value)) return is(LineKind::available);
  if (parse_worked_in(text)) return is(LineKind::worked_in);
  if (parse_single_digest(text, &r.entry)) return is(LineKind::single_digest);
  if (parse_terse_entry(text, &r.entry)) return is(LineKind::entry);
  r.problem = "the line fits no line shape of a report";
  return r;
}

const char* describe(LineKind kind) {
  switch (kind) {
    case LineKind::bad: return "a line of no known shape";
    case LineKind::empty: return "an empty line";
    case LineKind::header: return "the header line";
    case LineKind::folder_title: return "a folder report's title line";
    case LineKind::single_title: return "a single file's title line";
    case LineKind::list_unsupported: return "the answer of a list run";
    case LineKind::single_digest: return "a single file's digest";
    case LineKind::folder_open: return "a folder line";
    case LineKind::entry: return "an entry line";
    case LineKind::total: return "a TOTAL line";
    case LineKind::placeholder: return "a TOTAL line's blank place";
    case LineKind::error: return "an error line";
    case LineKind::volume_error: return "the volume error line";
    case LineKind::total_size: return "the Total size line";
    case LineKind::files: return "the Files line";
    case LineKind::folders: return "the Folders line";
    case LineKind::label: return "the Label line";
    case LineKind::number: return "the Number line";
    case LineKind::compon_len: return "the ComponLen line";
    case LineKind::sys_flag: return "the SysFlag line";
    case LineKind::system: return "the System line";
    case LineKind::total_space: return "the Total space line";
    case LineKind::free_space: return "the Free space line";
    case LineKind::available: return "the Available To User line";
    case LineKind::worked_in: return "the Worked in line";
    case LineKind::total_errors: return "the TOTAL ERRORS line";
  }
  return "a line";
}

}  // namespace report
