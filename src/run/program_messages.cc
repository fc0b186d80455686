// The texts of program_messages.h, spelt once for both programs.
#include "run/program_messages.h"

std::string program_line(const char* program, const std::string& text) {
  return std::string(program) + ": " + text;
}

std::string fewer_workers_text(unsigned started, unsigned asked, const char* work) {
  return std::to_string(started) + " of the " + std::to_string(asked) +
         " worker threads asked for could be started; the " + work + " goes on with " +
         std::to_string(started);
}
