// Entry point of quorvel.
#include <new>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "run.h"

int main(int argc, char** argv) {
  try {
    return run_quorvel(argc, argv);
  } catch (const std::bad_alloc&) {
    // Short of memory or of descriptors: the run's own fault, never the tree's.
    const char* reason = last_resource_shortage();
    platform_error_line(std::string("quorvel: ") + (reason != nullptr ? reason : "out of memory"));
    return 1;
  }
}
