// Code-page conversion on Windows: from the given code page through UTF-16 to the ANSI code
// page that the report's names and the file-system backend use here.
#include <windows.h>

#include <string>

#include "code_page.h"
#include "text-win32.h"

namespace {

class Win32Converter : public CodePageConverter {
 public:
  explicit Win32Converter(UINT code_page) : code_page_(code_page) {}

  Converted convert(const std::string& in, std::string* out) override {
    out->clear();
    if (in.empty()) return Converted::local;
    const int n = MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return Converted::failed;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                        &wide[0], n);
    // The same exact form the backend gives the names it lists, so the two meet; where the ANSI
    // code page lacks a character, the form the backend keeps for such names.
    if (name_to_ansi(wide.data(), wide.size(), out)) return Converted::local;
    out->clear();
    append_wtf8(out, wide.data(), wide.size());
    return Converted::native;
  }

 private:
  UINT code_page_;
};

}  // namespace

std::unique_ptr<CodePageConverter> make_code_page_converter(unsigned code_page,
                                                            std::string* error) {
  if (code_page > 65535 || !IsValidCodePage(static_cast<UINT>(code_page))) {
    *error = "this system knows no code page " + std::to_string(code_page);
    return nullptr;
  }
  return std::make_unique<Win32Converter>(static_cast<UINT>(code_page));
}
