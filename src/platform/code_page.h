// Names of a report made where another 8-bit code page held them, turned into this system's
// file-name encoding (UTF-8 on POSIX, the ANSI code page on Windows).
#pragma once

#include <memory>
#include <string>

class CodePageConverter {
 public:
  virtual ~CodePageConverter() = default;
  // False when the text holds bytes the code page does not define or the local encoding lacks.
  virtual bool convert(const std::string& in, std::string* out) = 0;
};

// A converter from the Windows code page numbered `code_page` (1252, 850, 65001...); null, with
// the reason in `error`, when this system cannot convert from it.
std::unique_ptr<CodePageConverter> make_code_page_converter(unsigned code_page, std::string* error);
