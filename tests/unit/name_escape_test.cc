// The escaping of names in the check's output, row by row: sha1sum's own set, the findings'
// additions, the stand-ins of names the report could not show, and bytes that are not UTF-8.
#include "verify/name_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace verify {
namespace {

// Runs append_escaped_name over a table of rows and compares both the text it appends and its
// answer whether anything was escaped. The rules are flag bits joined with |, so a row switches on
// just the ones it is about. A second test asks is_utf8 about well-formed and malformed bytes.
struct Row {
  const char* name;
  std::string in;
  unsigned escapes;
  std::string out;
  bool escaped;
};

TEST(NameEscape, EveryRule) {
  // The rows for findings start from the control rule and add others to it. A two-byte control
  // such as C2 9B is written out byte by byte, while C2 A0, which is no control, stays as it is.
  const unsigned findings = kEscapeControls;
  const Row rows[] = {
      {"plain name unchanged", "photos/a b.jpg", findings, "photos/a b.jpg", false},
      {"sha1sum: backslash, LF, CR", "a\\b\nc\rd", kEscapeSha1sum, "a\\\\b\\nc\\rd", true},
      {"sha1sum leaves other controls", std::string("e\x1b[2Jf\t", 7), kEscapeSha1sum,
       std::string("e\x1b[2Jf\t", 7), false},
      {"findings: ESC, TAB, DEL, NUL-free C0", std::string("e\x1b[2Kf\tg\x7f", 9), findings,
       "e\\x1b[2Kf\\x09g\\x7f", true},
      {"findings: C1 control as UTF-8",
       "a\xc2\x9b"
       "31mb",
       findings, "a\\xc2\\x9b31mb", true},
      {"findings: other UTF-8 kept", "caf\xc3\xa9 \xc2\xa0", findings, "caf\xc3\xa9 \xc2\xa0",
       false},
      {"arrow only where asked", "a -> b", findings, "a -> b", false},
      {"arrow: '>' after '-'", "a -> b->c", findings | kEscapeArrow, "a -\\x3e b-\\x3ec", true},
      {"arrow: '>' alone kept", "a > b-", findings | kEscapeArrow, "a > b-", false},
      {"colon space", "x: y:z", findings | kEscapeColonSpace, "x:\\x20y:z", true},
      {"stand-ins", "a?b?", findings | kEscapeStandIns, "a\\?b\\?", true},
      {"real '?' without stand-ins", "a?b", findings, "a?b", false},
      {"backslashes kept", "t\\sub\\a", findings | kKeepBackslashes, "t\\sub\\a", false},
      {"backslashes kept beside other escapes", "t\\a\n", findings | kKeepBackslashes, "t\\a\\n",
       true},
      {"not UTF-8: stray bytes", "caf\xe9 \xc3\xa9\xff", kEscapeNotUtf8, "caf\\xe9 \xc3\xa9\\xff",
       true},
      {"not UTF-8: overlong and surrogate", "\xc0\xaf\xed\xa0\x80", kEscapeNotUtf8,
       "\\xc0\\xaf\\xed\\xa0\\x80", true},
      {"not UTF-8: cut sequence", "\xe2\x82", kEscapeNotUtf8, "\\xe2\\x82", true},
      {"not UTF-8: four bytes kept", "\xf0\x9f\x93\xb7", kEscapeNotUtf8, "\xf0\x9f\x93\xb7", false},
  };
  for (const Row& row : rows) {
    // The name must be added behind text that is already there: a call that assigned to out would
    // lose the '<' and fail below.
    std::string out = "<";
    EXPECT_EQ(row.escaped, append_escaped_name(&out, row.in, row.escapes)) << row.name;
    EXPECT_EQ("<" + row.out, out) << row.name;
  }
}

TEST(NameEscape, Utf8IsWellFormed) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("plain"));
  EXPECT_TRUE(is_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7\xf4\x8f\xbf\xbf"));
  // In order: a lone continuation byte, a lead byte without its second, two overlong forms, a
  // surrogate, a value just past U+10FFFF, and two bytes that never occur in UTF-8.
  for (const char* bad : {"\x80", "\xc3", "\xc1\xbf", "\xe0\x80\x80", "\xed\xbf\xbf",
                          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff"}) {
    EXPECT_FALSE(is_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace verify
