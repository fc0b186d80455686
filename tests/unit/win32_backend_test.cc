// The Windows backend against real folders (under Wine in the cross build): names the code page
// cannot hold, names only the "\\?\" form reaches, what a listing reports, and the devices and
// locks of the files a run writes. Built for Windows only (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

namespace stdfs = std::filesystem;

// Creates a file by its wide name through the "\\?\" form, so that "k." stays "k.".
bool create_file(const stdfs::path& folder, const std::wstring& name, const std::string& bytes) {
  const stdfs::path path(L"\\\\?\\" + stdfs::absolute(folder).wstring() + L"\\" + name);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out.good();
}

// A scratch folder whose files are removed through the "\\?\" form first: names such as "k."
// and "dir " cannot be removed by their Win32 form, and the library's removal of them never ends.
class LongNameScratch : public ScratchDir {
 public:
  ~LongNameScratch() {
    std::error_code ec;
    stdfs::remove_all(stdfs::path(L"\\\\?\\" + stdfs::absolute(root()).wstring()), ec);
  }
};

struct Collect : FolderVisitor {
  bool accept = true;
  int opened_calls = 0;
  FileId id;
  std::vector<DirEntry> entries;
  bool opened(const FileId& given) override {
    ++opened_calls;
    id = given;
    return accept;
  }
  void entry(DirEntry& e) override { entries.push_back(e); }
};

std::string read_all(FileSystem& fs, const NativePath& path) {
  ReadHandle handle;
  uint64_t size = 0;
  if (!fs.open_file(path, &handle, &size)) return "<cannot open>";
  std::string data(static_cast<size_t>(size), '\0');
  data.resize(static_cast<size_t>(fs.read_file(handle, &data[0], size)));
  fs.close_file(handle);
  return data;
}

TEST(Win32FileSystem, OnlyADriveRootLosesItsSeparator) {
  const struct {
    const char* start;
    const char* shown;
  } cases[] = {{"D:\\", "D:"},   {"d:/", "d:"},    {"D:", "D:"},     {"src", "src"},
               {".\\b", ".\\b"}, {"ab\\", "ab\\"}, {"1:\\", "1:\\"}, {"D:\\x", "D:\\x"}};
  auto fs = make_native_file_system();
  for (const auto& c : cases) EXPECT_EQ(c.shown, fs->shown_folder_path(c.start)) << c.start;
}

TEST(Win32FileSystem, EverySpellingOfADriveRootNamesTheRoot) {
  auto fs = make_native_file_system();
  const NativePath root = fs->native_path("C:\\");
  EXPECT_EQ("\\\\?\\C:\\", root);
  EXPECT_EQ(root, fs->native_path("C:"));
  EXPECT_EQ(root, fs->native_path("C:/"));
}

TEST(Win32FileSystem, EachNameReachesItsOwnFile) {
  LongNameScratch dir;
  const struct {
    std::wstring name;
    std::string shown;
    NameIssue issue;
    bool lone_surrogate;
  } cases[] = {
      {L"a.txt", "a.txt", NameIssue::none, false},
      {L"\uFF41.txt", "?.txt", NameIssue::not_in_code_page, false},  // best fit gives "a.txt"
      {L"k", "k", NameIssue::none, false},
      {L"k.", "k.", NameIssue::none, false},  // the Win32 form opens "k"
      {L"dir ", "dir ", NameIssue::none, false},
      {std::wstring(L"x") + wchar_t(0xD800) + L"y", "x?y", NameIssue::not_in_code_page, true},
  };
  size_t made = 0;
  for (const auto& c : cases) {
    if (create_file(dir.root(), c.name, "data of " + c.shown)) {
      ++made;
    } else {
      // Not every file system holds a lone surrogate (Wine's Unix folders do not).
      EXPECT_TRUE(c.lone_surrogate) << c.shown;
    }
  }
  auto fs = make_native_file_system();
  const NativePath folder = fs->native_path(dir.root().string());
  Collect listing;
  ASSERT_EQ(ListStatus::complete, fs->list_folder(folder, &listing));
  EXPECT_EQ(1, listing.opened_calls);
  ASSERT_EQ(made, listing.entries.size());
  for (const auto& c : cases) {
    const auto found = std::find_if(listing.entries.begin(), listing.entries.end(),
                                    [&](const DirEntry& e) { return e.name == c.shown; });
    if (found == listing.entries.end()) {
      EXPECT_TRUE(c.lone_surrogate) << c.shown << " is missing from the listing";
      continue;
    }
    EXPECT_EQ(c.issue, found->name_issue) << c.shown;
    // A name the report shows exactly needs nothing more; the others keep their wide form.
    EXPECT_EQ(c.issue == NameIssue::none, found->native_name.empty()) << c.shown;
    EXPECT_EQ("data of " + c.shown, read_all(*fs, fs->native_child(folder, *found))) << c.shown;
  }
}

