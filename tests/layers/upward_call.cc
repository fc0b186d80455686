// A call into the walk, built twice: on the walk's library it links, and on the report's alone,
// as a report file making it would be, it must not.
#include "walk/digest_report.h"

int main() {
  // Taken through a volatile so that the optimiser keeps the reference to the walk's code.
  bool (*volatile call)(RunContext&, const std::string&, const DigestResult&) = &report_digest;
  return call == nullptr ? 1 : 0;
}
