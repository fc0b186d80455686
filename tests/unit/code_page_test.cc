// Names of this system as a report of another code page shows them (POSIX, through iconv): its
// bytes, '?' for each UTF-16 unit it lacks, and whether it shows them exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

TEST(CodePage, NamesAsAReportOfThatCodePageShowsThem) {
  struct Row {
    const char* name;
    unsigned code_page;
    std::string local, shown;
    bool exact;
  };
  const std::vector<Row> rows = {
      {"plain", 1252, "a.txt", "a.txt", true},
      {"in the code page", 1252, "caf\xc3\xa9", "caf\xe9", true},
      {"in another code page", 1251, "\xd0\xb6.txt", "\xe6.txt", true},
      {"outside it", 1252, "\xd0\xb6.txt", "?.txt", false},
      {"two characters outside it", 1252, "\xe6\x97\xa5\xe6\x9c\xac.txt", "??.txt", false},
      {"outside the basic plane: two UTF-16 units", 1252, "\xf0\x9f\x98\x80.jpg", "??.jpg", false},
      {"one of two in it", 1251, "\xd0\xb6\xf0\x9f\x98\x80", "\xe6??", false},
      {"a line break", 1252, "a\nb", "a?b", false},
      {"bytes that are no UTF-8", 1252, "a\xff", "a?", false},
  };
  for (const Row& row : rows) {
    std::string error;
    const auto converter = make_code_page_converter(row.code_page, &error);
    ASSERT_NE(nullptr, converter) << error;
    std::string shown;
    EXPECT_EQ(row.exact, converter->show(row.local, std::string(), &shown)) << row.name;
    EXPECT_EQ(row.shown, shown) << row.name;
  }
}

}  // namespace
