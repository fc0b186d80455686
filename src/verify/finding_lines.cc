// Finding lines. Names pass through the one escaping of names; in JSON a name that converts to
// UTF-8 is a JSON string as it is, and one that does not is escaped and flagged "..._escaped".
#include "finding_lines.h"

#include <cstdio>

#include "platform/platform.h"
#include "verify/name_escape.h"

namespace verify {

namespace {

// A folder's path ends with the separator.
std::string with_separator(const std::string& path, bool folder, char separator) {
  if (folder && (path.empty() || path.back() != separator)) return path + separator;
  return path;
}

// A JSON string of UTF-8 text: quotes, backslashes and every control character escaped, C1
// controls too, so that the line stays one line free of controls.
void append_json_string(std::string* out, const std::string& utf8) {
  static const char kDigits[] = "0123456789abcdef";
  const auto unicode = [out](unsigned code) {
    *out += "\\u00";
    *out += kDigits[code >> 4];
    *out += kDigits[code & 15];
  };
  *out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      unicode(next);
      ++i;
    } else if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      unicode(c);
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}

// "key":"value" for a name, and "key_escaped":true where its bytes are not UTF-8.
void append_json_name(std::string* out, const char* key, const std::string& name) {
  const std::string utf8 = platform_name_to_utf8(name);
  *out += ",\"";
  *out += key;
  *out += "\":";
  if (is_utf8(utf8)) {
    append_json_string(out, utf8);
    return;
  }
  std::string escaped;
  append_escaped_name(&escaped, utf8, kEscapeNotUtf8);
  append_json_string(out, escaped);
  *out += ",\"";
  *out += key;
  *out += "_escaped\":true";
}

void append_number(std::string* out, const char* key, uint64_t value, bool first = false) {
  if (!first) *out += ',';
  *out += '"';
  *out += key;
  *out += "\":";
  *out += std::to_string(value);
}

// {"size":N,"date":"YYYY-MM-DDThh:mm:ss"} with what is known; nothing when nothing is.
void append_facts(std::string* out, const char* key, const Facts& facts) {
  if (!facts.has_size && !facts.has_date) return;
  *out += ",\"";
  *out += key;
  *out += "\":{";
  if (facts.has_size) append_number(out, "size", facts.size, true);
  if (facts.has_date) {
    const LocalTime& d = facts.date;
    char text[64];
    std::snprintf(text, sizeof text, "%s\"date\":\"%04d-%02d-%02dT%02d:%02d:%02d\"",
                  facts.has_size ? "," : "", d.year, d.month, d.day, d.hour, d.minute, d.second);
    *out += text;
  }
  *out += '}';
}

void append_counts(std::string* out, const char* key, const Counts& counts, bool folders) {
  *out += '"';
  *out += key;
  *out += "\":{";
  append_number(out, "checked", counts.checked, true);
  for (const StatusRow& row : kStatusRows) {
    if (!folders || row.folders)
      append_number(out, row.label, counts.of[static_cast<size_t>(row.status)]);
  }
  *out += '}';
}

}  // namespace

namespace {

// The finding's line with `escapes`; true when it needed any.
bool compose(const Finding& f, bool folder, char separator, unsigned escapes, std::string* line) {
  const bool moved = f.status == Status::moved;
  const bool reason = !moved && !f.detail.empty();
  if (moved) escapes |= kEscapeArrow;
  if (reason) escapes |= kEscapeColonSpace;
  // Where no name holds a '?' (Windows), each '?' stands in for what the report could not show.
  const unsigned stand_ins = separator == '\\' ? 0u : unsigned{kEscapeStandIns};
  *line = status_row(f.status).label;
  *line += ' ';
  bool escaped = append_escaped_name(line, with_separator(f.path, folder, separator),
                                     escapes | (f.path_inexact ? stand_ins : 0u));
  if (moved) {
    *line += " -> ";
    escaped |= append_escaped_name(line, f.detail, escapes | (f.detail_inexact ? stand_ins : 0u));
  } else if (reason) {
    *line += ": ";
    escaped |= append_escaped_name(line, f.detail, escapes & (kEscapeControls | kKeepBackslashes));
  }
  *line += '\n';
  return escaped;
}

}  // namespace

std::string text_finding_line(const Finding& f, bool folder, char separator) {
  // A backslash needs its escape only in a line that holds another: the line's own leading
  // backslash tells how to read it (and Windows paths stay as they are).
  std::string line;
  if (!compose(f, folder, separator, kEscapeControls | kKeepBackslashes, &line)) return line;
  compose(f, folder, separator, kEscapeControls, &line);
  return "\\" + line;
}

std::string json_finding_line(const Finding& f, bool folder, char separator) {
  std::string out = "{\"status\":\"";
  out += status_row(f.status).label;
  out += folder ? "\",\"kind\":\"folder\"" : "\",\"kind\":\"file\"";
  append_json_name(&out, "path", with_separator(f.path, folder, separator));
  if (f.path_inexact) out += ",\"path_inexact\":true";
  if (f.status == Status::moved) {
    append_json_name(&out, "new_path", f.detail);
    if (f.detail_inexact) out += ",\"new_path_inexact\":true";
  } else if (!f.detail.empty()) {
    out += ",\"reason\":";
    append_json_string(&out, platform_name_to_utf8(f.detail));
  }
  append_facts(&out, "reported", f.reported);
  append_facts(&out, "found", f.found);
  out += "}\n";
  return out;
}

std::string json_summary_line(const Counts& files, const Counts* folders, uint64_t legacy_partial,
                              const std::vector<std::string>& notes, int exit_status) {
  std::string out = "{";
  append_counts(&out, "files", files, false);
  if (folders != nullptr) {
    out += ',';
    append_counts(&out, "folders", *folders, true);
  }
  append_number(&out, "release_0_9_partial", legacy_partial);
  out += ",\"notes\":[";
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(&out, notes[i]);
  }
  out += ']';
  append_number(&out, "exit_status", static_cast<uint64_t>(exit_status));
  out += "}\n";
  return out;
}

}  // namespace verify
