// The engine on its own: tasks handed over run once each, whoever runs them; results are taken in
// the caller's order; stopping it with tasks queued, running or never waited for ends every
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

struct Counted : public engine::Task {
  std::atomic<int>* runs = nullptr;
  int value = 0;
  int result = 0;
  void run(engine::WorkerKit&) override {
    runs->fetch_add(1);
    result = value * 2;
  }
};

TEST(Engine, EveryTaskRunsOnceWhereverEachIsPlaced) {
  for (unsigned workers : {1u, 2u, 8u}) {
    engine::Engine engine(workers);
    ASSERT_EQ(workers, engine.workers());
    std::atomic<int> runs{0};
    std::vector<Counted> tasks(3000);
    for (size_t i = 0; i < tasks.size(); ++i) {
      tasks[i].runs = &runs;
      tasks[i].value = static_cast<int>(i);
      const engine::Place place = i % 3 == 0   ? engine::Place::next
                                  : i % 3 == 1 ? engine::Place::ahead_first
                                               : engine::Place::ahead_last;
      engine.submit(tasks[i], place);
    }
    // Waited for in reverse: many are still queued, and the caller runs those itself.
    for (size_t i = tasks.size(); i-- > 0;) {
      engine.wait(tasks[i]);
      ASSERT_TRUE(tasks[i].done());
      EXPECT_EQ(static_cast<int>(i) * 2, tasks[i].result);
    }
    EXPECT_EQ(static_cast<int>(tasks.size()), runs.load()) << workers << " workers";
  }
}

struct Job : public engine::Task {
  int value = 0;
  int result = 0;
  void run(engine::WorkerKit&) override { result = value + 1; }
};

TEST(OrderedRing, ResultsComeBackInTheOrderMadeThroughEveryWrapOfTheRing) {
  engine::Engine engine(4);
  engine::OrderedRing<Job> ring(engine, 16, 5);
  int made = 0, taken = 0;
  while (taken < 1000) {
    while (!ring.full() && made < 1000) {
      ring.make().value = made++;
      ring.made();
    }
    Job& job = ring.oldest();
    ASSERT_EQ(taken + 1, job.result);
    ring.pop();
    ++taken;
  }
  EXPECT_TRUE(ring.empty());
}

// Stopping with tasks queued and running, and some never waited for, ends every thread; the
// tasks outlive the engine, as their owners keep them.
TEST(Engine, StoppingWithTasksQueuedEnds) {
  for (int round = 0; round < 100; ++round) {
    std::atomic<int> runs{0};
    std::vector<Counted> tasks(64);
    {
      engine::Engine engine(3);
      for (Counted& task : tasks) {
        task.runs = &runs;
        engine.submit(task, engine::Place::ahead_last);
      }
      if (round % 2 == 0) engine.wait(tasks[round % 64]);
    }
    EXPECT_LE(runs.load(), 64);
  }
}

}  // namespace
