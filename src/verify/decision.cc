// The verdicts. A file is OK only where a fresh report would hold the same line (dates and
// attributes aside) and the report proved its content; what the report could not prove stays
// UNVERIFIED whatever now stands there.
#include "decision.h"

#include <cstdio>
#include <cstdlib>

#include "digest/digest_kind.h"

namespace verify {

namespace {

Decision verdict(Status status, std::string detail = std::string()) {
  Decision d;
  d.status = status;
  d.detail = std::move(detail);
  return d;
}

// Content that differs where the size and date are as the report has them was not saved again:
// something damaged it. Without a date on either side, it can only be told changed. A date off
// by whole quarter hours is the same only where the intact files before it share that offset:
// an edit saved so many quarter hours later is no damage.
Decision content_differs(const FileSaid& said, const FileSeen& seen) {
  const bool dated = said.has_size && seen.has_size;
  const DateMatch dates = match_dates(said.date, seen.date);
  if (dated && said.size == seen.size && dates.same &&
      (dates.zone_minutes == 0 || dates.zone_minutes == seen.shared_zone_minutes)) {
    return verdict(Status::damaged, "content differs, size and date unchanged");
  }
  return verdict(Status::changed);
}

// A file whose content matched: its dates tell the offset the files after it go by.
Decision intact(const FileSaid& said, const FileSeen& seen, bool legacy_partial = false) {
  Decision d = verdict(Status::ok);
  d.legacy_partial = legacy_partial;
  d.dated_intact = said.has_size && seen.has_size;
  return d;
}

Decision from_newer_report(const FileSaid& said, const FileSeen& seen) {
  using report::DigestField;
  if (seen.field == DigestField::failed) {
    return verdict(Status::unreadable, "the newer report could not read it");
  }
  if (seen.field == DigestField::dashes) {
    return verdict(Status::unverified, "the newer report holds no digest");
  }
  if (seen.digest == seen.said_digest) return intact(said, seen);
  const uint64_t size = said.has_size ? said.size : seen.size;
  if ((said.has_size || seen.has_size) &&
      digest_kind_row(DigestKind::legacy).differs_from_sha1(size)) {
    // Where the two digests differ, one report may hold SHA-1 and the other the legacy digest.
    return verdict(Status::unverified,
                   "the digests differ at a size where the release-0.9 digest differs from "
                   "SHA-1; compare with the tree instead");
  }
  return content_differs(said, seen);
}

}  // namespace

Decision decide_file(const FileSaid& said, const FileSeen& seen) {
  using report::DigestField;
  switch (said.naming) {
    case Naming::exact:
    case Naming::native: break;
    case Naming::shown_alike:
      return verdict(Status::unverified, "the report could not show its name exactly");
    case Naming::not_in_code_page:
      return verdict(Status::unverified, "its name is not in the code page given");
  }
  switch (seen.found) {
    case Found::regular:
    case Found::not_regular: break;
    case Found::absent: return verdict(Status::missing);
    case Found::folder_unlistable:
      return verdict(Status::unreadable, "its folder cannot be listed");
    case Found::folder_listed_already:
      return verdict(Status::unreadable, "its folder is now a link to a folder listed already");
    case Found::folder_stopped:
      return verdict(Status::unreadable, "the listing of its folder stopped midway");
    case Found::folder_shown_alike:
      return verdict(Status::unverified, "the report could not show its folder's name exactly");
  }
  const bool sizes = said.has_size && seen.has_size;
  const bool same_size = !sizes || said.size == seen.size;
  if (said.field == DigestField::failed) {
    // The writer never digests what is not a regular file: where the line's letters say it was
    // none, the same kind again is all it said. Forty f without letters (-t, a single file) may
    // as well be a regular file it failed to read, and of that it proved nothing.
    if (said.kind == Kind::not_regular && seen.found == Found::not_regular) {
      if (seen.kind_unknown) {
        return verdict(Status::unverified,
                       "the newer report does not tell whether it is still not a regular file");
      }
      return verdict(same_size ? Status::ok : Status::changed);
    }
    if (said.kind == Kind::unknown) {
      return verdict(Status::unverified,
                     "the report holds no digest, and no letters to tell whether it was a "
                     "regular file");
    }
    return verdict(Status::unverified,
                   "the report holds no digest: the file could not be read when it was made");
  }
  if (!same_size) return verdict(Status::changed);
  if (said.field == DigestField::dashes) {
    if (!sizes) return verdict(Status::unverified, "the report holds no digest (-i)");
    const DateMatch dates = match_dates(said.date, seen.date);
    if (!dates.same) return verdict(Status::changed);
    if (dates.zone_minutes == 0) {
      return verdict(Status::unverified, "the report holds no digest (-i); size and date match");
    }
    Decision d = verdict(Status::unverified,
                         "the report holds no digest (-i); size matches, "
                         "the date differs by " +
                             zone_text(dates.zone_minutes));
    d.zone_minutes = dates.zone_minutes;
    return d;
  }
  if (seen.found == Found::not_regular && !seen.from_report) {
    return verdict(Status::unreadable, "not a regular file");
  }
  if (seen.from_report) return from_newer_report(said, seen);
  switch (seen.content) {
    case Content::unknown: {
      Decision d;
      d.read_content = true;
      return d;
    }
    case Content::same: return intact(said, seen);
    case Content::same_legacy_partial: return intact(said, seen, true);
    case Content::differs: return content_differs(said, seen);
    case Content::other_size: return verdict(Status::changed);
    case Content::unreadable: return verdict(Status::unreadable, seen.reason);
  }
  return verdict(Status::unverified, "no verdict");
}

Decision decide_folder(const FolderSaid& said, FolderFound found, const std::string& reason) {
  if (said.naming == Naming::shown_alike || said.naming == Naming::not_in_code_page) {
    return verdict(Status::unverified, said.naming == Naming::shown_alike
                                           ? "the report could not show its name exactly"
                                           : "its name is not in the code page given");
  }
  if (!said.listed) {
    // Its parent's line lists it: gone, it is missing whatever the report could say of it.
    if (found == FolderFound::absent) return verdict(Status::missing);
    // The writer lists a folder once and refuses it wherever its walk meets it again: where it
    // is such a folder now, a fresh report holds the same line, and what it holds is proved
    // where it was listed. For any other reason the report proves nothing of it.
    if (found == FolderFound::listed_already) {
      Decision d = verdict(Status::ok, kMetAgain);
      d.met_again = true;
      return d;
    }
    if (found == FolderFound::listed_outside_only) {
      return verdict(Status::unverified,
                     reason.empty() ? "its content was listed outside --only"
                                    : "its content was listed outside --only, at " + reason);
    }
    Decision d = verdict(Status::unverified, "the report could not list this folder");
    d.still_unlisted = found == FolderFound::unlistable;
    return d;
  }
  switch (found) {
    case FolderFound::listed: break;
    case FolderFound::absent: return verdict(Status::missing);
    case FolderFound::unlistable: return verdict(Status::unreadable, "cannot be listed: " + reason);
    case FolderFound::listed_already:
    case FolderFound::listed_outside_only:
      return verdict(Status::changed,
                     "now a link to a folder listed already: a fresh report lists it no more");
    case FolderFound::stopped_midway:
      return verdict(Status::unreadable, "its listing stopped midway: " + reason);
    case FolderFound::below_unlistable:
      return verdict(Status::unreadable, "a folder above it cannot be listed");
    case FolderFound::below_shown_alike:
      return verdict(Status::unverified,
                     "the report could not show the name of a folder above it exactly");
  }
  if (!said.complete) {
    return verdict(Status::unverified, "the report's listing of this folder stopped midway");
  }
  return verdict(Status::ok);
}

Decision decide_new_folder(FolderFound found, const std::string& reason) {
  switch (found) {
    case FolderFound::unlistable: return verdict(Status::added, "cannot be listed: " + reason);
    case FolderFound::listed_already:
    case FolderFound::listed_outside_only:
      return verdict(Status::added, "a link to a folder listed already");
    case FolderFound::stopped_midway:
      return verdict(Status::added, "its listing stopped midway: " + reason);
    default: return verdict(Status::added);
  }
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (any year, negative ones too).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the end. For 1970-01-01, y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted to round down: -1 gives era -1 and
  // yoe 399, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t seconds_of(const LocalTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

// A FAT volume keeps even seconds, rounded either way from a time a report shows cut to whole
// seconds: 10:00:00.1 shown as 10:00:00 may come back as 10:00:02.
constexpr int64_t kFatStep = 2;
// Offsets between two time zones are whole quarter hours and at most 26 hours apart.
constexpr int64_t kQuarterHour = int64_t{15} * 60, kMostZone = int64_t{26} * 3600;

}  // namespace

DateMatch match_dates(const LocalTime& said, const LocalTime& seen) {
  DateMatch out;
  const int64_t seconds = seconds_of(seen) - seconds_of(said);
  if (std::llabs(seconds) <= kFatStep) {
    out.same = true;
    return out;
  }
  // The nearest whole quarter hour, rounded half away from zero.
  const int64_t half = seconds < 0 ? -kQuarterHour / 2 : kQuarterHour / 2;
  const int64_t zone = (seconds + half) / kQuarterHour * kQuarterHour;
  if (zone != 0 && std::llabs(zone) <= kMostZone && std::llabs(seconds - zone) <= kFatStep) {
    out.same = true;
    out.zone_minutes = static_cast<int>(zone / 60);
  }
  return out;
}

void SharedOffset::meet(const DateMatch& dates) {
  if (!dates.same || dates.zone_minutes == 0 || (minutes_ != 0 && dates.zone_minutes != minutes_)) {
    mixed_ = true;
  } else {
    minutes_ = dates.zone_minutes;
  }
}

std::string zone_text(int minutes) {
  const int whole = std::abs(minutes);
  char text[32];
  // The sign is written apart from the hours, or an offset under one hour would lose it: -30 gives
  // "-0:30".
  std::snprintf(text, sizeof text, "%c%d:%02d", minutes < 0 ? '-' : '+', whole / 60, whole % 60);
  return text;
}

}  // namespace verify
