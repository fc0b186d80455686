// Listing one folder into its compact form, and the name order of its places.
#include "folder_listing.h"

void FolderListing::clear() {
  status = ListStatus::complete;
  error = 0;
  identity = Identity();
  names.reset();
  natives.reset();
  entries.clear();
  folder_places.clear();
  file_places.clear();
}

// Only the two name fields of the temporary entry are filled; its other fields keep their
// defaults.
NativePath FolderListing::child_native(FileSystem& fs, const NativePath& folder, int32_t k) const {
  DirEntry e;
  names_of(k, &e);
  return fs.native_child(folder, e);
}

void FolderListing::names_of(int32_t k, DirEntry* out) const {
  out->name = names.name(k);
  // `out` may be reused from entry to entry, so a native name left from the last one must go;
  // empty means that `name` serves.
  out->native_name.clear();
  if (entry(k).native >= 0) out->native_name = natives.name(entry(k).native);
}

void FolderListing::set_facts(int32_t k, const FileFacts& facts) {
  Entry& e = entries[static_cast<size_t>(k)];
  e.size = facts.size;
  e.set_date(facts.modified);
  e.attributes = facts.attributes;
  // Its flags stay as listed: the walk reads them while other entries' details come in.
}

void FolderListing::refuse() {
  // clear() wipes the identity too, so it is set aside and put back: a refused listing still tells
  // which folder it was.
  const Identity kept = identity;
  clear();
  identity = kept;
  status = ListStatus::refused;
}

// With `admitting` null the folder is listed whatever came before, and its identity recorded.
class FolderLister::Visitor : public FolderVisitor {
 public:
  // `admitting` is the same lister as `lister` but not const, since admission writes to its
  // visited sets. `native` and `on_entry` are kept by reference and pointer, so both must outlive
  // the visitor.
  Visitor(const FolderLister* lister, FolderLister* admitting, const NativePath& native,
          FolderListing* out, const std::function<void(int32_t)>* on_entry, bool details = true)
      : lister_(lister),
        admitting_(admitting),
        native_(native),
        out_(out),
        on_entry_(on_entry),
        details_(details) {}

  bool needs_details() const override { return details_; }

  bool opened(const FileId& id) override {
    // Looked up once per folder, so that in the usual folder, with nothing to leave out, entry()
    // skips the search with one test.
    if (lister_->holds_unlisted(id)) folder_ = id;
    out_->identity.met = true;
    out_->identity.id = id;
    return admitting_ == nullptr || admitting_->first_visit(id, native_);
  }
  bool opened_at(const std::string& final_path) override {
    out_->identity.met = true;
    out_->identity.by_path = true;
    out_->identity.final_path = final_path;
    // The insertion is both the question and the record: its `second` is false when the path was
    // there already.
    return admitting_ == nullptr || admitting_->visited_paths_.insert(final_path).second;
  }
  void failed(int system_error) override { out_->error = system_error; }

  void entry(DirEntry& e) override {
    // Left out before anything is stored, so a skipped entry uses up no number and the places stay
    // without gaps.
    if (folder_.known && lister_->is_unlisted(folder_, e)) return;
    FolderListing::Entry stored;
    stored.size = e.size;
    stored.set_date(e.modified);
    stored.flags = 0;
    if (e.attributes & ATTR_DIRECTORY) stored.flags |= FolderListing::kFolder;
    if (e.readable) stored.flags |= FolderListing::kReadable;
    if (!e.looked_at) stored.flags |= FolderListing::kNotLookedAt;
    if (e.name_issue == NameIssue::not_in_code_page) stored.flags |= FolderListing::kNotInCodePage;
    if (!e.stated) stored.flags |= FolderListing::kUnstated;
    stored.attributes = e.attributes;
    stored.native = -1;
    if (!e.native_name.empty()) {
      // The count before the append is the number the new name gets. Natives are numbered apart
      // from entries: if only entry 5 has one, its `native` is 0.
      stored.native = out_->natives.count();
      out_->natives.append(e.native_name.c_str(), e.native_name.size());
    }
    // One number serves both `names` and `entries`, so each entry must add exactly one to both.
    // With three stored, the next gets k = 3 and lands in entries[3].
    const int32_t k = out_->names.count();
    out_->names.append(e.name.c_str(), e.name.size());
    out_->entries.push_back(stored);
    (stored.flags & FolderListing::kFolder ? out_->folder_places : out_->file_places).push_back(k);
    // Called last, when entry k can be read in full; the places are not sorted yet at this point.
    if (on_entry_ != nullptr && *on_entry_) (*on_entry_)(k);
  }

