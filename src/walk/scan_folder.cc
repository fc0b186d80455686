// scan_folder: enumerates a folder, digests its files as it meets them, writes the sorted
// sub-folder and file lines, lays a placeholder for the folder's TOTAL line, walks the
// sub-folders and writes each one's total back into its entry line.
#include "scan_folder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "digest/hash_file.h"
#include "name_pool.h"
#include "platform/platform.h"
#include "report/emit.h"
#include "report/format.h"
#include "report/output_file.h"
#include "report/run_state.h"

uint8_t* walk_read_buffer = nullptr;

namespace {

// 31 spaces and two line ends: the TOTAL text (29 characters) is later written over its start.
const char kPlaceholder[] = "                               \n\n";
const char kDashes[] = "----------------------------------------";

// Folders on the path from the start folder down to the one being listed; a link that leads
// back to one of them would never end, so such a folder is not entered again.
std::vector<FolderId> walk_path;

bool on_walk_path(const FolderId& id) {
  for (const FolderId& seen : walk_path) {
    if (seen == id) return true;
  }
  return false;
}

void lay_placeholder() {
  const uint64_t at = report_file.tell();
  report_file.write_text(kPlaceholder, sizeof kPlaceholder - 1);
  report_file.seek(at);
}

void put2(char* out, int value) {
  if (value >= 0 && value < 100) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
  } else {
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "%02i", value);
    std::memcpy(out, tmp, 2);
  }
}

// Positions 0-49 of an entry text: attribute field, size, date and time of last change, and
// the space before the digest field. Returns the number of characters written.
size_t compose_details(const FolderEntry& entry, char* text) {
  static const struct {
    uint32_t bit;
    char letter;
  } kLetters[8] = {{ATTR_ARCHIVE, 'A'}, {ATTR_COMPRESSED, 'C'}, {ATTR_DIRECTORY, 'D'},
                   {ATTR_HIDDEN, 'H'},  {ATTR_OFFLINE, 'O'},    {ATTR_READONLY, 'R'},
                   {ATTR_SYSTEM, 'S'},  {ATTR_TEMPORARY, 'T'}};
  text[0] = '[';
  for (int k = 0; k < 8; ++k) text[1 + k] = (entry.attributes & kLetters[k].bit) ? kLetters[k].letter : ' ';
  text[9] = ']';
  format_size(entry.size, text + 10);
  const LocalTime& t = entry.modified;
  if (t.year >= 0 && t.year <= 9999) {
    char* p = text + 29;
    *p++ = ' ';
    put2(p, t.day), p += 2, *p++ = '.';
    put2(p, t.month), p += 2, *p++ = '.';
    put2(p, t.year / 100), put2(p + 2, t.year % 100), p += 4, *p++ = ' ';
    put2(p, t.hour), p += 2, *p++ = ':';
    put2(p, t.minute), p += 2, *p++ = ':';
    put2(p, t.second), p += 2, *p++ = ' ';
    return 50;
  }
  // A year beyond four digits widens the date; the digest field still starts at 50.
  int n = std::snprintf(text + 29, 200 - 29, " %02i.%02i.%04i %02i:%02i:%02i ", t.day, t.month,
                        t.year, t.hour, t.minute, t.second);
  return 29 + static_cast<size_t>(n);
}

void write_entry_line(std::string* line, const NamePool& pool, int32_t k, bool folder) {
  line->clear();
  if (run_options.terse && !run_options.calc_hash) {
    line->append(folder ? "<>" : "  ");
  } else {
    line->append(pool.text(k));
    line->push_back(' ');
  }
  line->append(pool.name(k));
  line->push_back('\n');
  emit(line->c_str(), 0);
}

void fill_sort_index(const NamePool& pool) {
  const int32_t n = pool.count();
  if (sort_index.size() < static_cast<size_t>(n)) sort_index.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) sort_index[k] = k;
  if (n > 1) sort_name_index(pool, sort_index.data(), 0, n - 1);
}

// Enumerates the folder: every file is digested as it is met (in the platform's order), every
// entry counted and stored with its text. Returns the total size of the files.
uint64_t list_entries(FolderLister* lister, const std::string& path) {
  uint64_t running = 0;
  FolderEntry entry;
  char text[200];
  std::string full_path;
  Sha1State digest;
  while (lister->next(&entry)) {
    const size_t field = run_options.terse ? 0 : 50;
    if (!run_options.terse) compose_details(entry, text);
    std::memcpy(text + field, kDashes, 40);
    text[field + 40] = 0;

    if (entry.attributes & ATTR_DIRECTORY) {
      ++folder_count;
      folder_entries.append(entry.name.c_str(), entry.name.size(), text, field + 40);
      continue;
    }
    ++file_count;
    if (run_options.calc_hash) {
      platform_join(&full_path, path, entry.name);
      const char* file = full_path.c_str();
      int result;
      if (!entry.readable) {
        result = report_open_failure(file);  // a FIFO or a device is never opened
      } else if (run_options.legacy_hash) {
        result = hash_file_legacy(file, &digest, walk_read_buffer, 1);
      } else {
        result = hash_file(file, &digest, walk_read_buffer, 1);
      }
      if (result > 0) std::memset(digest.h, 0xFF, sizeof digest.h);
      digest_text(sha1_digest_bytes(digest), text + field);
    }
    running += entry.size;
    megabytes_done += static_cast<double>(static_cast<uint32_t>(entry.size)) / 1048576.0 +
                      static_cast<double>(entry.size >> 32) * 4096.0;
    file_entries.append(entry.name.c_str(), entry.name.size(), text, field + 40);
  }
  return running;
}

