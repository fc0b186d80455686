// Every verdict of the check in one place: what a report says of a file or folder, against what
// the tree (or a newer report) shows under the same name, gives one finding. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "report/report_reader.h"
#include "verify/findings.h"

namespace verify {

using Digest = std::array<uint8_t, 20>;

// How a report's name stands for the entry it lists.
enum class Naming : uint8_t {
  exact,
  native,            // exact, but only the backend's native form holds it here (Windows)
  shown_alike,       // the report could not show it exactly ('?' stands in it)
  not_in_code_page,  // it cannot be turned into a local name with the code page given
};

// What a line tells of an entry's kind: full lines letter S what is not a regular file.
enum class Kind : uint8_t { regular, not_regular, unknown };

// What a report's file line says.
struct FileSaid {
  Naming naming = Naming::exact;
  Kind kind = Kind::unknown;
  bool has_size = false;  // full entry lines: size and date
  uint64_t size = 0;
  LocalTime date;
  report::DigestField field = report::DigestField::digest;
};

// What stands under the file's name now, or why it cannot be looked at.
enum class Found : uint8_t {
  regular,
  not_regular,            // never digested: FIFO, socket, device, dangling link
  absent,                 // no file of that name (it may have moved)
  folder_unlistable,      // its folder cannot be listed now
  folder_listed_already,  // its folder is now a link to a folder the walk listed already
  folder_stopped,         // its folder's listing stopped midway before reaching it
  folder_shown_alike,     // its folder is one of several the report shows alike
};

// The content of a regular file on disk, once read against the report's digest.
enum class Content : uint8_t {
  unknown,  // not read yet
  same,
  same_legacy_partial,  // matched the release-0.9 digest, which leaves one byte out
  differs,
  other_size,  // read to another size than the report's: it changed while it was listed
  unreadable,  // `reason` says why
};

struct FileSeen {
  Found found = Found::regular;
  bool kind_unknown = false;  // a newer report's line that cannot tell (no letters, forty f)
  bool has_size = false;
  uint64_t size = 0;
  LocalTime date;
  Content content = Content::unknown;
  std::string reason;  // the system's reason for an unreadable file or folder
  // A newer report in place of the disk: its digest field stands for the content.
  bool from_report = false;
  report::DigestField field = report::DigestField::dashes;
  Digest digest{};
  Digest said_digest{};  // the older report's digest, compared with `digest`
  // The time-zone offset that the intact files before it in the report's order share (see
  // SharedOffset); 0: none. A date shifted by another offset is not the same date for DAMAGED.
  int shared_zone_minutes = 0;
};

struct Decision {
  Status status = Status::ok;
  std::string detail;
  bool read_content = false;    // the file must be read before the verdict (status unset)
  bool legacy_partial = false;  // OK by a release-0.9 digest that leaves one byte unchecked
  bool met_again = false;       // a folder OK as the writer's walk met it again through a link
  int zone_minutes = 0;         // -i: the date differs by this time-zone offset, sizes match
  bool dated_intact = false;    // OK by its content, with a date on both sides to compare
  bool still_unlisted = false;  // a folder the report could not list, nor can the check now
};

Decision decide_file(const FileSaid& said, const FileSeen& seen);

// What a report's block says of a folder.
struct FolderSaid {
  Naming naming = Naming::exact;
  bool listed = true;    // no "Error listing dir" without entries
  bool complete = true;  // no "Error listing dir" after some entries
};

enum class FolderFound : uint8_t {
  listed,
  absent,
  unlistable,
  listed_already,  // a link to a folder the walk listed already: a fresh report lists it no more
  // Listed already, at a place --only passes over (`reason` names it, if known): what it holds
  // was proved there, outside what is checked.
  listed_outside_only,
  stopped_midway,
  below_unlistable,   // a folder above it cannot be listed, or is a link to one listed already
  below_shown_alike,  // a folder above it is one of several the report shows alike
};

Decision decide_folder(const FolderSaid& said, FolderFound found, const std::string& reason);
// A folder that the report does not list: NEW, with why a fresh report would show it empty.
Decision decide_new_folder(FolderFound found, const std::string& reason);

// How a date found now stands to the date a report holds. The same date allows the two-second
// steps of FAT and exFAT volumes; in another time zone it is off by a whole number of quarter
// hours besides.
struct DateMatch {
  bool same = false;
  int zone_minutes = 0;  // same, but in a time zone this many minutes ahead (0: the same zone)
};
DateMatch match_dates(const LocalTime& said, const LocalTime& seen);

// The time-zone offset shared by every file met so far, fed in the report's order: where a
// report was made in another time zone, every date is off by the same whole number of quarter
// hours. A date that is not off by it (the same date in this zone, one moved otherwise, or one
// off by another offset) ends it for good.
class SharedOffset {
 public:
  void meet(const DateMatch& dates);
  int minutes() const { return mixed_ ? 0 : minutes_; }  // 0: none shared
 private:
  int minutes_ = 0;
  bool mixed_ = false;
};
// "+9:00", "-3:30": a time-zone offset as the findings show it.
std::string zone_text(int minutes);

}  // namespace verify
