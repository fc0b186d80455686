// Entry point of quorvel.
#include <new>

#include "platform/platform.h"
#include "run.h"

int main(int argc, char** argv) {
  // Running out of memory here ends in one message and exit status 1.
  try {
    return run_quorvel(argc, argv);
  } catch (const std::bad_alloc&) {
    platform_error_line("quorvel: out of memory");
    return 1;
  }
}