TEST(Win32FileSystem, ListingOutcomes) {
  ScratchDir dir;
  stdfs::create_directory(dir.root() / "empty");
  write_bytes(dir.file("file"), "f");
  auto fs = make_native_file_system();
  const struct {
    std::string path;
    bool accept;
    ListStatus status;
    int opened_calls;
  } cases[] = {
      {dir.file("missing"), true, ListStatus::cannot_open, 0},
      {dir.file("file"), true, ListStatus::cannot_open, 0},
      {dir.file("empty"), true, ListStatus::complete, 1},
      {dir.root().string(), false, ListStatus::refused, 1},
      {"\\", true, ListStatus::cannot_open, 0},  // "\\" and so a UNC path without a server
  };
  for (const auto& c : cases) {
    Collect listing;
    listing.accept = c.accept;
    EXPECT_EQ(c.status, fs->list_folder(fs->native_path(c.path), &listing)) << c.path;
    EXPECT_EQ(c.opened_calls, listing.opened_calls) << c.path;
    EXPECT_TRUE(listing.entries.empty()) << c.path;
  }
  // The identity is that of the folder listed, the same by every path to it.
  Collect a, b;
  ASSERT_EQ(ListStatus::complete, fs->list_folder(fs->native_path(dir.file("empty")), &a));
  ASSERT_EQ(ListStatus::complete,
            fs->list_folder(fs->native_path(dir.root().string() + "/EMPTY/."), &b));
  EXPECT_TRUE(a.id.known);
  EXPECT_EQ(a.id, b.id);
}

TEST(Win32Outputs, NewFileIsExclusiveAndReplacesTheNameWhole) {
  ScratchDir dir;
  const std::string final_name = dir.file("r.sha");
  const std::string temporary = dir.file("r.sha.new");
  write_bytes(final_name, "old");
  stdfs::create_hard_link(final_name, dir.file("snap.sha"));
  WriteHandle first, second;
  FileStamp made, other;
  std::string error;
  const FileStamp judged = platform_resolve_output(final_name.c_str()).judged;
  ASSERT_TRUE(judged.exists);
  ASSERT_EQ(CreateStatus::ok, platform_create_exclusive(temporary.c_str(), &first, &made, &error));
  ASSERT_TRUE(platform_write_at(first, 0, "report", 6, &error));
  // Another run is refused while the file is held; readers are not.
  EXPECT_EQ(CreateStatus::locked,
            platform_create_exclusive(temporary.c_str(), &second, &other, &error));
  EXPECT_EQ("report", read_bytes(temporary));
  EXPECT_EQ("old", read_bytes(final_name));
  ASSERT_TRUE(platform_sync_output(first, &error));
  ASSERT_EQ(ReplaceStatus::replaced,
            platform_replace(first, temporary.c_str(), made, final_name.c_str(), judged, &error))
      << error;
  EXPECT_EQ("report", read_bytes(final_name));
  EXPECT_EQ("old", read_bytes(dir.file("snap.sha")));  // the link is broken, not written through
  EXPECT_FALSE(stdfs::exists(temporary));

  // A file no run holds is one a stopped run left.
  write_bytes(temporary, "cut");
  EXPECT_EQ(CreateStatus::left_over,
            platform_create_exclusive(temporary.c_str(), &second, &other, &error));
  EXPECT_EQ("cut", read_bytes(temporary));
}

