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

// Offsets between two time zones are whole quarter hours and at most 26 hours apart.
bool zone_offset(int64_t minutes) {
  return minutes != 0 && minutes % 15 == 0 && std::llabs(minutes) <= 26 * 60;
}

Decision from_newer_report(const FileSaid& said, const FileSeen& seen) {
  using report::DigestField;
  if (seen.field == DigestField::failed) {
    return verdict(Status::unreadable, "the newer report could not read it");
  }
  if (seen.field == DigestField::dashes) {
    return verdict(Status::unverified, "the newer report holds no digest");
  }
  if (seen.digest == seen.said_digest) return verdict(Status::ok);
  const uint64_t size = said.has_size ? said.size : seen.size;
  if ((said.has_size || seen.has_size) &&
      digest_kind_row(DigestKind::legacy).differs_from_sha1(size)) {
    // Where the two digests differ, one report may hold SHA-1 and the other the legacy digest.
    return verdict(Status::unverified,
                   "the digests differ at a size where the release-0.9 digest differs from "
                   "SHA-1; compare with the tree instead");
  }
  return verdict(Status::changed);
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
    // The writer never digests what is not a regular file: the same kind again is all it said.
    // A regular file it failed to read, it proved nothing of.
    if (seen.found == Found::not_regular && said.kind != Kind::regular) {
      if (seen.kind_unknown && said.kind == Kind::unknown) {
        return verdict(Status::unverified,
                       "neither report tells whether it is a regular file that could not be read");
      }
      return verdict(same_size ? Status::ok : Status::changed);
    }
    return verdict(Status::unverified,
                   "the report holds no digest: the file could not be read when it was made");
  }
  if (!same_size) return verdict(Status::changed);
  if (said.field == DigestField::dashes) {
    if (!sizes) return verdict(Status::unverified, "the report holds no digest (-i)");
    if (said.date == seen.date) {
      return verdict(Status::unverified, "the report holds no digest (-i); size and date match");
    }
    const int64_t minutes = minutes_between(said.date, seen.date);
    if (!zone_offset(minutes)) return verdict(Status::changed);
    Decision d = verdict(Status::unverified,
                         "the report holds no digest (-i); size matches, "
                         "the date differs by " +
                             zone_text(static_cast<int>(minutes)));
    d.zone_minutes = static_cast<int>(minutes);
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
    case Content::same: return verdict(Status::ok);
    case Content::same_legacy_partial: {
      Decision d = verdict(Status::ok);
      d.legacy_partial = true;
      return d;
    }
    case Content::differs: return verdict(Status::changed);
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
    // The writer lists a folder once and refuses it wherever its walk meets it again: where it
    // is such a folder now, a fresh report holds the same line, and what it holds is proved
    // where it was listed. For any other reason the report proves nothing of it.
    if (found == FolderFound::listed_already) {
      Decision d = verdict(Status::ok, kMetAgain);
      d.met_again = true;
      return d;
    }
    return verdict(Status::unverified, "the report could not list this folder");
  }
  switch (found) {
    case FolderFound::listed: break;
    case FolderFound::absent: return verdict(Status::missing);
    case FolderFound::unlistable: return verdict(Status::unreadable, "cannot be listed: " + reason);
    case FolderFound::listed_already:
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
      return verdict(Status::added, "a link to a folder listed already");
    case FolderFound::stopped_midway:
      return verdict(Status::added, "its listing stopped midway: " + reason);
    default: return verdict(Status::added);
  }
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (any year, negative ones too).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t minutes_of(const report::ReportDate& t) {
  return days_from_civil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

}  // namespace

int64_t minutes_between(const report::ReportDate& a, const report::ReportDate& b) {
  // Seconds must agree: a zone moves whole minutes.
  if (a.second != b.second) return 1;
  return minutes_of(b) - minutes_of(a);
}

std::string zone_text(int minutes) {
  const int whole = std::abs(minutes);
  char text[32];
  std::snprintf(text, sizeof text, "%c%d:%02d", minutes < 0 ? '-' : '+', whole / 60, whole % 60);
  return text;
}

}  // namespace verify
