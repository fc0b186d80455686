// The one escaping of names in the check's output: findings, the JSON of bytes that are not
// UTF-8, and the sha1sum list, each with its own set of escapes.
#include "name_escape.h"

namespace verify {

namespace {

void append_hex(std::string* out, unsigned char c) {
  static const char kDigits[] = "0123456789abcdef";
  *out += "\\x";
  *out += kDigits[c >> 4];
  *out += kDigits[c & 15];
}

// The length of the well-formed UTF-8 sequence at `i`; 0 where none begins.
size_t utf8_length(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool append_escaped_name(std::string* out, std::string_view name, unsigned escapes) {
  bool escaped = false;
  const bool not_utf8 = (escapes & kEscapeNotUtf8) != 0;
  const bool controls = (escapes & kEscapeControls) != 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (not_utf8 && c >= 0x80 && !(controls && c1)) {
      const size_t length = utf8_length(name, i);
      if (length == 0) {
        append_hex(out, c);
        escaped = true;
      } else {
        out->append(name.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    // A JSON string writes line breaks with escapes of its own, read back as the bytes; and a
    // backslash kept stands for itself.
    const bool as_is =
        (c == '\\' && (escapes & kKeepBackslashes) != 0) || (not_utf8 && (c == '\n' || c == '\r'));
    if (as_is) {
      *out += static_cast<char>(c);
      continue;
    }
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\\r";
    } else if ((controls && (c < 0x20 || c == 0x7F)) ||
               ((escapes & kEscapeArrow) != 0 && c == '>' && i > 0 && name[i - 1] == '-') ||
               ((escapes & kEscapeColonSpace) != 0 && c == ' ' && i > 0 && name[i - 1] == ':')) {
      // Controls, and the "->" and ": " a MOVED line's arrow and a reason's start go by.
      append_hex(out, c);
    } else if (controls && c1) {
      // U+0080 to U+009F: a terminal may take them for controls (CSI is U+009B).
      append_hex(out, c);
      append_hex(out, next);
      ++i;
    } else if ((escapes & kEscapeStandIns) != 0 && c == '?') {
      *out += "\\?";
    } else {
      *out += static_cast<char>(c);
      continue;
    }
    escaped = true;
  }
  return escaped;
}

}  // namespace verify
