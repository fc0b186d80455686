// How the check writes a name into a line of its output: the escapes of sha1sum at the core,
// and those that keep a finding line one line, free of control bytes and unambiguous.
#pragma once

#include <string>
#include <string_view>

namespace verify {

// What is escaped beyond sha1sum's own `\\`, `\n` and `\r`; flags, or-ed together.
enum NameEscapes : unsigned {
  kEscapeSha1sum = 0,
  // Every other control byte (C0, DEL, and the C1 controls as UTF-8 writes them) as \xHH.
  kEscapeControls = 1u << 0,
  // A '>' right after a '-' as \x3e: the " -> " of a MOVED line is then its only arrow.
  kEscapeArrow = 1u << 1,
  // The space after a ':' as \x20: the ": " before a reason is then the line's first.
  kEscapeColonSpace = 1u << 2,
  // Every '?' as \?: the name holds a '?' the report wrote for a byte it could not show, and
  // which of its '?' those are cannot be told.
  kEscapeStandIns = 1u << 3,
  // Every byte that is not part of well-formed UTF-8 as \xHH (JSON of names that are not).
  kEscapeNotUtf8 = 1u << 4,
  // Backslashes as they are, needing no escape: for a line that holds no other escape, which
  // the missing backslash before it marks as one to read as it stands (Windows paths).
  kKeepBackslashes = 1u << 5,
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text);

// Appends `name` to `out` with the escapes of `escapes`; true when any was needed, so that the
// line must begin with a backslash as sha1sum marks it.
bool append_escaped_name(std::string* out, std::string_view name, unsigned escapes);

}  // namespace verify
