// The reading of QUORVEL_THREADS: one table of values, the workers they give and the warning.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/worker_count.h"

namespace {

// One row of the table: the first fields are what parse_worker_count is given, the last two what
// it must return. Rows are filled by position, so a new field or a changed order touches every
// row.
struct Case {
  const char* name;  // the test's name: letters, digits and underscores
  const char* text;  // null: the variable is unset
  unsigned usable_cpus;
  unsigned count;
  // Compared whole, so a row pins the exact wording; an empty string demands that no warning is
  // given.
  std::string warning;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// The null test comes first because a std::string cannot be built from a null pointer.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ": " << (c.text == nullptr ? "unset" : "'" + std::string(c.text) + "'");
}

// Takes the value as the warning shows it, not as it was set: the row for "4\n" passes "4\\x0a".
std::string one_thread(const std::string& value, const std::string& why) {
  return "QUORVEL_THREADS='" + value + "' " + why + "; the run uses one thread";
}

// Has to stay above kCases: both are built at start-up in the order they are defined, and the rows
// copy this string.
const std::string kNotANumber = "is not a decimal number";

class WorkerCountCases : public ::testing::TestWithParam<Case> {};

// The default flag needs no column, as it follows from the text: null and "" must set it, while
// "0" must not, although with 8 usable CPUs all three give 8 workers.
TEST_P(WorkerCountCases, Parse) {
  const Case& c = GetParam();
  const WorkerCount got = parse_worker_count(c.text, c.usable_cpus);
  EXPECT_EQ(c.count, got.count);
  EXPECT_EQ(c.warning, got.warning);
  // Only a count nobody gave is the default, which a slow-seeking disk may lower.
  EXPECT_EQ(c.text == nullptr || *c.text == 0, got.by_default);
}

// The edges come in pairs: 256 is accepted silently and 257 is cut to 256 with a warning;
// 18446744073709551615 is still cut to 256, but one more falls back to a single thread.
const Case kCases[] = {
    Case{"unset_is_the_usable_cpus", nullptr, 8, 8, ""},
    Case{"empty_is_the_usable_cpus", "", 8, 8, ""},
    Case{"unset_with_one_usable_cpu", nullptr, 1, 1, ""},
    Case{"unset_on_a_machine_above_the_cap_stays_silent", nullptr, 1024, 256, ""},
    Case{"one", "1", 8, 1, ""},
    Case{"a_number", "4", 8, 4, ""},
    Case{"more_than_the_cpus_is_still_that_many", "12", 2, 12, ""},
    Case{"leading_zeros", "007", 8, 7, ""},
    Case{"blanks_and_tabs_around", " \t4 \t", 8, 4, ""},
    Case{"blank_before", " 4", 8, 4, ""},
    Case{"blank_after", "4 ", 8, 4, ""},
    Case{"zero_is_the_usable_cpus", "0", 6, 6, ""},
    Case{"zero_with_blanks", " 0 ", 2, 2, ""},
    Case{"zero_with_one_usable_cpu", "0", 1, 1, ""},
    Case{"zero_where_no_cpu_is_known", "0", 0, 1, ""},
    Case{"zero_on_a_machine_above_the_cap_stays_silent", "0", 1024, 256, ""},
    Case{"the_cap_itself", "256", 8, 256, ""},
    Case{"above_the_cap", "257", 8, 256,
         "QUORVEL_THREADS='257' is more than 256; the run uses 256 threads"},
    Case{"a_thousand", "1000", 8, 256,
         "QUORVEL_THREADS='1000' is more than 256; the run uses 256 threads"},
    Case{"largest_64_bit_number", "18446744073709551615", 8, 256,
         "QUORVEL_THREADS='18446744073709551615' is more than 256; the run uses 256 threads"},
    Case{"one_past_64_bits", "18446744073709551616", 8, 1,
         one_thread("18446744073709551616", "is too big a number")},
    Case{"ten_to_the_23rd", "100000000000000000000000", 8, 1,
         one_thread("100000000000000000000000", "is too big a number")},
    Case{"negative", "-1", 8, 1, one_thread("-1", kNotANumber)},
    Case{"plus_sign", "+4", 8, 1, one_thread("+4", kNotANumber)},
    Case{"hex", "0x10", 8, 1, one_thread("0x10", kNotANumber)},
    Case{"letters", "abc", 8, 1, one_thread("abc", kNotANumber)},
    Case{"trailing_garbage", "4x", 8, 1, one_thread("4x", kNotANumber)},
    Case{"two_numbers", "4 4", 8, 1, one_thread("4 4", kNotANumber)},
    Case{"decimal_point", "2.5", 8, 1, one_thread("2.5", kNotANumber)},
    Case{"exponent", "1e3", 8, 1, one_thread("1e3", kNotANumber)},
    Case{"blanks_alone", "  ", 8, 1, one_thread("  ", kNotANumber)},
    Case{"line_break_after_shown_escaped", "4\n", 8, 1, one_thread("4\\x0a", kNotANumber)},
    Case{"bytes_beyond_ascii_shown_escaped", "\xef\xbc\x94", 8, 1,
         one_thread("\\xef\\xbc\\x94", kNotANumber)},
};

// The last argument names each test after its row instead of its index, so row names must be
// unique.
INSTANTIATE_TEST_SUITE_P(Table, WorkerCountCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Slow seeks win over the CPU count, so 15 CPUs give 1 worker; otherwise the count is held between
// 1 and 256, as the rows for 0 and 1024 show.
TEST(DefaultWorkers, OnePerCpuButOneAloneWhereSeeksAreSlow) {
  struct Row {
    unsigned usable_cpus;
    bool seeks_are_slow;
    unsigned workers;
  } const rows[] = {{15, false, 15}, {15, true, 1}, {1, false, 1},     {1, true, 1},
                    {0, false, 1},   {0, true, 1},  {1024, false, 256}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.workers, default_workers(row.usable_cpus, row.seeks_are_slow))
        << row.usable_cpus << " CPUs, slow seeks " << row.seeks_are_slow;
  }
}

}  // namespace