 private:
  const FolderLister* lister_;
  FolderLister* admitting_;
  const NativePath& native_;
  FolderListing* out_;
  const std::function<void(int32_t)>* on_entry_;  // null or empty: nobody is told
  const bool details_;
  FileId folder_;  // known only for a folder that holds an unlisted file
};

bool FolderLister::holds_unlisted(const FileId& id) const {
  if (unlisted_ == nullptr) return false;
  for (const UnlistedFile& file : *unlisted_) {
    if (file.folder == id) return true;
  }
  return false;
}

// Called only with a folder that holds_unlisted() has matched, which is why `unlisted_` is used
// here without a null test.
bool FolderLister::is_unlisted(const FileId& folder, const DirEntry& entry) const {
  if ((entry.attributes & ATTR_DIRECTORY) != 0) return false;
  for (const UnlistedFile& file : *unlisted_) {
    if (file.folder == folder && (entry.name == file.name || entry.native_name == file.name)) {
      return true;
    }
  }
  return false;
}

// Folders without a known identity are told apart by path alone, so the same folder reached by two
// different paths counts as two.
bool FolderLister::first_visit(const FileId& id, const NativePath& native) {
  if (id.known) return visited_.insert(id).second;
  return visited_paths_.insert(native).second;
}

// Only the entry numbers move. The entries stay where they are, so numbers already given to
// `on_entry` remain valid.
void FolderLister::sort_places(FolderListing* out) const {
  for (std::vector<int32_t>* places : {&out->folder_places, &out->file_places}) {
    sort_name_index(out->names, places->data(), static_cast<int32_t>(places->size()));
  }
}

void FolderLister::list(const NativePath& native, FolderListing* out,
                        const std::function<void(int32_t)>& on_entry) {
  out->clear();
  Visitor visitor(this, this, native, out, &on_entry);
  out->status = fs_.list_folder(native, &visitor);
  sort_places(out);
}

// With nobody admitting, the visited sets are neither read nor changed, so several of these can
// run at once, each with its own `out`; admit() settles repeats afterwards.
void FolderLister::list_ahead(const NativePath& native, FolderListing* out) const {
  out->clear();
  Visitor visitor(this, nullptr, native, out, nullptr);
  out->status = fs_.list_folder(native, &visitor);
  sort_places(out);
}

void FolderLister::list_open(const FolderHandle& folder, FolderListing* out, bool details) const {
  out->clear();
  Visitor visitor(this, nullptr, folder.path, out, nullptr, details);
  out->status = fs_.list_open_folder(folder, &visitor);
  sort_places(out);
}

// The order of these calls decides which of two listings of one folder is kept: the first. Call it
// once per listing, as a second call would find the folder recorded by the first and empty the
// listing.
bool FolderLister::admit(const NativePath& native, FolderListing* listing) {
  // A folder that could not be opened was never asked about, by list() either.
  if (!listing->identity.met) return true;
  const FolderListing::Identity& identity = listing->identity;
  // Must use the same set and key as opened() and opened_at(), or folders met through list() and
  // through admit() would not recognise each other.
  const bool first = identity.by_path ? visited_paths_.insert(identity.final_path).second
                                      : first_visit(identity.id, native);
  if (!first) listing->refuse();
  return first;
}
