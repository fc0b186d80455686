// The check, block by block: each report entry against the tree's entry of the same name; missing
// and new files kept to the end, where a new file with a missing one's content makes it MOVED.
#include "checker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "digest/digest_file.h"
#include "platform/platform.h"
#include "verify/content_check.h"
#include "walk/name_pool.h"

namespace verify {

namespace {

using report::BlockEntry;
using report::DigestField;
using report::EntryForm;

bool same_date(const report::ReportDate& a, const report::ReportDate& b) { return a == b; }

// Entry order of the tool's listings, made total by the bytes, so new files come out the same
// whatever order the file system lists them in.
bool name_before(const CurrentEntry* a, const CurrentEntry* b) {
  const int c = compare_names(a->name.c_str(), b->name.c_str());
  return c != 0 ? c < 0 : a->name < b->name;
}

}  // namespace

Checker::Checker(const CheckSetup& setup, CurrentTree& tree, DigestPool& pool, FindingPrinter& out)
    : setup_(setup),
      tree_(tree),
      pool_(pool),
      findings_(pool, out, setup.total_files, setup.total_bytes) {
  const std::string& r = setup_.report_path;
  const size_t cut = r.find_last_of("/\\");
  report_name_ = cut == std::string::npos ? r : r.substr(cut + 1);
}

// --- Names ---------------------------------------------------------------------------------------

std::string Checker::local_name(const std::string& name, bool* converted) {
  *converted = true;
  if (setup_.code_page == nullptr) return name;
  std::string out;
  if (setup_.code_page->convert(name, &out)) return out;
  *converted = false;
  return name;
}

bool Checker::is_report_itself(const CurrentEntry& c) const {
  return tree_.reads_files() && !report_name_.empty() && c.name == report_name_ &&
         platform_same_file(c.place.c_str(), setup_.report_path.c_str());
}

// --- Folder blocks -------------------------------------------------------------------------------

bool Checker::check_folders(report::ReportStream& stream, const std::string& start_place,
                            const std::string& shown_start, bool recursive) {
  report::FolderBlock block;
  bool first = true;
  for (;;) {
    const report::StreamStep step = stream.next(&block);
    if (step != report::StreamStep::block) break;
    if (first) {
      first = false;
      Frame root;
      root.shown = shown_start;
      std::vector<CurrentEntry> current;
      const Listing listing = tree_.list(start_place, false, &current);
      if (listing == Listing::cannot_list) return false;
      root.state = listing == Listing::stopped_midway ? State::midway : State::listed;
      frames_.clear();
      frames_.push_back(std::move(root));
      if (block.listing_failed && block.entries.empty()) {
        findings_.push(
            Finding{Status::unverified, shown_start, "the report could not list this folder"},
            false, 0);
        frames_.back().state = State::not_listed;
        continue;
      }
      check_entries(block.entries, frames_.back(), current, recursive, true);
      pool_.flush();
      continue;
    }
    check_block(block, true);
  }
  return true;
}

void Checker::check_block(const report::FolderBlock& block, bool recursive) {
  frames_.resize(block.depth);
  Frame& parent = frames_.back();
  bool converted = true;
  const std::string name = local_name(block.name, &converted);
  Frame frame;
  setup_.fs->join_shown(&frame.shown, parent.shown, name);
  std::vector<CurrentEntry> current;
  std::string place;
  switch (parent.state) {
    case State::listed:
    case State::midway: {
      const auto at = parent.subfolders.find(name);
      if (at == parent.subfolders.end()) {
        frame.state = parent.state == State::midway ? State::unlistable : State::missing;
      } else {
        place = at->second.place;
        frame.state = State::listed;
      }
      break;
    }
    case State::unlistable:
    case State::not_listed: frame.state = State::unlistable; break;
    case State::missing: frame.state = State::missing; break;
  }
  if (block.listing_failed && block.entries.empty()) {
    // The report could not list it: nothing of it can be checked, unless it is a link back to
    // a folder checked already.
    if (frame.state == State::listed) {
      std::vector<CurrentEntry> ignored;
      if (tree_.list(place, true, &ignored) != Listing::seen_before) {
        findings_.push(
            Finding{Status::unverified, frame.shown, "the report could not list this folder"},
            false, 0);
      }
    }
    frame.state = State::not_listed;
    frames_.push_back(std::move(frame));
    return;
  }
  if (frame.state == State::listed) {
    switch (tree_.list(place, false, &current)) {
      case Listing::complete:
      case Listing::seen_before: break;
      case Listing::stopped_midway: frame.state = State::midway; break;
      case Listing::cannot_list: frame.state = State::unlistable; break;
    }
  }
  frames_.push_back(std::move(frame));
  check_entries(block.entries, frames_.back(), current, recursive, true);
  pool_.flush();
}

void Checker::check_entries(const std::vector<BlockEntry>& entries, Frame& frame,
                            std::vector<CurrentEntry>& current, bool recursive, bool report_new) {
  std::unordered_map<std::string, size_t> by_name;
  by_name.reserve(current.size() * 2);
  for (size_t i = 0; i < current.size(); ++i) {
    // Two names a report would show alike ('?' for what it cannot show) match no line exactly.
    if (!current[i].inexact) by_name.emplace(current[i].name, i);
  }
  std::vector<bool> taken(current.size(), false);

  for (const BlockEntry& e : entries) {
    bool converted = true;
    const std::string name = local_name(e.name, &converted);
    const bool exact = !e.name_inexact && converted;
    if (e.folder) {
      size_t found = current.size();
      const auto at = by_name.find(name);
      if (at != by_name.end() && current[at->second].folder) found = at->second;
      if (!exact) {
        // A folder whose name the report could not show: the one folder shown alike is it.
        size_t alike = 0;
        for (size_t i = 0; i < current.size(); ++i) {
          if (current[i].inexact && current[i].folder && current[i].name == e.name) {
            found = i;
            ++alike;
          }
        }
        if (alike != 1) found = current.size();
      }
      if (found < current.size()) {
        taken[found] = true;
        if (recursive) frame.subfolders.emplace(name, current[found]);
      }
      continue;
    }
    std::string path;
    setup_.fs->join_shown(&path, frame.shown, name);
    if (frame.state == State::missing) {
      add_missing(e, path, name);
      continue;
    }
    if (frame.state == State::unlistable) {
      findings_.push(Finding{Status::unreadable, path, "its folder cannot be listed"}, true,
                     e.size);
      continue;
    }
    if (!exact) {
      for (size_t i = 0; i < current.size(); ++i) {
        if (current[i].inexact && !current[i].folder && current[i].name == e.name) taken[i] = true;
      }
      findings_.push(Finding{Status::unverified, path,
                             converted ? "the report could not show its name exactly"
                                       : "its name is not in the code page given"},
                     true, e.size);
      continue;
    }
    const auto at = by_name.find(name);
    if (at == by_name.end() || current[at->second].folder) {
      if (frame.state == State::midway) {
        findings_.push(
            Finding{Status::unreadable, path, "the listing of its folder stopped midway"}, true,
            e.size);
      } else {
        add_missing(e, path, name);
      }
      continue;
    }
    taken[at->second] = true;
    CurrentEntry& c = current[at->second];
    if (is_report_itself(c)) continue;
    check_file(e, path, &c);
  }

  if (!report_new) return;
  std::vector<const CurrentEntry*> fresh;
  for (size_t i = 0; i < current.size(); ++i) {
    if (!taken[i] && (!current[i].folder || recursive)) fresh.push_back(&current[i]);
  }
  std::sort(fresh.begin(), fresh.end(), name_before);
  for (const CurrentEntry* c : fresh) {
    if (c->folder || is_report_itself(*c)) continue;
    std::string path;
    setup_.fs->join_shown(&path, frame.shown, c->name);
    add_new(*c, path);
  }
  for (const CurrentEntry* c : fresh) {
    if (!c->folder) continue;
    std::string path;
    setup_.fs->join_shown(&path, frame.shown, c->name);
    walk_new(c->place, path);
  }
}

void Checker::check_file(const BlockEntry& e, const std::string& path, CurrentEntry* current) {
  const CurrentEntry& c = *current;
  const bool sizes = e.form == EntryForm::full && c.has_size;
  if (e.field == DigestField::failed) {
    findings_.push(
        Finding{Status::unverified, path,
                "the report holds no digest: the file could not be read when it was made"},
        true, e.size);
    return;
  }
  if (c.has_field) {
    compare_fields(e, path, c);
    return;
  }
  if (!c.readable) {
    findings_.push(Finding{Status::unreadable, path, "not a regular file"}, true, e.size);
    return;
  }
  if (e.field == DigestField::dashes) {
    if (sizes && (e.size != c.size || !same_date(e.date, c.date))) {
      findings_.push(Finding{Status::changed, path, ""}, true, e.size);
    } else if (sizes) {
      findings_.push(
          Finding{Status::unverified, path, "the report holds no digest (-i); size and date match"},
          true, e.size);
    } else {
      findings_.push(Finding{Status::unverified, path, "the report holds no digest (-i)"}, true,
                     e.size);
    }
    return;
  }
  if (sizes && e.size != c.size) {
    findings_.push(Finding{Status::changed, path, ""}, true, e.size);
    return;
  }
  OrderedFindings::Slot& slot = findings_.reserve(true, e.size);
  slot.finding.path = path;
  ContentExpected expected;
  std::memcpy(expected.digest.data(), e.digest, 20);
  expected.has_size = e.form == EntryForm::full;
  expected.size = e.size;
  FileSystem* fs = setup_.fs;
  std::atomic<bool>* prefer_legacy = &prefer_legacy_;
  OrderedFindings::Slot* s = &slot;
  pool_.submit(
      [fs, prefer_legacy, s, expected, place = c.place](uint8_t* buffer) {
        s->finding.status = check_content(*fs, place, s->finding.path, expected, buffer,
                                          prefer_legacy, &s->finding.detail);
      },
      &slot.done);
  findings_.drain(false);
}

void Checker::compare_fields(const BlockEntry& e, const std::string& path, const CurrentEntry& c) {
  const bool sizes = e.form == EntryForm::full && c.has_size;
  if (sizes && e.size != c.size) {
    findings_.push(Finding{Status::changed, path, ""}, true, e.size);
    return;
  }
  if (c.field == DigestField::failed) {
    findings_.push(Finding{Status::unreadable, path, "the newer report could not read it"}, true,
                   e.size);
    return;
  }
  if (e.field == DigestField::digest && c.field == DigestField::digest) {
    const bool same = std::memcmp(e.digest, c.digest, 20) == 0;
    findings_.push(Finding{same ? Status::ok : Status::changed, path, ""}, true, e.size);
    return;
  }
  if (sizes && !same_date(e.date, c.date)) {
    findings_.push(Finding{Status::changed, path, ""}, true, e.size);
    return;
  }
  findings_.push(Finding{Status::unverified, path,
                         e.field == DigestField::digest ? "the newer report holds no digest"
                                                        : "the report holds no digest (-i)"},
                 true, e.size);
}

// --- Missing and new files -----------------------------------------------------------------------

void Checker::add_missing(const BlockEntry& e, const std::string& path, const std::string& name) {
  missing_.emplace_back();
  Missing& m = missing_.back();
  m.path = path;
  m.file.name = name;
  m.file.has_size = e.form == EntryForm::full;
  m.file.size = e.size;
  m.file.has_digest = e.field == DigestField::digest;
  std::memcpy(m.file.digest.data(), e.digest, 20);
}

void Checker::add_new(const CurrentEntry& c, const std::string& path) {
  added_.emplace_back();
  Added& a = added_.back();
  a.path = path;
  a.place = c.place;
  a.readable = c.readable && !c.inexact;
  a.file.name = c.name;
  a.file.has_size = c.has_size;
  a.file.size = c.size;
  if (c.has_field && c.field == DigestField::digest) {
    a.file.digests.emplace_back();
    std::memcpy(a.file.digests.back().data(), c.digest, 20);
  }
}

void Checker::walk_new(const std::string& place, const std::string& shown) {
  // Depth first with an explicit stack: a new tree may be deeper than the call stack allows.
  std::vector<std::pair<std::string, std::string>> pending{{place, shown}};
  std::vector<CurrentEntry> current;
  while (!pending.empty()) {
    const auto [folder, folder_shown] = std::move(pending.back());
    pending.pop_back();
    const Listing listing = tree_.list(folder, true, &current);
    if (listing == Listing::cannot_list || listing == Listing::seen_before) continue;
    std::vector<const CurrentEntry*> order;
    for (const CurrentEntry& c : current) order.push_back(&c);
    std::sort(order.begin(), order.end(), name_before);
    std::vector<std::pair<std::string, std::string>> below;
    for (const CurrentEntry* c : order) {
      std::string path;
      setup_.fs->join_shown(&path, folder_shown, c->name);
      if (c->folder) {
        below.emplace_back(c->place, std::move(path));
      } else if (!is_report_itself(*c)) {
        add_new(*c, path);
      }
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
  }
}

void Checker::check_single(const report::SingleReport& single, const std::string& folder_place,
                           const std::string& file_name, const std::string& shown) {
  Frame frame;
  frame.shown = shown;
  std::vector<CurrentEntry> current;
  const Listing listing = tree_.list(folder_place, false, &current);
  frame.state = listing == Listing::cannot_list ? State::missing : State::listed;
  BlockEntry entry = single.entry;
  entry.name = file_name;
  // The finding names the file as given; the folder's path is not joined to it again.
  for (CurrentEntry& c : current) {
    if (c.name == file_name && !c.folder) {
      check_file(entry, shown, &c);
      return;
    }
  }
  if (entry.name_inexact) {
    findings_.push(Finding{Status::unverified, shown, "the report could not show its name exactly"},
                   true, 0);
    return;
  }
  add_missing(entry, shown, file_name);
}

void Checker::finish() {
  findings_.drain(true);
  // Which new files could be a missing one moved: same size where both are known.
  std::unordered_set<uint64_t> sizes;
  bool any_size = false;
  for (const Missing& m : missing_) {
    if (!m.file.has_digest) continue;
    if (m.file.has_size) {
      sizes.insert(m.file.size);
    } else {
      any_size = true;
    }
  }
  if (tree_.reads_files() && (any_size || !sizes.empty())) {
    for (Added& a : added_) {
      if (!a.readable || (!any_size && a.file.has_size && sizes.count(a.file.size) == 0)) continue;
      a.done.store(false);
      FileSystem* fs = setup_.fs;
      Added* p = &a;
      pool_.submit(
          [fs, p](uint8_t* buffer) {
            for (DigestKind kind : {DigestKind::sha1, DigestKind::legacy}) {
              const DigestResult r =
                  digest_file(*fs, p->place, p->path, kind, buffer, nullptr, false);
              if (r.status != DigestStatus::complete) return;
              p->file.digests.emplace_back();
              std::memcpy(p->file.digests.back().data(), r.digest, 20);
              if (!legacy_differs(r.size)) return;
            }
          },
          &a.done);
    }
    pool_.flush();
    for (Added& a : added_) pool_.wait(&a.done);
  }

  std::vector<MissingFile> missing;
  missing.reserve(missing_.size());
  for (const Missing& m : missing_) missing.push_back(m.file);
  std::vector<const NewFile*> added;
  added.reserve(added_.size());
  for (const Added& a : added_) added.push_back(&a.file);
  const std::vector<long> moved_to = pair_moves(missing, added);
  std::vector<bool> claimed(added_.size(), false);
  for (size_t k = 0; k < missing_.size(); ++k) {
    if (moved_to[k] >= 0) {
      const size_t to = static_cast<size_t>(moved_to[k]);
      claimed[to] = true;
      findings_.push(Finding{Status::moved, missing_[k].path, added_[to].path}, true,
                     missing_[k].file.size);
    } else {
      findings_.push(Finding{Status::missing, missing_[k].path, ""}, true, missing_[k].file.size);
    }
  }
  for (size_t i = 0; i < added_.size(); ++i) {
    if (!claimed[i]) findings_.push(Finding{Status::added, added_[i].path, ""}, false, 0);
  }
  findings_.drain(true);
}

}  // namespace verify
