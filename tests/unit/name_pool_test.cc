// NamePool: back-to-back entries, growth by doubling and truncation.
#include <gtest/gtest.h>

#include <string>

#include "listing/name_pool.h"

namespace {

// Checks where the pool puts its names and that growing or truncating it keeps the earlier ones. A
// name takes its bytes and a NUL, the next one starts right behind it, and offset(count()) is the
// end of the used space. The tests compare offsets and capacity, then read names back by index.
TEST(NamePool, EntriesLieBackToBack) {
  NamePool pool;
  pool.create();
  pool.append("alpha");
  pool.append("b");
  EXPECT_EQ(2, pool.count());
  EXPECT_STREQ("alpha", pool.name(0));
  EXPECT_STREQ("b", pool.name(1));
  EXPECT_EQ(0u, pool.offset(0));
  EXPECT_EQ(6u, pool.offset(1));
  EXPECT_EQ(6u + 2u, pool.offset(2));
}

TEST(NamePool, GrowsOnlyPastCapacityAndKeepsEntries) {
  NamePool pool;
  pool.create();
  ASSERT_EQ(10000u, pool.capacity());
  // 99 names of 99 bytes (100 with their NUL) and one of 99 bytes: the end lands on 10,000.
  for (int i = 0; i < 99; ++i)
    pool.append(std::string(99, static_cast<char>('a' + i % 26)).c_str());
  pool.append(std::string(99, 'z').c_str());
  EXPECT_EQ(10000u, pool.offset(pool.count()));
  EXPECT_EQ(10000u, pool.capacity());

  // The pool is exactly full, so "x" and its NUL would end at 10,002 and the capacity doubles.
  pool.append("x");
  EXPECT_EQ(20000u, pool.capacity());
  for (int i = 0; i < 99; ++i) {
    EXPECT_EQ(std::string(99, static_cast<char>('a' + i % 26)), pool.name(i)) << i;
  }
  EXPECT_STREQ("x", pool.name(100));
}

TEST(NamePool, TruncateThenAppendReusesTheSpace) {
  NamePool pool;
  pool.create();
  pool.append("/a");
  pool.append("/a/one");
  pool.append("/a/two");
  // "/a" and its NUL take 3 bytes, so entry 1 starts at 3, and must do so again once truncate(1)
  // has dropped entries 1 and 2.
  const uint64_t start_of_one = pool.offset(1);
  pool.truncate(1);
  pool.append("/b");
  EXPECT_EQ(2, pool.count());
  EXPECT_EQ(start_of_one, pool.offset(1));
  EXPECT_STREQ("/b", pool.name(1));
}

TEST(NamePool, NoEntryLimitAndNamesOfAnyLength) {
  NamePool pool;
  pool.create();
  for (int i = 0; i < 200000; ++i) pool.append(std::to_string(i).c_str());
  EXPECT_EQ(200000, pool.count());
  EXPECT_STREQ("199999", pool.name(199999));
  const std::string huge(50000, 'h');
  pool.append(huge.c_str());
  EXPECT_EQ(huge, pool.name(200000));
  EXPECT_STREQ("123", pool.name(123));
}

}  // namespace