TEST(Win32Outputs, ANameOpenWithoutSharingKeepsTheNewFile) {
  ScratchDir dir;
  const std::string final_name = dir.file("r.sha");
  const std::string temporary = dir.file("r.sha.new");
  write_bytes(final_name, "old");
  // The C runtime opens a file without sharing its deletion, as many programs do.
  auto held = std::make_unique<std::ifstream>(final_name, std::ios::binary);
  ASSERT_TRUE(held->is_open());
  WriteHandle handle;
  FileStamp made;
  std::string error;
  const FileStamp judged = platform_resolve_output(final_name.c_str()).judged;
  ASSERT_EQ(CreateStatus::ok, platform_create_exclusive(temporary.c_str(), &handle, &made, &error));
  ASSERT_TRUE(platform_write_at(handle, 0, "new", 3, &error));
  EXPECT_EQ(ReplaceStatus::failed,
            platform_replace(handle, temporary.c_str(), made, final_name.c_str(), judged, &error));
  EXPECT_FALSE(error.empty());
  held.reset();
  EXPECT_EQ("old", read_bytes(final_name));
  EXPECT_EQ("new", read_bytes(temporary));
}

TEST(Win32Outputs, WhatNamesLeadTo) {
  ScratchDir dir;
  write_bytes(dir.file("old.sha"), "x");
  write_bytes(dir.file("ro.sha"), "x");
  stdfs::permissions(dir.file("ro.sha"), stdfs::perms::owner_write, stdfs::perm_options::remove);
  const struct {
    std::string path;
    OutputPlace place;
  } cases[] = {
      {"aux", OutputPlace::not_a_file},
      {"COM1", OutputPlace::not_a_file},
      {"con", OutputPlace::not_a_file},
      {dir.root().string(), OutputPlace::not_a_file},
      {"NUL", OutputPlace::device},
      {dir.file("nul"), OutputPlace::device},
      {dir.file("old.sha"), OutputPlace::file},
      {dir.file("new.sha"), OutputPlace::missing},
      {dir.file("ro.sha"), OutputPlace::failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.place, platform_resolve_output(c.path.c_str()).place) << c.path;
  }
  stdfs::permissions(dir.file("ro.sha"), stdfs::perms::owner_write, stdfs::perm_options::add);
  // The null device takes a report to discard it.
  WriteHandle handle;
  std::string error;
  OutputTarget null_device;
  null_device.place = OutputPlace::device;
  null_device.path = "NUL";
  ASSERT_TRUE(platform_open_device(null_device, &handle, &error)) << error;
  EXPECT_TRUE(platform_write_at(handle, 0, "gone", 4, &error)) << error;
  EXPECT_TRUE(platform_close_output(handle, &error)) << error;
}

TEST(Win32Files, SameFileAndFileInFolder) {
  ScratchDir dir;
  stdfs::create_directories(dir.root() / "sub" / "deeper");
  write_bytes(dir.file("sub/f"), "f");
  write_bytes(dir.file("sub/deeper/g"), "g");
  write_bytes(dir.file("other"), "o");
  const std::string root = dir.root().string();
  EXPECT_TRUE(
      platform_same_file(dir.file("sub/f").c_str(), (root + "\\SUB\\deeper\\..\\F").c_str()));
  EXPECT_FALSE(platform_same_file(dir.file("sub/f").c_str(), dir.file("other").c_str()));
  EXPECT_FALSE(platform_same_file(dir.file("missing").c_str(), dir.file("missing").c_str()));
}

}  // namespace
