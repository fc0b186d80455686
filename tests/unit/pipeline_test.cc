// The threaded walk over the in-memory file system: whatever order the workers finish in and
// however tight the bounds on what runs ahead, the report, timing log and console are those of
// the walk that digests each file itself.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "fake_file_system.h"
#include "test_support.h"
#include "walk/digest_pipeline.h"
#include "walk/folder_walker.h"

namespace {

struct Walked {
  std::string report;
  std::string timing;
  std::string console;
  uint64_t total = 0;
  RunCounters counters;
};

// One walk; `workers` 0 is the walk on its own, else the pipeline with that many workers.
Walked walk(FakeFileSystem& fs, const RunOptions& options, unsigned workers,
            const DigestPipeline::Limits& limits = DigestPipeline::Limits()) {
  TestRun test(&fs, options);
  RunContext& run = test.context();
  ProgressPrinter progress(run.console, &run.counters.megabytes_done);
  Walked out;
  {
    std::unique_ptr<DigestPipeline> pipeline;
    if (workers > 0) pipeline = std::make_unique<DigestPipeline>(run, &progress, workers, limits);
    FolderWalker walker(run, &progress, pipeline.get());
    out.total = walker.walk("t");
  }
  out.counters = run.counters;
  out.report = test.report();
  out.timing = test.timing();
  out.console = test.console();
  EXPECT_EQ(0, fs.open_handles());
  return out;
}

void expect_same(const Walked& expected, const Walked& got) {
  EXPECT_EQ(expected.report, got.report);
  EXPECT_EQ(expected.timing, got.timing);
  EXPECT_EQ(expected.console, got.console);
  EXPECT_EQ(expected.total, got.total);
  EXPECT_EQ(expected.counters.files, got.counters.files);
  EXPECT_EQ(expected.counters.folders, got.counters.folders);
  EXPECT_EQ(expected.counters.errors, got.counters.errors);
}

TEST(Pipeline, FilesFinishingInReverseOrderStillEmitInOrder) {
  RunOptions options;
  options.log_times = true;
  const std::vector<std::string> listed = {"t/q", "t/c", "t/x", "t/a", "t/m"};
  const auto make = [&](FakeFileSystem& fs, bool reversed) {
    for (const std::string& path : listed) fs.add_file(path, path + std::string(300000, 'z'));
    fs.add_file("t/sub/inner", "i");
    if (reversed) {
      // Each file opens only once the one listed after it is closed.
      for (size_t i = 0; i + 1 < listed.size(); ++i) fs.finish_after(listed[i], listed[i + 1]);
    }
  };
  FakeFileSystem alone, threaded;
  make(alone, false);
  make(threaded, true);
  const Walked expected = walk(alone, options, 0);
  const Walked got = walk(threaded, options, static_cast<unsigned>(listed.size()));
  std::vector<std::string> finished;
  for (const std::string& path : threaded.closed) {
    if (path != "t/sub/inner") finished.push_back(path);
  }
  EXPECT_EQ((std::vector<std::string>{"t/m", "t/a", "t/x", "t/c", "t/q"}), finished);
  expect_same(expected, got);
}

// A tree with every kind of entry and fault a walk meets.
void make_eventful_tree(FakeFileSystem& fs) {
  fs.add_file("t/b", "bbb");
  fs.add_file("t/B", "B");
  fs.add_file("t/a", std::string(700000, 'a'));                       // three chunks
  fs.add_file("t/short", std::string(600000, 's')).deliver = 300000;  // fails in a chunk
  fs.add_file("t/tail", std::string(600000, 't')).deliver = 524290;   // fails in its rest
  fs.add_file("t/locked", "l").opens = false;
  fs.add_file("t/fifo", "").readable = false;
  fs.add_vanished("t/gone", false);
  fs.add_vanished("t/gone_dir", true);
  fs.add_folder("t/empty");
  fs.add_folder("t/empty2/deeper");
  fs.add_file("t/sub/x", "xx");
  fs.add_file("t/sub/inner/y", std::string(262145, 'y'));
  fs.add_file("t/closed/z", "z");
  fs.add_folder("t/closed").lists = false;
  fs.add_file("t/half/one", "1");
  fs.add_file("t/half/two", "22");
  fs.add_folder("t/half").fail_after = 1;
  fs.add_link("t/sub/up", "t");
  // More files than the planner queues at once, so that some are queued while it lists.
  for (int i = 0; i < 100; ++i) {
    fs.add_file("t/many/f" + std::to_string(99 - i), std::string(static_cast<size_t>(i), 'm'));
  }
  fs.add_file("t/unenterable/w", "w");
  fs.add_folder("t/unenterable").enterable = false;
}

// The in-memory tree where one folder's listing or one file's path runs out of memory.
class StarvedFileSystem : public FakeFileSystem {
 public:
  explicit StarvedFileSystem(std::string starved) : starved_(std::move(starved)) {}
  ListStatus list_folder(const NativePath& folder, FolderVisitor* visitor) override {
    if (folder == starved_) throw std::bad_alloc();
    return FakeFileSystem::list_folder(folder, visitor);
  }
  NativePath native_child(const NativePath& folder, const DirEntry& entry) override {
    NativePath out = FakeFileSystem::native_child(folder, entry);
    if (out == starved_) throw std::bad_alloc();
    return out;
  }

