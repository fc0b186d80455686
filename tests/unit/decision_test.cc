// The check's verdicts as one table: what the report says, what stands there now, and the
// finding; every row a case a check must get right on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verify/decision.h"

namespace {

using report::DigestField;
using verify::Content;
using verify::Decision;
using verify::FileSaid;
using verify::FileSeen;
using verify::Found;
using verify::Naming;
using verify::Status;

// Builds the report's side of a row: a file of size 5 dated 1 February 2024, 10:00:00, the same as
// seen() gives, so that the two sides agree until a row changes one of them. The kind stays at its
// default here; lettered() and terse() set it.
FileSaid said(DigestField field, uint64_t size = 5, Naming naming = Naming::exact) {
  FileSaid s;
  s.naming = naming;
  s.has_size = true;
  s.size = size;
  // Must stay equal to the date in seen(), since the rows count from 10:00:00: dated(..., 19, 0)
  // means nine hours on only because both sides start there.
  s.date = LocalTime{2024, 2, 1, 10, 0, 0};
  s.field = field;
  return s;
}

// Sets what the report's letters told of the file. Like the other helpers that take a struct, it
// works on a copy and returns it, so calls nest within one row and no row disturbs another.
FileSaid lettered(FileSaid s, verify::Kind kind) {
  s.kind = kind;
  return s;
}

// Leaves the date in the struct although a terse line has none. In the -t row both dates are thus
// equal, yet it expects changed and not damaged: has_size false has to keep the date out of the
// verdict as well as the size.
FileSaid terse(FileSaid s) {
  s.has_size = false;
  s.kind = verify::Kind::unknown;
  return s;
}

// Content::unknown stands for a file not read yet. With a digest in the report and an equal size,
// such a row expects a request to read the file, not a verdict.
FileSeen seen(Found found, uint64_t size = 5, Content content = Content::unknown) {
  FileSeen s;
  s.found = found;
  s.has_size = true;
  s.size = size;
  s.date = LocalTime{2024, 2, 1, 10, 0, 0};
  s.content = content;
  return s;
}

// The present state as a second report tells it, not the tree. said() leaves its own digest
// untouched, so the rows take first_byte 0 for the same digest and 1 for another one; only that
// byte is ever set.
FileSeen newer(DigestField field, uint8_t first_byte, uint64_t size = 5) {
  FileSeen s = seen(Found::regular, size);
  s.from_report = true;
  s.field = field;
  s.digest[0] = first_byte;
  return s;
}

// A terse newer report's forty f: a FIFO, or a file it could not read.
FileSeen newer_unknown_kind() {
  // Starts from newer(), which describes a regular file of size 5, so the found state and the size
  // have to be taken back below.
  FileSeen s = newer(DigestField::failed, 0);
  s.found = Found::not_regular;
  // Sets this state apart from a plain not_regular. A FIFO then and a known FIFO now is ok, while
  // the same report line against this state is only unverified.
  s.kind_unknown = true;
  s.has_size = false;
  return s;
}

// A regular file of a folder that may be listed but not searched: no size or date to go by.
FileSeen not_looked_at() {
  FileSeen s = seen(Found::regular, 0);
  // The size 0 passed above is no finding. Compared with the 5 the report lists, it would make the
  // file changed unread, as seen(Found::regular, 6) does; has_size false is what leads to reading
  // it instead.
  s.has_size = false;
  return s;
}

// Forty f in a line without letters never proves anything.
constexpr const char* kNoLetters =
    "the report holds no digest, and no letters to tell whether it was a regular file";

// Moves the time of day only; the day stays 1 February. Rows that cross midnight spell out a whole
// LocalTime, as the date table further down does.
FileSeen dated(FileSeen s, int hour, int minute, int second = 0) {
  s.date.hour = hour;
  s.date.minute = minute;
  s.date.second = second;
  return s;
}

// The offset that the intact files before it in the report's order share.
FileSeen sharing(FileSeen s, int zone_minutes) {
  // The value is in minutes, positive where today's dates are later than the report's: 330 goes
  // with 10:00 in the report and 15:30 now. Rows without this call stand for files before which no
  // offset was shared.
  s.shared_zone_minutes = zone_minutes;
  return s;
}

// Goes with terse() on the other side, so that neither side offers a size or a date to compare.
FileSeen terse_seen(FileSeen s) {
  s.has_size = false;
  return s;
}

// The text given here is expected back word for word as the decision's detail.
FileSeen unreadable(const char* why) {
  FileSeen s = seen(Found::regular, 5, Content::unreadable);
  s.reason = why;
  return s;
}

// Expected by each damaged row, also where the date is two seconds off or moved by the shared
// zone: such dates count as unchanged.
const char kDamaged[] = "content differs, size and date unchanged";

struct Row {
  const char* name;
  FileSaid said;
  FileSeen seen;
  // True where the decision must ask for the content first. Status and detail in such a row are
  // fillers and are not compared.
  bool read;
  Status status;
  std::string detail;
};

// Each row is decided from its two structs alone, so no file or folder has to exist. A date that
// has moved weighs differently by field. With a digest that differs, a whole zone counts as
// unchanged only if it is the shared one: 15:29:59 with 330 shared is one second short of
// 15:30:00, so damaged, while 19:00 with none shared is changed. With dashes there is no digest to
// contradict, so 19:00 stays unverified, the +9:00 being told, and 10:07, which fits no zone, is
// changed.
TEST(Decision, FileVerdicts) {
  // In the rows, dashes is the field of a report made with -i, and failed is the forty f of a file
  // without a digest.
  const DigestField digest = DigestField::digest, dashes = DigestField::dashes,
                    failed = DigestField::failed;
  const std::vector<Row> rows = {
      {"digest, not read yet", said(digest), seen(Found::regular), true, Status::ok, ""},
      {"digest, same content", said(digest), seen(Found::regular, 5, Content::same), false,
       Status::ok, ""},
      {"digest, other content, size and date unchanged: damaged", said(digest),
       seen(Found::regular, 5, Content::differs), false, Status::damaged, kDamaged},
      {"other content, saved again: changed", said(digest),
       dated(seen(Found::regular, 5, Content::differs), 11, 20, 5), false, Status::changed, ""},
      {"other content, date two seconds on (FAT): damaged", said(digest),
       dated(seen(Found::regular, 5, Content::differs), 10, 0, 2), false, Status::damaged,
       kDamaged},
      {"other content, date three seconds on: changed", said(digest),
       dated(seen(Found::regular, 5, Content::differs), 10, 0, 3), false, Status::changed, ""},
      {"other content, dated in the time zone the files before it share: damaged", said(digest),
       sharing(dated(seen(Found::regular, 5, Content::differs), 15, 30), 330), false,
       Status::damaged, kDamaged},
      {"other content, that zone and FAT's rounding: damaged", said(digest),
       sharing(dated(seen(Found::regular, 5, Content::differs), 15, 29, 59), 330), false,
       Status::damaged, kDamaged},
      {"other content, dated whole quarter hours on, no zone shared before it: changed",
       said(digest), dated(seen(Found::regular, 5, Content::differs), 13, 15, 1), false,
       Status::changed, ""},
      {"other content, dated in a zone other than the one shared: changed", said(digest),
       sharing(dated(seen(Found::regular, 5, Content::differs), 15, 30), 540), false,
       Status::changed, ""},
      {"other content, two seconds on where a zone is shared (FAT): damaged", said(digest),
       sharing(dated(seen(Found::regular, 5, Content::differs), 10, 0, 2), 540), false,
       Status::damaged, kDamaged},
      {"other content, no date to go by (-t): changed", terse(said(digest)),
       terse_seen(seen(Found::regular, 5, Content::differs)), false, Status::changed, ""},
      {"read to another size than listed: changed", said(digest),
       seen(Found::regular, 5, Content::other_size), false, Status::changed, ""},
      {"other size: changed unread", said(digest), seen(Found::regular, 6), false, Status::changed,
       ""},
      {"unreadable gives the system's reason", said(digest), unreadable("Permission denied"), false,
       Status::unreadable, "Permission denied"},
      {"gone", said(digest), seen(Found::absent), false, Status::missing, ""},
      {"now a FIFO", said(digest), seen(Found::not_regular), false, Status::unreadable,
       "not a regular file"},
      {"a FIFO then and now", lettered(said(failed), verify::Kind::not_regular),
       seen(Found::not_regular), false, Status::ok, ""},
      {"a FIFO then, another size now", lettered(said(failed), verify::Kind::not_regular),
       seen(Found::not_regular, 9), false, Status::changed, ""},
      {"a regular file it could not read then, a FIFO now",
       lettered(said(failed), verify::Kind::regular), seen(Found::not_regular), false,
       Status::unverified,
       "the report holds no digest: the file could not be read when it was made"},
      {"terse: forty f then, a FIFO now", terse(said(failed)), seen(Found::not_regular), false,
       Status::unverified, kNoLetters},
      {"terse: forty f then, a regular file now", terse(said(failed)), seen(Found::regular), false,
       Status::unverified, kNoLetters},
      {"terse: forty f then, a newer report's digest now", terse(said(failed)), newer(digest, 0),
       false, Status::unverified, kNoLetters},
      {"unreadable then, readable now", lettered(said(failed), verify::Kind::regular),
       seen(Found::regular), false, Status::unverified,
       "the report holds no digest: the file could not be read when it was made"},
      {"a FIFO then, a regular file now", lettered(said(failed), verify::Kind::not_regular),
       seen(Found::regular), false, Status::unverified,
       "the report holds no digest: the file could not be read when it was made"},
      {"a regular file not looked at now: read, whatever its size", said(digest), not_looked_at(),
       true, Status::ok, ""},
      {"-i, a FIFO still", said(dashes, 0), seen(Found::not_regular, 0), false, Status::unverified,
       "the report holds no digest (-i); size and date match"},
      {"name shown alike", said(digest, 5, Naming::shown_alike), seen(Found::regular), false,
       Status::unverified, "the report could not show its name exactly"},
      {"name not in the code page", said(digest, 5, Naming::not_in_code_page), seen(Found::absent),
       false, Status::unverified, "its name is not in the code page given"},
      {"folder now unlistable", said(digest), seen(Found::folder_unlistable), false,
       Status::unreadable, "its folder cannot be listed"},
      {"folder now a link back", said(digest), seen(Found::folder_listed_already), false,
       Status::unreadable, "its folder is now a link to a folder listed already"},
      {"listing stopped before it", said(digest), seen(Found::folder_stopped), false,
       Status::unreadable, "the listing of its folder stopped midway"},
      {"-i, size and date match", said(dashes), seen(Found::regular), false, Status::unverified,
       "the report holds no digest (-i); size and date match"},
      {"-i, date moved by a zone", said(dashes), dated(seen(Found::regular), 19, 0), false,
       Status::unverified,
       "the report holds no digest (-i); size matches, the date differs by +9:00"},
      {"-i, date moved otherwise", said(dashes), dated(seen(Found::regular), 10, 7), false,
       Status::changed, ""},
      {"-i, other size", said(dashes), seen(Found::regular, 6), false, Status::changed, ""},
      {"newer report, same digest", said(digest), newer(digest, 0), false, Status::ok, ""},
      {"newer report, other digest, size and date alike: damaged", said(digest), newer(digest, 1),
       false, Status::damaged, kDamaged},
      {"newer report, other digest, a later date: changed", said(digest),
       dated(newer(digest, 1), 12, 7, 13), false, Status::changed, ""},
      {"newer report, other digest, dated in the zone shared: damaged", said(digest),
       sharing(dated(newer(digest, 1), 19, 0), 540), false, Status::damaged, kDamaged},
      {"newer report, other digest, dated in a zone not shared: changed", said(digest),
       dated(newer(digest, 1), 19, 0), false, Status::changed, ""},
      {"newer report, other digest at a legacy size", said(digest, 55), newer(digest, 1, 55), false,
       Status::unverified,
       "the digests differ at a size where the release-0.9 digest differs from SHA-1; compare "
       "with the tree instead"},
      {"newer report could not read it", said(digest), newer(failed, 0), false, Status::unreadable,
       "the newer report could not read it"},
      {"newer report without digests", said(digest), newer(dashes, 0), false, Status::unverified,
       "the newer report holds no digest"},
      {"two terse reports, forty f in both", terse(said(failed)), newer_unknown_kind(), false,
       Status::unverified, kNoLetters},
      {"a FIFO then, forty f without letters in a newer report",
       lettered(said(failed), verify::Kind::not_regular), newer_unknown_kind(), false,
       Status::unverified, "the newer report does not tell whether it is still not a regular file"},
  };
  for (const Row& row : rows) {
    const Decision d = verify::decide_file(row.said, row.seen);
    // Compared for every row, so a row that expects a verdict also fails if the decision asks for
    // a reading it does not need.
    EXPECT_EQ(row.read, d.read_content) << row.name;
    if (row.read) continue;
    EXPECT_EQ(row.status, d.status) << row.name;
    EXPECT_EQ(row.detail, d.detail) << row.name;
  }
}

// Two seconds of play are allowed around a whole offset, and no more: 11:00:02 is an hour on,
// 11:00:03 is no match. Ten minutes are not an offset, 26 hours (1560 minutes) still are, and 27
// hours are too far.
TEST(Decision, DatesAlikeAcrossZonesAndFatSteps) {
  struct DateRow {
    const char* name;
    LocalTime seen;
    bool same;
    // The offset with the seconds of play taken off: 11:00:02 gives 60. It is 0 both for equal
    // dates and for dates that do not match, so it means something only together with same.
    int zone_minutes;
  };
  // The report's date: 1 February 2024, 10:00:00 (year, month, day, then the time).
  const std::vector<DateRow> rows = {
      {"equal", {2024, 2, 1, 10, 0, 0}, true, 0},
      {"a second back", {2024, 2, 1, 9, 59, 59}, true, 0},
      {"two seconds on", {2024, 2, 1, 10, 0, 2}, true, 0},
      {"three seconds on", {2024, 2, 1, 10, 0, 3}, false, 0},
      {"a minute on", {2024, 2, 1, 10, 1, 0}, false, 0},
      {"nine hours on", {2024, 2, 1, 19, 0, 0}, true, 540},
      {"eleven hours back, the day before", {2024, 1, 31, 23, 0, 0}, true, -660},
      {"an hour on and FAT's two seconds", {2024, 2, 1, 11, 0, 2}, true, 60},
      {"an hour on and three seconds", {2024, 2, 1, 11, 0, 3}, false, 0},
      {"ten minutes on", {2024, 2, 1, 10, 10, 0}, false, 0},
      {"26 hours on", {2024, 2, 2, 12, 0, 0}, true, 1560},
      {"27 hours on", {2024, 2, 2, 13, 0, 0}, false, 0},
  };
  // Ten in the morning on the first of a month, so that eleven hours back falls on 31 January: the
  // difference has to be reckoned over the calendar, not field by field.
  const LocalTime said{2024, 2, 1, 10, 0, 0};
  for (const DateRow& row : rows) {
    // The order of the arguments gives the sign: the report's date first, today's second, so 23:00
    // the day before comes out as -660.
    const verify::DateMatch m = verify::match_dates(said, row.seen);
    EXPECT_EQ(row.same, m.same) << row.name;
    EXPECT_EQ(row.zone_minutes, m.zone_minutes) << row.name;
  }
}

// A file may vouch for an offset only if its content was proved the same and both sides have a
// date. The -i row fails the first condition although size and date match, the -t row the second
// although the content is the same.
TEST(Decision, IntactFilesWithDatesFeedTheSharedOffset) {
  const struct {
    const char* name;
    FileSaid said;
    FileSeen seen;
    bool dated_intact;
  } rows[] = {
      {"same content", said(DigestField::digest), seen(Found::regular, 5, Content::same), true},
      {"a release-0.9 match", said(DigestField::digest, 55),
       seen(Found::regular, 55, Content::same_legacy_partial), true},
      {"a newer report's same digest", said(DigestField::digest), newer(DigestField::digest, 0),
       true},
      {"same content, no dates (-t)", terse(said(DigestField::digest)),
       terse_seen(seen(Found::regular, 5, Content::same)), false},
      {"other content", said(DigestField::digest), seen(Found::regular, 5, Content::differs),
       false},
      {"-i", said(DigestField::dashes), seen(Found::regular), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.dated_intact, verify::decide_file(row.said, row.seen).dated_intact) << row.name;
  }
}

TEST(Decision, AnOffsetIsSharedUntilADateDoesNotShareIt) {
  // Makes a match as match_dates() reports it for a date that lies a whole offset away.
  const auto zone = [](int minutes) {
    verify::DateMatch m;
    m.same = true;
    m.zone_minutes = minutes;
    return m;
  };
  // Stands for a moved date only as long as a fresh DateMatch starts with same false.
  const verify::DateMatch moved;  // off by no whole zone
  const struct {
    const char* name;
    // The order counts, since an offset once refuted does not come back: 540, 60, 540 ends at 0,
    // not at 540.
    std::vector<verify::DateMatch> met;
    // 0 covers three cases alike: nothing met yet, dates in this zone, and dates that disagree.
    int shared;
  } rows[] = {
      {"none met", {}, 0},
      {"one date nine hours on", {zone(540)}, 540},
      {"every date nine hours on", {zone(540), zone(540), zone(540)}, 540},
      {"one date in this zone", {zone(0)}, 0},
      {"a date in this zone first", {zone(0), zone(540)}, 0},
      {"a date in this zone after", {zone(540), zone(0), zone(540)}, 0},
      {"two offsets", {zone(540), zone(60)}, 0},
      {"two offsets, the first again after", {zone(540), zone(60), zone(540)}, 0},
      {"a date moved otherwise", {zone(540), moved, zone(540)}, 0},
  };
  for (const auto& row : rows) {
    // Made anew for each row, because meet() builds on what the same object met before.
    verify::SharedOffset offset;
    for (const verify::DateMatch& m : row.met) offset.meet(m);
    EXPECT_EQ(row.shared, offset.minutes()) << row.name;
  }
}

// A match by the release-0.9 digest passes as ok, and the reservation travels apart in
// legacy_partial; a caller that looks at the status alone would not notice it. Where a newer
// report's digest differs at this same size of 55, the file table expects unverified instead.
TEST(Decision, LegacyMatchLeavesAByteUnchecked) {
  const Decision d = verify::decide_file(said(DigestField::digest, 55),
                                         seen(Found::regular, 55, Content::same_legacy_partial));
  EXPECT_EQ(Status::ok, d.status);
  EXPECT_TRUE(d.legacy_partial);
}

// The same finding weighs differently by what the report said. A link back is changed for a folder
// the report listed, but ok for one it could not list. A folder that is gone is missing either
// way.
TEST(Decision, FolderVerdicts) {
  using verify::FolderFound;
  using verify::FolderSaid;
  struct FolderRow {
    const char* name;
    FolderSaid said;
    FolderFound found;
    Status status;
    std::string detail;
  };
  // Relies on a fresh FolderSaid being listed and complete; the two below each change one of these
  // fields.
  const FolderSaid listed;
  FolderSaid not_listed;
  not_listed.listed = false;
  FolderSaid partial;
  // Still listed, but not to its end, so even a folder that lists well now is only unverified.
  partial.complete = false;
  const std::vector<FolderRow> rows = {
      {"intact", listed, FolderFound::listed, Status::ok, ""},
      {"gone", listed, FolderFound::absent, Status::missing, ""},
      {"unlistable now", listed, FolderFound::unlistable, Status::unreadable,
       "cannot be listed: Permission denied"},
      {"now a link back", listed, FolderFound::listed_already, Status::changed,
       "now a link to a folder listed already: a fresh report lists it no more"},
      {"the report could not list it, listed now", not_listed, FolderFound::listed,
       Status::unverified, "the report could not list this folder"},
      // The writer's walk met it again through a link, and a fresh walk does the same.
      {"the report could not list it, a link back now", not_listed, FolderFound::listed_already,
       Status::ok, "met again through a link"},
      {"the report could not list it, unlistable now", not_listed, FolderFound::unlistable,
       Status::unverified, "the report could not list this folder"},
      // Its parent's line lists it: gone, it is missing.
      {"the report could not list it, gone now", not_listed, FolderFound::absent, Status::missing,
       ""},
      {"now a link back to a folder listed outside --only", listed,
       FolderFound::listed_outside_only, Status::changed,
       "now a link to a folder listed already: a fresh report lists it no more"},
      {"the report listed part of it", partial, FolderFound::listed, Status::unverified,
       "the report's listing of this folder stopped midway"},
  };
  for (const FolderRow& row : rows) {
    // The reason goes to every row, but only a folder the report listed and that is unlistable now
    // shows it; the other details must come out without it.
    const Decision d = verify::decide_folder(row.said, row.found, "Permission denied");
    EXPECT_EQ(row.status, d.status) << row.name;
    EXPECT_EQ(row.detail, d.detail) << row.name;
    // Only a folder no one could list is what --allow-unlisted lets pass.
    EXPECT_EQ(!row.said.listed && row.found == FolderFound::unlistable, d.still_unlisted)
        << row.name;
    // Worked out from the row's own input, so the table needs no column for it and a new row is
    // covered at once. A folder first listed outside --only does not count as met again.
    EXPECT_EQ(row.found == FolderFound::listed_already && !row.said.listed, d.met_again)
        << row.name;
  }
  // No FolderSaid goes in here, so the words depend on the finding and the text alone. Only the
  // detail is compared, not the status.
  EXPECT_EQ("cannot be listed: Permission denied",
            verify::decide_new_folder(FolderFound::unlistable, "Permission denied").detail);
  EXPECT_EQ("a link to a folder listed already",
            verify::decide_new_folder(FolderFound::listed_already, "").detail);
  // The earlier place is handed in but not expected in the words, unlike in the loop below.
  EXPECT_EQ("a link to a folder listed already",
            verify::decide_new_folder(FolderFound::listed_outside_only, "t/a/").detail);
  // --only: what a folder met again holds was proved where it was listed first, a place passed
  // over; where that place cannot be told, it is not proved either.
  for (const char* first : {"t/a/", ""}) {
    const Decision d = verify::decide_folder(not_listed, FolderFound::listed_outside_only, first);
    EXPECT_EQ(Status::unverified, d.status) << first;
    // The place is added only where one is given: *first is the text's first character, and the
    // terminator of a text without characters counts as false.
    EXPECT_EQ(std::string("its content was listed outside --only") + (*first ? ", at t/a/" : ""),
              d.detail);
    // With still_unlisted set, --allow-unlisted would let the folder pass, and met_again belongs
    // to the case that is ok; an unproved folder must have neither.
    EXPECT_FALSE(d.met_again || d.still_unlisted) << first;
  }
}

}  // namespace
