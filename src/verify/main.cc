// Entry point of quorvel-verify, the check of a tree (or of a newer report) against a stored
// report; exits 2 when memory or descriptors run out.
#include <new>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "run/program_messages.h"
#include "verify/check_driver.h"

int main(int argc, char** argv) {
  try {
    // On Windows from the wide command line: names reach the file system exactly as given.
    const std::vector<std::string> arguments = platform_arguments(argc, argv);
    std::vector<const char*> texts;
    texts.reserve(arguments.size());
    for (const std::string& argument : arguments) texts.push_back(argument.c_str());
    return verify::verify_main(static_cast<int>(texts.size()), texts.data());
  } catch (const std::bad_alloc&) {
    // Short of memory or of descriptors: the check's own fault, never the tree's.
    const char* reason = last_resource_shortage();
    platform_error_line(program_line(kCheckName, reason != nullptr ? reason : "out of memory"));
    return 2;
  }
}
