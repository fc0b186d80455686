// compare_names and sort_name_index, against the exchange procedure written out as the
// reference, over worked examples and random lists full of case-only ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "listing/name_pool.h"
#include "reference_sort.h"

namespace {

// Sorts lists of names with sort_name_index and compares the result with worked examples or with
// reference_sort. The helper puts the names in a pool, sorts an index of 0 to n - 1 and reads the
// names back through it, so pool entry k has to be names[k]. Names that differ in case alone
// compare as equal, and where they end up depends on the exchanges made, so the tests demand the
// exact order and not just a sorted one.
std::vector<std::string> sorted(const std::vector<std::string>& names, bool reference = false) {
  NamePool pool;
  pool.create();
  for (const auto& n : names) pool.append(n.c_str());
  std::vector<int32_t> index(names.size());
  for (size_t k = 0; k < index.size(); ++k) index[k] = static_cast<int32_t>(k);
  // An empty list would give the reference lo 0 and hi -1, and its inner loop would then read
  // s[-1].
  if (index.size() > 1) {
    const int32_t n = static_cast<int32_t>(index.size());
    if (reference) {
      reference_sort(pool, index.data(), 0, n - 1);
    } else {
      sort_name_index(pool, index.data(), n);
    }
  }
  std::vector<std::string> out;
  for (int32_t k : index) out.push_back(names[static_cast<size_t>(k)]);
  return out;
}

TEST(CompareNames, FoldsAsciiLettersOnly) {
  EXPECT_EQ(0, compare_names("ABC", "abc"));
  EXPECT_EQ(-1, compare_names("ab", "abc"));
  EXPECT_EQ(1, compare_names("b", "A"));
  EXPECT_EQ(-1, compare_names("_", "a"));  // 0x5F before letters, which compare as lower case
  EXPECT_EQ(1, compare_names("~", "z"));
  EXPECT_EQ(-1, compare_names("\xc9", "\xe9"));  // no folding above 0x7F: byte order
  EXPECT_EQ(1, compare_names("\x80", "~"));
}

TEST(SortNameIndex, WorkedExamples) {
  using V = std::vector<std::string>;
  // Ties can change places: B, b, a first swaps B with a, giving a, b, B, and b against B is equal
  // and stays, so b now precedes B. With two names alone nothing is exchanged and the given order
  // stands.
  const std::pair<V, V> cases[] = {
      {{"B", "b", "a"}, {"a", "b", "B"}},
      {{"b", "B", "a"}, {"a", "B", "b"}},
      {{"abc", "ABC"}, {"abc", "ABC"}},
      {{"ABC", "abc"}, {"ABC", "abc"}},
      {{"Zeta", "alpha", "_under", "Beta", "beta2", "10", "9"},
       {"10", "9", "_under", "alpha", "Beta", "beta2", "Zeta"}},
      {{"a\xe9"
        "b",
        "a~b", "aZb", "aab", "a_b", "a[b", "a1b", "a b", "A"},
       {"A", "a b", "a1b", "a[b", "a_b", "aab", "aZb", "a~b",
        "a\xe9"
        "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, sorted(c.first));
}

TEST(SortNameIndex, MatchesTheExchangeProcedureOnRandomLists) {
  std::mt19937 gen(12345);
  const char alphabet[] = {'a', 'A', 'b', 'B', '_', '~', '1', '\x80', '\xe9', '\xc9'};
  for (int round = 0; round < 3000; ++round) {
    const size_t n = 2 + gen() % 60;
    const size_t length = 1 + gen() % 3;  // short names, so ties abound
    std::vector<std::string> names;
    for (size_t k = 0; k < n; ++k) {
      std::string s;
      const size_t len = 1 + gen() % length;
      for (size_t c = 0; c < len; ++c) s.push_back(alphabet[gen() % sizeof alphabet]);
      names.push_back(s);
    }
    // A third of the rounds start in ascending byte order, a third in descending order and the
    // rest unsorted.
    if (round % 3 == 1) std::sort(names.begin(), names.end());
    if (round % 3 == 2) std::sort(names.rbegin(), names.rend());
    ASSERT_EQ(sorted(names, true), sorted(names)) << round;
  }
}

TEST(SortNameIndex, LargeOrderedListsWithTies) {
  // Ordered and reversed input of 4,000 names with case-only pairs: exact and not quadratic.
  std::vector<std::string> names;
  // Each number gives an 'n' name and an 'N' name that compare as equal, 2,000 ties in all;
  // reversing the list puts the 'N' name first.
  for (int i = 0; i < 2000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "n%05d", i);
    names.push_back(buf);
    buf[0] = 'N';
    names.push_back(buf);
  }
  EXPECT_EQ(sorted(names, true), sorted(names));
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(sorted(names, true), sorted(names));
}

}  // namespace