// Writes the sorted sub-folder lines, then the sorted file lines. With recursion each
// sub-folder's path is pushed at depth + i, beside the report position of its line.
void write_lines(const std::string& path, int32_t depth) {
  std::string line;
  const int32_t subfolders = folder_entries.count();
  fill_sort_index(folder_entries);
  if (run_options.recurse && report_positions.size() < static_cast<size_t>(depth + subfolders)) {
    report_positions.resize(static_cast<size_t>(depth + subfolders) * 2);
  }
  for (int32_t i = 0; i < subfolders; ++i) {
    const int32_t k = sort_index[i];
    if (run_options.recurse) {
      platform_join(&line, path, folder_entries.name(k));
      subfolder_paths.append(line.c_str());
      report_positions[depth + i] = run_options.save_to_file ? static_cast<int64_t>(report_file.tell()) : 0;
    }
    write_entry_line(&line, folder_entries, k, true);
  }

  fill_sort_index(file_entries);
  for (int32_t i = 0; i < file_entries.count(); ++i) {
    write_entry_line(&line, file_entries, sort_index[i], false);
  }
}

// Walks the sub-folders pushed at depth..end-1, writing each one's total into the size field
// of its entry line, and pops them. Returns the sum of their totals.
uint64_t walk_subfolders(int32_t depth, int32_t end) {
  const bool save = run_options.save_to_file != 0;
  uint64_t sum = 0;
  for (int32_t j = depth; j < end; ++j) {
    if (!save) console_write("\n", 1);
    uint64_t child = 0;
    scan_folder(subfolder_paths.name(j), &child);
    if (save) {
      if (!run_options.calc_hash) console_printf("T:% 5.0fMb\r", megabytes_done);
      if (!run_options.terse) {
        char size_text[20];
        format_size(child, size_text);
        report_file.seek(static_cast<uint64_t>(report_positions[j]) + 10);
        report_file.write_text(size_text, 19);
        report_file.seek_end();
      }
    }
    sum += child;
  }
  subfolder_paths.truncate(depth);
  return sum;
}

}  // namespace

void scan_folder(const char* path_in, uint64_t* total) {
  // The path may lie in subfolder_paths, which moves when it grows: keep a copy.
  const std::string path = platform_folder_path(path_in);
  const bool save = run_options.save_to_file != 0;

  emit(compose(">%s\n", path.c_str()), 0);
  folder_entries.reset();
  file_entries.reset();
  uint64_t running = 0;
  bool placeholder_here = false;  // a placeholder stands at the report's current position

  if (run_options.change_dir && !platform_change_dir(path.c_str())) {
    ++error_count;
    emit(compose("Error go to dir:'%s'\n", path.c_str()), 1);
    if (run_options.recurse && save) {
      lay_placeholder();
      placeholder_here = true;
    }
  }

  FolderLister lister;
  FolderId id;
  bool has_id = false;
  if (!lister.open(path, &id, &has_id) || (has_id && on_walk_path(id))) {
    ++error_count;
    emit(compose("Error listing dir:'%s'\n", path.c_str()), 1);
    // The line took the place of a placeholder laid above; lay it again after the line.
    if (placeholder_here) lay_placeholder();
  } else {
    if (has_id) walk_path.push_back(id);
    running = list_entries(&lister, path);
    const int32_t depth = subfolder_paths.count();
    write_lines(path, depth);
    if (run_options.recurse) {
      // The folder's TOTAL is known only after its sub-folders: hold its place.
      const uint64_t placeholder_at = report_file.tell();
      if (save) report_file.write_text(kPlaceholder, sizeof kPlaceholder - 1);
      running += walk_subfolders(depth, subfolder_paths.count());
      if (save) {
        report_file.seek(placeholder_at);
        placeholder_here = true;
      }
    }
    if (has_id) walk_path.pop_back();
  }

  if (save && !run_options.terse) {
    if (!placeholder_here) {
      report_file.seek_end();
      lay_placeholder();
    }
    char size_text[20];
    format_size(running, size_text);
    std::string total_text = "TOTAL:    ";
    total_text.append(size_text, 19);
    report_file.write_text(total_text.c_str(), total_text.size());
  }
  if (save) report_file.seek_end();
  *total = running;
}
