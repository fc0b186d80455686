// The engine on its own: stopping it wherever its planner and workers wait, whatever the caller
// has taken, ends every thread.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "fake_file_system.h"

namespace {

// A caller that gives up after `taken` listings, with the planner held back by the bounds; each
// way is tried many times, since the planner's wait may be at any of its steps when it stops.
TEST(Engine, StoppingWhilePlannerWaitsForRoomEnds) {
  FakeFileSystem fs;
  for (int i = 0; i < 40; ++i) fs.add_file("t/d" + std::to_string(i) + "/f", "x");
  engine::Engine::Limits limits;
  limits.listings = 1;
  limits.listed_ahead = 2;
  for (int taken : {0, 1, 2}) {
    for (int round = 0; round < 100; ++round) {
      engine::Engine engine(fs, 2, limits);
      ASSERT_TRUE(engine.plan("t", true, nullptr, nullptr));
      for (int i = 0; i < taken; ++i) {
        ASSERT_NE(nullptr, engine.take_listing());
        engine.release_listing();
      }
    }
  }
}

}  // namespace
