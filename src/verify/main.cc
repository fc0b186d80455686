// Entry point of quorvel-verify, the check of a tree (or of a newer report) against a stored
// report; exits 2 when memory runs out.
#include <new>

#include "platform/platform.h"
#include "verify/verify_run.h"

int main(int argc, char** argv) {
  try {
    return verify::run_verify(argc, argv);
  } catch (const std::bad_alloc&) {
    platform_error_line("quorvel-verify: out of memory");
    return 2;
  }
}
