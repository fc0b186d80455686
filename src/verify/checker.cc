// The walk of the check. Each folder of the report meets the same folder of the tree; their
// sub-folders are merged in name order, so a folder only one side has is walked there alone:
// the report's as missing, the tree's as new. The tree is listed by the writer's own lister, in
// the writer's order, so a link to a folder listed already is refused exactly where a fresh
// report would refuse it.
#include "checker.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "listing/name_order.h"
#include "report/safe_text.h"

namespace verify {

namespace {

using report::BlockEntry;
using report::DigestField;
using report::EntryForm;

// A failed listing has two readings here. With no entries the folder counts as not listed at all;
// with some, as listed but incomplete. A failed block of 3 entries gives listed true and complete
// false, a failed block of 0 gives listed false and complete true, and an empty folder listed
// without failure gives true for both.
FolderSaid folder_said(const report::FolderBlock& block, Naming naming) {
  FolderSaid said;
  said.naming = naming;
  said.listed = !(block.listing_failed && block.entry_count == 0);
  said.complete = !(block.listing_failed && block.entry_count != 0);
  return said;
}

// How a file of a folder in this state is found.
Found file_state(FolderFound folder) {
  // Found::regular here only means that the folder can be searched for the file. check_file then
  // looks the name up and replaces the state when nothing matches; the other results stand as they
  // are for each file line of the folder.
  switch (folder) {
    case FolderFound::listed:
    case FolderFound::stopped_midway: return Found::regular;
    case FolderFound::absent: return Found::absent;
    case FolderFound::unlistable:
    case FolderFound::below_unlistable: return Found::folder_unlistable;
    case FolderFound::listed_already:
    case FolderFound::listed_outside_only: return Found::folder_listed_already;
    case FolderFound::below_shown_alike: return Found::folder_shown_alike;
  }
  return Found::absent;
}

// A listing that stopped midway still holds the entries read before the stop, so these are matched
// and walked like those of a full listing.
bool lists_entries(FolderFound state) {
  return state == FolderFound::listed || state == FolderFound::stopped_midway;
}

// One flag of the report's line covers both size and date, so the two are known together or not at
// all. An added item, below, keeps a flag for each.
Facts reported_facts(const FileSaid& said) {
  Facts facts;
  facts.has_size = facts.has_date = said.has_size;
  facts.size = said.size;
  facts.date = said.date;
  return facts;
}

Facts found_facts_of(const AddedList::Item& a) {
  Facts facts;
  facts.has_size = a.has_size;
  facts.size = a.size;
  facts.has_date = a.has_date;
  facts.date = a.date;
  return facts;
}

// Size and date are filled in only where an entry was really met. For an absent file or a folder
// that could not be listed the facts stay empty, so that no leftover values reach the finding.
Facts found_facts(const FileSeen& seen) {
  Facts facts;
  if (seen.found != Found::regular && seen.found != Found::not_regular) return facts;
  facts.has_size = facts.has_date = seen.has_size;
  facts.size = seen.size;
  facts.date = seen.date;
  return facts;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. queue_
// is built from separator_, so separator_ has to be declared before it.
Checker::Checker(const CheckSetup& setup, CurrentTree& tree, ContentPool& pool, FindingPrinter& out)
    : setup_(setup),
      tree_(tree),
      pool_(pool),
      out_(out),
      separator_(shown_separator(*setup.fs)),
      queue_(*setup.fs, pool, out, separator_, setup.total_files, setup.total_bytes) {}

// --- Names ---------------------------------------------------------------------------------------

std::string Checker::local_name(const std::string& name, Naming* naming) const {
  *naming = Naming::exact;
  // Without a code page the report's names are taken as they stand and count as exact.
  if (setup_.code_page == nullptr) return name;
  std::string out;
  switch (setup_.code_page->convert(name, &out)) {
    case Converted::local: return out;
    case Converted::native: *naming = Naming::native; return out;
    case Converted::failed: break;
  }
  *naming = Naming::not_in_code_page;
  // The name comes back unconverted, fit for showing but not for matching: check_file and
  // next_child both leave a name with this naming unpaired, even if the tree has an entry spelled
  // the same.
  return name;
}

// Callers must take the inexact flag from here and not from the entry. An inexact entry whose
// native name holds a line break is given by that native name and is then no longer marked
// inexact.
std::string Checker::shown_name(const CurrentEntry& c, bool* inexact) {
  *inexact = c.inexact;
  if (c.inexact && has_line_break(c.native_name.data(), c.native_name.size())) {
    *inexact = false;
    return c.native_name;
  }
  return c.name;
}

std::string Checker::shown_child(const std::string& folder, const std::string& name) const {
  std::string out;
  setup_.fs->join_shown(&out, folder, name);
  return out;
}

bool Checker::skipped(const CurrentEntry& c, const std::string& place, const std::string& folder) {
  if (c.folder) return false;
  const bool windows = separator_ == '\\';
  // Name and size are compared first because they cost nothing; the file system is asked for
  // identities only when both agree. On Windows names compare as they sort, so a difference of
  // case does not matter; elsewhere they must be equal byte for byte.
  for (const SkipFile& s : setup_.skip) {
    const bool named =
        windows ? compare_names(c.name.c_str(), s.name.c_str()) == 0 : c.name == s.name;
    // A newer report gives no sizes to go by for what it listed as it stood then.
    if (!named || (tree_.reads_files() && c.size != s.size)) continue;
    // When the tree is a newer report its places are not paths on disk, so both are turned into
    // native paths before the file system is asked for their identities.
    const std::string here = tree_.reads_files() ? place : setup_.fs->native_path(place);
    const std::string above = tree_.reads_files() ? folder : setup_.fs->native_path(folder);
    FileId id, parent;
    // The folder's identity is asked for as well as the file's. Another hard link to the same file
    // in a different folder has the same file id, and it is not passed over. If either id cannot
    // be had, the file is checked like any other.
    if (setup_.fs->file_id(here, &id) && id == s.id && setup_.fs->file_id(above, &parent) &&
        parent == s.folder) {
      return true;
    }
  }
  return false;
}

FileSaid Checker::said_of(const BlockEntry& e, Naming naming) const {
  FileSaid said;
  // A name the report itself marks inexact overrides whatever the code page made of it, since even
  // a clean conversion of such a name does not say which file was meant.
  said.naming = e.name_inexact ? Naming::shown_alike : naming;
  said.has_size = e.form == EntryForm::full;
  said.size = e.size;
  said.date = e.date;
  said.field = e.field;
  // The attributes are read only from a full line; for other forms the kind keeps its default, so
  // nothing is claimed about it.
  if (e.form == EntryForm::full) {
    said.kind = (e.attributes & ATTR_SYSTEM) != 0 ? Kind::not_regular : Kind::regular;
  }
  return said;
}

FileSeen Checker::seen_of(const CurrentEntry& c) const {
  FileSeen seen;
  seen.found = c.regular ? Found::regular : Found::not_regular;
  seen.kind_unknown = c.kind_unknown;
  seen.has_size = c.has_size;
  seen.size = c.size;
  seen.date = c.date;
  // For a newer report there is no content to read, so the digest field and the digest of its line
  // travel with what was seen and the decision is made from them.
  if (!tree_.reads_files()) {
    seen.from_report = true;
    seen.field = c.field;
    seen.digest = c.digest;
  }
  return seen;
}

// --- Findings in order ---------------------------------------------------------------------------

void Checker::folder_finding(const std::string& shown, bool inexact, const Decision& d) {
  // A folder outside the selection leaves no finding and no count. The walk goes on below it all
  // the same, because a selected path may lie deeper and the report's blocks have to be read in
  // order.
  if (!selected(shown)) return;
  if (d.met_again) out_.add_met_again();
  // Missing folders wait in missing_ with the missing files and are pushed by push_missing after
  // the walk; other folder findings enter the queue at once.
  if (d.status == Status::missing) {
    MissingEntry m;
    m.path = shown;
    m.inexact = inexact;
    m.folder = true;
    missing_.push_back(std::move(m));
    return;
  }
  Finding f{d.status, shown, d.detail};
  f.path_inexact = inexact;
  f.still_unlisted = d.still_unlisted;
  queue_.push(std::move(f), Subject::report_folder, 0);
}

void Checker::add_missing(const BlockEntry& e, const std::string& path, bool inexact,
                          const std::string& name) {
  // The entry serves two ends: path, reported facts and bytes make the finding, while m.file holds
  // the name, size and digest by which find_moves looks for a new file to pair it with.
  MissingEntry m;
  m.path = path;
  m.inexact = inexact;
  m.reported.has_size = m.reported.has_date = e.form == EntryForm::full;
  m.reported.size = e.size;
  m.reported.date = e.date;
  m.bytes = e.size;
  m.file.name = name;
  m.file.has_size = e.form == EntryForm::full;
  m.file.size = e.size;
  // The digest bytes are copied whatever the field says, so has_digest has to be tested before
  // they are used.
  m.file.has_digest = e.field == DigestField::digest;
  std::memcpy(m.file.digest.data(), e.digest, 20);
  missing_.push_back(std::move(m));
}

void Checker::add_new(const CurrentEntry& c, const std::string& path, bool inexact,
                      const std::string& place) {
  AddedList::Item item;
  // Passed over, but a file moved out of the selection still names where it went.
  item.passed_over = !selected(path);
  // An entry that is not regular, or whose name is not exact, is marked unreadable for the later
  // search for moves.
  item.readable = c.regular && !c.inexact;
  item.has_size = item.has_date = c.has_size;
  item.size = c.size;
  item.date = c.date;
  item.inexact = inexact;
  added_.add(item, path, place);
  // A newer report already gives the digest, so it is attached to the item just added, which is
  // the last one: after the first add the size is 1 and the index 0.
  if (!tree_.reads_files() && c.field == DigestField::digest) {
    added_.set_digests(added_.size() - 1, {c.digest});
  }
}

void Checker::add_new_folder(const std::string& path, bool inexact, const std::string& detail) {
  // Unlike a new file, a new folder outside the selection is dropped at once. push_missing pairs
  // no folder with a move, so there is nothing it would still have to name.
  if (!selected(path)) return;
  AddedList::Item item;
  item.folder = true;
  item.inexact = inexact;
  added_.add(item, path, std::string(), detail);
}

// --- One file of the report ----------------------------------------------------------------------

void Checker::report_file_of(const BlockEntry& e, const std::string& path, bool inexact,
                             FileSeen seen, const CurrentEntry* current, const std::string& place) {
  // The decision leads one of three ways: content still to be read goes to the pool with a waiting
  // finding, a missing file is held back for the search for moves, and the rest goes straight into
  // the queue. A path that is not selected leaves before any of this.
  if (!selected(path)) return;
  Naming naming = Naming::exact;
  const std::string name = local_name(e.name, &naming);
  const FileSaid said = said_of(e, naming);
  std::memcpy(seen.said_digest.data(), e.digest, 20);
  const Decision d = decide_file(said, seen);
  if (d.read_content) {
    ContentJob job;
    job.place = place;
    job.shown = path;
    std::memcpy(job.expected.data(), e.digest, 20);
    job.has_size = said.has_size;
    job.size = e.size;
    // Each submitted job is followed by one waiting finding on the queue, in the same order. Code
    // added between the two must not return early, or a result would have no finding to settle.
    // The facts are taken from seen before it is moved away.
    pool_.submit(std::move(job));
    Finding f;
    f.path = path;
    f.path_inexact = inexact;
    f.reported = reported_facts(said);
    f.found = found_facts(seen);
    queue_.push_waiting(std::move(f), said, std::move(seen), e.size);
    return;
  }
  // No finding is made yet: a new file met later in the walk may turn out to be this one moved,
  // and that is known only in finish().
  if (d.status == Status::missing) {
    add_missing(e, path, inexact, name);
    return;
  }
  if (said.field == DigestField::dashes && said.has_size && current != nullptr) {
    // -i: dates that all differ by one time zone say where the report was made.
    DateMatch dates;
    dates.same = d.zone_minutes != 0;
    dates.zone_minutes = d.zone_minutes;
    zone_.meet(dates);
  }
  Finding f{d.status, path, d.detail};
  f.path_inexact = inexact;
  f.reported = reported_facts(said);
  f.found = found_facts(seen);
  // Here the newer report's line takes the place of reading the file, so what both reports say
  // goes along with the finding instead of the finding alone.
  if (seen.from_report) {
    queue_.push_deciding(std::move(f), said, std::move(seen), e.size);
    return;
  }
  queue_.push(std::move(f), Subject::report_file, e.size);
}

Checker::FileMatch::FileMatch(const CurrentFolder& current) : folder(current) {
  const FolderListing& listing = current.listing;
  // File entries are split in two: exact names go into one list for binary search, and names the
  // system cannot show exactly are grouped by the form shown, which several files may share.
  exact.reserve(listing.file_places.size());
  for (int32_t k : listing.file_places) {
    if (current.exact(k)) {
      exact.push_back(k);
    } else {
      alike[current.entry(k).name].push_back(k);
    }
  }
  // The listing is in the order of compare_names, where names differing only by case are equal.
  // find() needs a strict byte order, so the list is sorted again with strcmp; the sort and the
  // search must use the same comparison.
  std::sort(exact.begin(), exact.end(), [&listing](int32_t x, int32_t y) {
    return std::strcmp(listing.names.name(x), listing.names.name(y)) < 0;
  });
  // The flags are indexed by place in the whole listing, folders included, so an index from
  // file_places can be used directly.
  taken.assign(static_cast<size_t>(listing.count()), false);
}

int32_t Checker::FileMatch::find(const std::string& name) const {
  const FolderListing& listing = folder.listing;
  // The search gives the first name not less than the one sought, so equality is still to be
  // tested. With a, c listed, looking for b stops at c and gives -1.
  const auto at = std::lower_bound(exact.begin(), exact.end(), name,
                                   [&listing](int32_t k, const std::string& n) {
                                     return std::strcmp(listing.names.name(k), n.c_str()) < 0;
                                   });
  return at != exact.end() && name == listing.names.name(*at) ? *at : -1;
}

void Checker::check_file(const BlockEntry& e, const Frame& frame, FileMatch& match, Found state) {
  const CurrentFolder& current = match.folder;
  Naming naming = Naming::exact;
  const std::string name = local_name(e.name, &naming);
  const std::string path = shown_child(frame.shown, name);
  const bool inexact = frame.inexact || e.name_inexact;
  FileSeen seen;
  seen.found = state;
  // The folder's own state settles the file when the folder could not be searched. This exit must
  // come before any lookup, since the listing behind match is then of no use.
  if (state != Found::regular) {
    report_file_of(e, path, inexact, seen, nullptr, std::string());
    return;
  }
  if (e.name_inexact) {
    check_shown_alike(e, frame, match, path, inexact);
    return;
  }
  // A name that could not be converted, or that has a native form, starts with no match; only the
  // native form gets the second search below.
  int32_t k = naming == Naming::exact ? match.find(name) : -1;
  if (naming == Naming::native) {
    // Only an entry the local code page cannot show has a native form to meet.
    for (const auto& [shown, group] : match.alike) {
      for (int32_t j : group) {
        if (!match.taken[static_cast<size_t>(j)] && current.entry(j).native_name == name) k = j;
      }
    }
  }
  // After a listing that stopped midway an unmatched file may lie beyond the stop, so it is
  // reported as such and not as absent.
  if (k < 0) {
    seen.found =
        current.state == FolderFound::stopped_midway ? Found::folder_stopped : Found::absent;
    report_file_of(e, path, inexact, seen, nullptr, std::string());
    return;
  }
  // The entry is marked before the skip test, so add_new_files passes over it even when no finding
  // is made for it here.
  match.taken[static_cast<size_t>(k)] = true;
  const CurrentEntry c = current.entry(k);
  const std::string place = tree_.child_place(frame.place, c);
  if (skipped(c, place, frame.place)) return;
  // A file met by its native form is shown under the name the tree shows for it, not the converted
  // bytes of the report.
  report_file_of(e, naming == Naming::native ? shown_child(frame.shown, c.name) : path, inexact,
                 seen_of(c), &c, place);
}

void Checker::build_shown(FileMatch& match) const {
  // The index is built at the first inexact line of a folder and kept, so folders without such
  // lines pay nothing for it.
  if (match.shown_built) return;
  match.shown_built = true;
  std::string shown;
  for (int32_t k : match.folder.listing.file_places) {
    const CurrentEntry c = match.folder.entry(k);
    if (setup_.code_page == nullptr) {
      if (c.inexact) match.shown[c.name].push_back(k);
    } else if (!setup_.code_page->show(c.name, c.native_name, &shown) || c.inexact) {
      match.shown[shown].push_back(k);
    }
  }
}

const std::vector<Digest>& Checker::digests_of(const Frame& frame, FileMatch& match, int32_t k) {
  // The result is kept for each entry, an empty one too, so a file that could not be read is not
  // tried again for the next line shown alike.
  const auto known = match.read.find(k);
  if (known != match.read.end()) return known->second;
  std::vector<Digest>& out = match.read[k];
  const CurrentEntry c = match.folder.entry(k);
  if (!tree_.reads_files()) {
    if (c.field == DigestField::digest) out.push_back(c.digest);
    return out;
  }
  // One buffer serves all these reads, and it is allocated at the first one, since many checks
  // never meet a name shown alike.
  if (!alike_buffer_ready_) {
    alike_buffer_.allocate();
    alike_buffer_ready_ = true;
  }
  ContentJob job;
  job.place = tree_.child_place(frame.place, c);
  job.shown = shown_child(frame.shown, c.name);
  job.pairing = true;
  // This read runs here and not in the pool, because the caller needs the digests at once to
  // decide which file the line takes.
  ContentResult r = run_content_job(*setup_.fs, job, alike_buffer_.data(), &alike_shared_, false);
  if (r.content == Content::same) out = std::move(r.digests);
  return out;
}

void Checker::check_shown_alike(const BlockEntry& e, const Frame& frame, FileMatch& match,
                                const std::string& path, bool inexact) {
  // A digest stands for the file where the name cannot: the line meets the first file shown
  // alike, in the folder's order, that holds its size and content. What no file meets proves
  // nothing, and the files shown so are none of them new.
  build_shown(match);
  if (e.field == DigestField::digest) {
    const auto at = match.shown.find(e.name);
    const std::vector<int32_t> none;
    for (int32_t k : at != match.shown.end() ? at->second : none) {
      const CurrentEntry c = match.folder.entry(k);
      // Files already taken, not regular, or of another size are ruled out before their content is
      // read.
      if (match.taken[static_cast<size_t>(k)] || !c.regular ||
          (e.form == EntryForm::full && c.has_size && c.size != e.size)) {
        continue;
      }
      // Suppose two files are both shown as x and hold contents B and A, and the report has two
      // lines x with digests A then B. The first line reads both files and takes the second; the
      // second line takes the first file, whose digests are already known.
      const std::vector<Digest>& digests = digests_of(frame, match, k);
      for (size_t i = 0; i < digests.size(); ++i) {
        if (std::memcmp(digests[i].data(), e.digest, 20) != 0) continue;
        match.taken[static_cast<size_t>(k)] = true;
        const std::string place = tree_.child_place(frame.place, c);
        // The file stays taken even when it is skipped or its path is not selected, so it cannot
        // appear as new later or be met by another line.
        if (skipped(c, place, frame.place) || !selected(path)) return;
        // The second digest, where there is one, is the release-0.9 digest.
        if (i > 0) out_.add_legacy_partial();
        out_.add_shown_only();
        // Named as this system shows the file, which a code page given may show better.
        bool name_inexact = false;
        const std::string name = shown_name(c, &name_inexact);
        Finding f{Status::ok, shown_child(frame.shown, name), kShownOnly};
        f.path_inexact = frame.inexact || name_inexact;
        // Dates can be compared only when both sides have them; otherwise the finding goes out
        // without a word on dates.
        if (e.form == EntryForm::full && c.has_size) {
          queue_.push_intact(std::move(f), match_dates(e.date, c.date), e.size);
        } else {
          queue_.push(std::move(f), Subject::report_file, e.size);
        }
        return;
      }
    }
  }
  // Reached when the line has no digest or no file fits it. The name is kept so that add_new_files
  // can withhold the files shown alike, any of which might be the one meant.
  match.unmatched.insert(e.name);
  FileSeen seen;
  seen.found = Found::regular;
  report_file_of(e, path, inexact, seen, nullptr, std::string());
}

void Checker::add_new_files(const Frame& frame, FileMatch& match) {
  // This has to run after all file lines of the block are read, because only then are the taken
  // flags and the unmatched names complete.
  for (const std::string& name : match.unmatched) {
    for (int32_t k : match.shown[name]) match.taken[static_cast<size_t>(k)] = true;
  }
  for (int32_t k : match.folder.listing.file_places) {
    if (match.taken[static_cast<size_t>(k)]) continue;
    const CurrentEntry c = match.folder.entry(k);
    const std::string place = tree_.child_place(frame.place, c);
    if (skipped(c, place, frame.place)) continue;
    bool inexact = false;
    const std::string name = shown_name(c, &inexact);
    add_new(c, shown_child(frame.shown, name), frame.inexact || inexact, place);
  }
}

std::vector<Checker::ReportChild> Checker::report_children(const report::FolderBlock& block) const {
  std::vector<ReportChild> out;
  for (const BlockEntry& e : block.entries) {
    if (!e.folder) continue;
    ReportChild r;
    // The name as written in the report is kept beside the converted one: read_block compares it
    // with the name of the block that follows, while the converted one serves matching and
    // showing.
    r.raw_name = e.name;
    r.name = local_name(e.name, &r.naming);
    if (e.name_inexact) r.naming = Naming::shown_alike;
    out.push_back(std::move(r));
  }
  return out;
}

// --- Folders -------------------------------------------------------------------------------------

bool Checker::read_block(report::ReportStream& stream, const Frame& frame, Naming naming,
                         FolderFound found, const std::string& reason, const std::string* raw_name,
                         FileMatch& match) {
  const Found state = file_state(found);
  // The folder's finding must come before those of its files, and it must come once. The first
  // file line triggers it; a folder without file lines gets it after the block is read.
  bool decided = false;
  auto decide = [&](const report::FolderBlock& block) {
    if (decided) return;
    decided = true;
    folder_finding(frame.shown, frame.inexact,
                   decide_folder(folder_said(block, naming), found, reason));
  };
  const report::ReportStream::FileSink sink = [&](const report::FolderBlock& block,
                                                  const BlockEntry& e) {
    decide(block);
    check_file(e, frame, match, state);
  };
  // The file lines are checked through the sink while next() runs, so their findings may be on the
  // queue already when a false return ends the check.
  if (stream.next(&block_, &sink) != report::StreamStep::block) return false;
  // The block has to be the one the parent's line promised. Any other name means the walk and the
  // report are no longer in step, and going on would compare the wrong folders.
  if (raw_name != nullptr && block_.name != *raw_name) return false;
  decide(block_);
  return true;
}

bool Checker::visit_both(report::ReportStream& stream, const std::string& place, Frame frame,
                         bool recursive, const std::string* raw_name) {
  // The naming the parent's line gave it travels as the frame's one report child.
  const Naming naming =
      frame.report_children.empty() ? Naming::exact : frame.report_children.front().naming;
  frame.report_children.clear();
  tree_.list(place, &current_);
  if (!tree_.problem().empty()) return false;
  // The stack is empty only for the start folder, so this records whether that one exists and is
  // not overwritten further down.
  if (frames_.empty()) start_exists_ = current_.exists;
  FolderFound found = current_.exists ? current_.state : FolderFound::absent;
  std::string reason = current_.reason;
  if (setup_.only != nullptr) {
    // A folder met again is proved where it was listed first: by nothing, where --only passes
    // that place over.
    const std::string* first = listed_first(current_, frame.shown);
    // Under --only the call above also records where a folder is listed for the first time.
    // Without --only the two maps stay empty and this state is left as the tree gave it.
    if (found == FolderFound::listed_already && (first == nullptr || !selected(*first))) {
      found = FolderFound::listed_outside_only;
      reason = first == nullptr ? std::string() : shown_child(*first, std::string());
    }
  }
  frame.place = place;

  // The block's file lines are checked as they are read; the folder's own finding comes first,
  // once the lines before them have said whether the report listed it.
  FileMatch match(current_);
  if (!read_block(stream, frame, naming, found, reason, raw_name, match)) return false;
  const FolderSaid said = folder_said(block_, naming);
  // A folder the report listed only in part cannot tell new files from unlisted ones.
  if (said.listed && said.complete && file_state(found) == Found::regular) {
    add_new_files(frame, match);
  }
  take_children(frame, found);
  // The report could not list it: a fresh walk still goes through it, so what it holds is
  // walked in the shadow, new to nobody.
  if (!said.listed || !said.complete) frame.side = Side::shadow;
  // No frame is pushed for a check of one folder, so the loop in check_folders has nothing to do
  // and goes on to expect the end of the report.
  if (!recursive) {
    one_folder_children(frame);
    return true;
  }
  frames_.push_back(std::move(frame));
  return true;
}

void Checker::take_children(Frame& frame, FolderFound found) {
  frame.side = Side::both;
  // This state is for sub-folders that only the report has. Below a folder that was listed, or is
  // absent, they are absent too; below one that could not be gone through, nothing can be said of
  // them, so they are not called missing.
  frame.below = lists_entries(found)           ? FolderFound::absent
                : found == FolderFound::absent ? FolderFound::absent
                                               : FolderFound::below_unlistable;
  frame.report_children = report_children(block_);
  if (lists_entries(found)) frame.current_children = current_.folders();
  frame.current_taken.assign(frame.current_children.size(), false);
  // The pairing needs both lists of children and the taken flags in their final size, so it comes
  // last.
  pair_native_twins(frame);
}

void Checker::pair_native_twins(Frame& frame) {
  // The merge must never take such a folder for a new one first.
  for (ReportChild& r : frame.report_children) {
    if (r.naming != Naming::native) continue;
    for (size_t j = 0; j < frame.current_children.size(); ++j) {
      const CurrentEntry& cand = frame.current_children[j];
      if (!frame.current_taken[j] && cand.inexact && cand.native_name == r.name) {
        // Taking the folder now keeps the merge from giving it out by its shown name, which may
        // sort far from the native one. The index kept in twin lets next_child find it when the
        // report's line comes up.
        frame.current_taken[j] = true;
        r.twin = static_cast<long>(j);
        break;
      }
    }
  }
}

void Checker::one_folder_children(Frame& frame) {
  const ReportChild* r = nullptr;
  const CurrentEntry* c = nullptr;
  while (next_child(frame, &r, &c)) {
    bool inexact = r != nullptr && r->naming == Naming::shown_alike;
    const std::string name = r != nullptr ? r->name : shown_name(*c, &inexact);
    const std::string shown = shown_child(frame.shown, name);
    inexact = inexact || frame.inexact;
    // The sub-folders are not entered here. One that both sides have counts as listed, one only
    // the report has gets the state in frame.below, and one only the tree has is new unless this
    // frame is a shadow.
    if (r != nullptr) {
      FolderSaid child;
      child.naming = r->naming;
      folder_finding(
          shown, inexact,
          decide_folder(child, c != nullptr ? FolderFound::listed : frame.below, std::string()));
    } else if (frame.side == Side::both) {
      add_new_folder(shown, inexact, std::string());
    }
  }
}

bool Checker::visit_report_only(report::ReportStream& stream, Frame frame,
                                const std::string& raw_name) {
  const Naming naming =
      frame.report_children.empty() ? Naming::exact : frame.report_children.front().naming;
  frame.report_children.clear();
  // An empty folder stands in for the tree's side. Its state is not one that can be searched, so
  // check_file settles each file line by that state and does not consult the match.
  CurrentFolder none;
  none.exists = frame.below != FolderFound::absent;
  none.state = frame.below;
  FileMatch match(none);
  if (!read_block(stream, frame, naming, frame.below, "", &raw_name, match)) return false;
  frame.report_children = report_children(block_);
  frame.side = Side::report_only;
  frames_.push_back(std::move(frame));
  return true;
}

void Checker::open_current(const std::string& place, Frame frame) {
  tree_.list(place, &current_);
  // The result is not needed; the call records this folder as a first listing, so that a later
  // meeting of it can name the place.
  if (setup_.only != nullptr) listed_first(current_, frame.shown);
  // In the shadow the folder is still listed and its sub-folders are still walked, but nothing in
  // it is reported as new.
  if (frame.side == Side::current_only) {
    add_new_folder(frame.shown, frame.inexact,
                   decide_new_folder(current_.state, current_.reason).detail);
    for (int32_t k : current_.listing.file_places) {
      const CurrentEntry c = current_.entry(k);
      const std::string child = tree_.child_place(place, c);
      if (skipped(c, child, place)) continue;
      bool inexact = false;
      const std::string name = shown_name(c, &inexact);
      add_new(c, shown_child(frame.shown, name), frame.inexact || inexact, child);
    }
  }
  frame.place = place;
  // The frame keeps its own list of children, because the next call of list() overwrites current_
  // while this frame is still on the stack.
  frame.current_children = current_.folders();
  frame.current_taken.assign(frame.current_children.size(), false);
  frames_.push_back(std::move(frame));
}

const std::string* Checker::listed_first(const CurrentFolder& folder, const std::string& shown) {
  const FolderListing::Identity& identity = folder.listing.identity;
  // A folder without a usable identity can be neither recorded nor recognised again.
  if (!identity.met || (!identity.by_path && !identity.id.known)) return nullptr;
  if (folder.state == FolderFound::listed_already) {
    if (identity.by_path) {
      const auto at = listed_at_path_.find(identity.final_path);
      return at != listed_at_path_.end() ? &at->second : nullptr;
    }
    const auto at = listed_at_.find(identity.id);
    return at != listed_at_.end() ? &at->second : nullptr;
  }
  if (!lists_entries(folder.state)) return nullptr;
  // emplace leaves an entry that is already there alone, so the path given back is that of the
  // first listing, whichever one asks.
  if (identity.by_path) return &listed_at_path_.emplace(identity.final_path, shown).first->second;
  return &listed_at_.emplace(identity.id, shown).first->second;
}

// One step of the merge. It sets r alone for a folder only the report has, c alone for one only
// the tree has, and both for a pair; it returns false when both lists are used up. The pointers
// lead into the frame's own lists.
bool Checker::next_child(Frame& f, const ReportChild** r, const CurrentEntry** c) {
  *r = nullptr;
  *c = nullptr;
  while (f.cn < f.current_children.size() && f.current_taken[f.cn]) ++f.cn;
  if (f.rn < f.report_children.size()) {
    const ReportChild& next = f.report_children[f.rn];
    // The tree's folders that sort before it come first; so does a case twin that only the
    // tree has, where the tree's walk put it first.
    if (f.cn < f.current_children.size()) {
      const CurrentEntry& head = f.current_children[f.cn];
      const int order = compare_names(head.name.c_str(), next.name.c_str());
      bool first = order < 0;
      // Take a report with b then B and a tree with only B. At b the names sort alike but differ;
      // the search finds B further on in the report, so the tree's B waits. b comes out alone and
      // the next step pairs B with B. Were B not in the report, the tree's B would come out first,
      // as new.
      if (order == 0 && head.name != next.name) {
        first = true;
        for (size_t k = f.rn;
             k < f.report_children.size() &&
             compare_names(f.report_children[k].name.c_str(), head.name.c_str()) == 0;
             ++k) {
          if (f.report_children[k].name == head.name) first = false;
        }
      }
      if (first) {
        *c = &head;
        f.current_taken[f.cn++] = true;
        return true;
      }
    }
    ++f.rn;
    *r = &next;
    // Such a line is given out alone, since its name cannot be compared with the tree's.
    if (next.naming == Naming::not_in_code_page) return true;
    if (next.naming == Naming::native) {
      if (next.twin >= 0) *c = &f.current_children[static_cast<size_t>(next.twin)];
      return true;
    }
    // Its twin on the tree: the same name, among those that sort alike (case twins may come in
    // either order). A name shown alike meets the one folder shown alike, if only one is.
    size_t alike = 0, match = f.current_children.size();
    for (size_t j = f.cn; j < f.current_children.size() &&
                          compare_names(f.current_children[j].name.c_str(), next.name.c_str()) == 0;
         ++j) {
      const CurrentEntry& cand = f.current_children[j];
      if (f.current_taken[j] || cand.name != next.name) continue;
      // Exact names pair with exact ones and names shown alike with inexact ones; a mixed pair
      // would claim more than the names prove.
      if ((next.naming == Naming::shown_alike) != cand.inexact) continue;
      if (match == f.current_children.size()) match = j;
      ++alike;
    }
    // With two tree folders both shown as x and one report line x, both folders are taken and the
    // line is returned alone. check_folders then gives the line the state below_shown_alike.
    if (next.naming == Naming::shown_alike && alike > 1) {
      // Which is which cannot be told: none is paired, and none is new.
      for (size_t j = f.cn; j < f.current_children.size(); ++j) {
        if (f.current_children[j].inexact && f.current_children[j].name == next.name) {
          f.current_taken[j] = true;
        }
      }
      return true;
    }
    if (match < f.current_children.size()) {
      // The pair is marked and cn stays where it is, because a case twin may still stand before
      // the match. The loop at the top of the function steps over the marked one later.
      f.current_taken[match] = true;
      *c = &f.current_children[match];
    }
    return true;
  }
  if (f.cn < f.current_children.size()) {
    *c = &f.current_children[f.cn];
    f.current_taken[f.cn++] = true;
    return true;
  }
  return false;
}

bool Checker::check_folders(report::ReportStream& stream, const std::string& start_place,
                            const std::string& shown_start, bool recursive) {
  Frame root;
  root.shown = shown_start;
  // The walk is depth first, with a stack of frames in place of recursion. Each visit to a folder
  // of the report reads exactly one block, so the order in which next_child gives them has to be
  // the order of the blocks. The start folder has no parent line, so its block's name is not
  // compared.
  if (!visit_both(stream, start_place, std::move(root), recursive, nullptr)) return false;
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    const ReportChild* r = nullptr;
    const CurrentEntry* c = nullptr;
    if (!next_child(f, &r, &c)) {
      frames_.pop_back();
      continue;
    }
    Frame child;
    // A folder the report lists is named as the report shows it; one only the tree has, by
    // its own name where it can be.
    bool inexact = c != nullptr ? c->inexact : r->naming == Naming::shown_alike;
    const std::string name = r == nullptr   ? shown_name(*c, &inexact)
                             : c != nullptr ? c->name
                                            : r->name;
    child.shown = shown_child(f.shown, name);
    child.inexact = f.inexact || inexact;
    const std::string place = c != nullptr ? tree_.child_place(f.place, *c) : std::string();
    // Everything still needed from f is copied out here, since the visits below push onto frames_
    // and f must not be relied on after that.
    const Side side = f.side;
    const FolderFound below = f.below;
    if (r != nullptr) {
      child.report_children.push_back(*r);  // carries its naming to the visit
      const std::string raw = r->raw_name;
      // Both sides are visited together only when the parent was. In any other case the report's
      // block is still read, so that the stream stays in step with the walk.
      if (c != nullptr && side == Side::both) {
        if (!visit_both(stream, place, std::move(child), true, &raw)) return false;
      } else {
        // A folder shown alike with others on both sides: which is which cannot be told.
        child.below = side == Side::report_only ? below
                      : r->naming == Naming::shown_alike && c == nullptr
                          ? FolderFound::below_shown_alike
                          : below;
        if (!visit_report_only(stream, std::move(child), raw)) return false;
      }
    } else {
      if (side == Side::report_only) continue;  // a report-only folder has no tree side
      // Below a folder both sides have, one only the tree has starts a new branch; further down
      // its children inherit the side, so a shadow stays a shadow.
      child.side = side == Side::both ? Side::current_only : side;
      open_current(place, std::move(child));
    }
    if (!tree_.problem().empty()) return false;
  }
  // The report must end together with the walk. A block left over means that the two did not
  // match, and the check fails.
  return stream.next(&block_) == report::StreamStep::end;
}

// --- Single files --------------------------------------------------------------------------------

void Checker::check_single(const report::SingleReport& single, const std::string& folder_place,
                           const std::string& name, const std::string& shown) {
  tree_.list(folder_place, &current_);
  BlockEntry e = single.entry;
  e.name = name;
  FileSeen seen;
  seen.found = file_state(current_.exists ? current_.state : FolderFound::absent);
  // The folder could be searched, so the file counts as absent until the loop below finds it.
  // Another state of the folder is kept and says why the file was not seen.
  if (seen.found == Found::regular) seen.found = Found::absent;
  const CurrentEntry* current = nullptr;
  CurrentEntry found;
  if (lists_entries(current_.state) && !e.name_inexact) {
    for (int32_t k : current_.listing.file_places) {
      if (current_.exact(k) && name == current_.listing.names.name(k)) {
        // The entry is copied into a variable outside the loop, so the pointer to it stays valid
        // until report_file_of has used it.
        found = current_.entry(k);
        current = &found;
      }
    }
  }
  std::string place;
  if (current != nullptr) {
    place = tree_.child_place(folder_place, *current);
    seen = seen_of(*current);
  }
  report_file_of(e, shown, e.name_inexact, seen, current, place);
}

void Checker::check_single_against(const report::SingleReport& single,
                                   const report::SingleReport& newer, const std::string& shown,
                                   const std::string& newer_shown) {
  BlockEntry e = single.entry;
  // The newer report's single line is put into the form of a tree entry, so the ordinary file
  // check can compare the two without a tree being listed.
  CurrentEntry c;
  c.name = newer_shown;
  c.inexact = newer.entry.name_inexact;
  c.field = newer.entry.field;
  c.regular = c.field != DigestField::failed;
  c.kind_unknown = !c.regular;  // a single file's report has no letters
  std::copy(newer.entry.digest, newer.entry.digest + 20, c.digest.begin());
  if (shown == newer_shown && !c.inexact) {
    report_file_of(e, shown, e.name_inexact, seen_of(c), &c, std::string());
    return;
  }
  // Under different names the old file goes in as absent and the newer one as new. finish() can
  // then join the two into a move.
  FileSeen absent;
  absent.found = Found::absent;
  report_file_of(e, shown, e.name_inexact, absent, nullptr, std::string());
  add_new(c, newer_shown, c.inexact, std::string());
}

// --- The end: moves, missing and new -------------------------------------------------------------

void Checker::push_missing(const std::vector<long>& moved_to, std::vector<bool>* claimed) {
  for (size_t k = 0; k < missing_.size(); ++k) {
    const MissingEntry& m = missing_[k];
    Finding f{Status::missing, m.path, ""};
    f.path_inexact = m.inexact;
    f.reported = m.reported;
    if (m.folder) {
      // Folders come out as missing whatever moved_to holds for them; only files can become moves.
      queue_.push(std::move(f), Subject::report_folder, 0);
    } else if (moved_to[k] >= 0) {
      const size_t to = static_cast<size_t>(moved_to[k]);
      (*claimed)[to] = true;
      // The finding is rewritten from missing to moved, with the new path as its detail and the
      // facts of the file found there. The claim set above keeps push_new from listing the same
      // file again.
      const AddedList::Item a = added_.item(to);
      f.status = Status::moved;
      f.detail = added_.path(to);
      f.detail_inexact = a.inexact;
      f.found = found_facts_of(a);
      queue_.push(std::move(f), Subject::report_file, m.bytes);
    } else {
      queue_.push(std::move(f), Subject::report_file, m.bytes);
    }
  }
}

void Checker::push_new(const std::vector<bool>& claimed) {
  for (size_t i = 0; i < added_.size(); ++i) {
    // Items outside the selection were kept only as possible targets of a move; those left
    // unclaimed are dropped here without a finding.
    if (claimed[i] || added_.item(i).passed_over) continue;
    const AddedList::Item a = added_.item(i);
    Finding f{Status::added, added_.path(i), added_.detail(i)};
    f.path_inexact = a.inexact;
    if (!a.folder) f.found = found_facts_of(a);
    queue_.push(std::move(f), a.folder ? Subject::new_folder : Subject::new_file, 0);
  }
}

void Checker::finish() {
  // The walk's findings are drained first, before read_move_candidates is given the same pool and
  // before anything missing or new is pushed.
  queue_.drain(true);
  // A newer report's new files carry their digests already.
  if (tree_.reads_files()) read_move_candidates(missing_, pool_, &added_);
  const std::vector<long> moved_to = find_moves(missing_, added_, separator_);
  std::vector<bool> claimed(added_.size(), false);
  // Missing entries have to go before new ones, for they set the claims that push_new reads. With
  // one missing file and two new ones, the first of which is its move, claimed becomes true, false
  // and only the second is listed as new.
  push_missing(moved_to, &claimed);
  push_new(claimed);
  queue_.drain(true);
  // The zone is looked at after the last drain, so the note follows the findings; zero minutes
  // gives no note.
  if (zone_.minutes() != 0) {
    out_.note("dates differ by " + zone_text(zone_.minutes()) +
              " throughout: the report was made in another time zone");
  }
}

}  // namespace verify
