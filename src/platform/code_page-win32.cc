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

  bool show(const std::string& name, const std::string& native, std::string* out) override {
    const std::wstring wide = native.empty() ? from_ansi(name) : from_wtf8(native);
    out->clear();
    if (wide.empty()) return true;
    // No best fit, as the writer shows names: a report must never name a different file.
    const bool utf8 = code_page_ == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used = utf8 ? nullptr : &used_default;
    const char* fallback = utf8 ? nullptr : "?";
    const int size = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(code_page_, flags, wide.data(), size, nullptr, 0, fallback, used);
    if (n <= 0) {
      out->assign(wide.size(), '?');
      return false;
    }
    out->resize(static_cast<size_t>(n));
    WideCharToMultiByte(code_page_, flags, wide.data(), size, &(*out)[0], n, fallback, used);
    if (used_default) return false;
    // What does not come back as itself was not shown exactly either.
    std::wstring back(static_cast<size_t>(n) + 1, L'\0');
    const int m =
        MultiByteToWideChar(code_page_, 0, out->data(), n, &back[0], static_cast<int>(back.size()));
    return m >= 0 && std::wstring(back.data(), static_cast<size_t>(m)) == wide;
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
