// Entry point of quorvel.
#include <new>

#include "cli/driver.h"
#include "cli/tool_message.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    return quorvel_main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Short of memory or of descriptors: the run's own fault, never the tree's.
    const char* reason = last_resource_shortage();
    tool_message(reason != nullptr ? reason : "out of memory");
    return 1;
  }
}
