// Names of a report made where another 8-bit code page held them, turned into this system's
// file-name encoding (UTF-8 on POSIX, the ANSI code page on Windows).
#pragma once

#include <memory>
#include <string>

enum class Converted : unsigned char {
  local,   // `out` is the name as this system's listings show it
  native,  // the local code page lacks a character: `out` is the backend's own native form
  failed,  // the text holds bytes the code page does not define
};

class CodePageConverter {
 public:
  virtual ~CodePageConverter() = default;
  virtual Converted convert(const std::string& in, std::string* out) = 0;
  // The other way: a name of this system (`name` as the listing shows it, `native` the backend's
  // own form where it has one) as a report made in that code page shows it. False where that
  // report could not show it exactly: `out` then holds '?' for each UTF-16 unit it lacks.
  virtual bool show(const std::string& name, const std::string& native, std::string* out) = 0;
};

// A converter from the Windows code page numbered `code_page` (1252, 850, 65001...); null, with
// the reason in `error`, when this system cannot convert from it.
std::unique_ptr<CodePageConverter> make_code_page_converter(unsigned code_page, std::string* error);