 private:
  const std::string starved_;
};

// Memory that runs out on the planner's thread ends the walk as it ends the walk on its own:
// out of memory on the walk's thread, never a hang or a report with holes.
TEST(Pipeline, OutOfMemoryInThePlannerEndsTheWalkAsOnItsOwn) {
  for (const char* starved : {"t/sub", "t/many/f50", "t/b"}) {
    for (unsigned workers : {0u, 3u}) {
      StarvedFileSystem fs(starved);
      make_eventful_tree(fs);
      RunOptions options;
      EXPECT_THROW(walk(fs, options, workers), std::bad_alloc) << starved << ", " << workers;
    }
  }
}

struct OptionsCase {
  const char* name;
  RunOptions options;
};

RunOptions with(void (*set)(RunOptions*)) {
  RunOptions o;
  o.log_times = true;
  set(&o);
  return o;
}

const OptionsCase kOptionCases[] = {
    {"defaults", with([](RunOptions*) {})},
    {"terse", with([](RunOptions* o) { o->terse = true; })},
    {"no_recursion", with([](RunOptions* o) { o->recurse = false; })},
    {"to_console", with([](RunOptions* o) { o->save_to_file = false; })},
    {"no_digests", with([](RunOptions* o) { o->calc_hash = false; })},
    {"legacy", with([](RunOptions* o) { o->legacy_hash = true; })},
    {"change_dir", with([](RunOptions* o) { o->change_dir = true; })},
};

struct LimitsCase {
  const char* name;
  unsigned workers;
  DigestPipeline::Limits limits;
};

DigestPipeline::Limits tight() {
  DigestPipeline::Limits l;
  l.folders = 1;
  l.ranges = 1;
  l.inline_files = 1;
  l.inline_bytes = 1;
  return l;
}

const LimitsCase kLimitCases[] = {
    {"one_worker", 1, DigestPipeline::Limits()},
    {"three_workers", 3, DigestPipeline::Limits()},
    {"eight_workers_tight_bounds", 8, tight()},
    {"two_workers_tight_bounds", 2, tight()},
};

class PipelineMatchesWalk : public ::testing::TestWithParam<std::tuple<OptionsCase, LimitsCase>> {};

TEST_P(PipelineMatchesWalk, SameReportTimingAndConsole) {
  const OptionsCase& o = std::get<0>(GetParam());
  const LimitsCase& l = std::get<1>(GetParam());
  FakeFileSystem alone, threaded;
  make_eventful_tree(alone);
  make_eventful_tree(threaded);
  const Walked expected = walk(alone, o.options, 0);
  ASSERT_GT(expected.counters.errors, 0);
  expect_same(expected, walk(threaded, o.options, l.workers, l.limits));
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineMatchesWalk,
                         ::testing::Combine(::testing::ValuesIn(kOptionCases),
                                            ::testing::ValuesIn(kLimitCases)),
                         [](const ::testing::TestParamInfo<PipelineMatchesWalk::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
