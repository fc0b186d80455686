// Code-page conversion on POSIX: iconv from the Windows code page named by its number to UTF-8,
// the file-name encoding of these systems.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "code_page.h"

namespace {

// The iconv name of a Windows code page number.
std::string iconv_name(unsigned code_page) {
  if (code_page == 65001) return "UTF-8";
  if (code_page == 20127) return "ASCII";
  if (code_page >= 28591 && code_page <= 28599)
    return "ISO-8859-" + std::to_string(code_page - 28590);
  return "CP" + std::to_string(code_page);
}

// The length of the UTF-8 sequence `text` begins with and its code point; 0 where it is none.
size_t utf8_char(const unsigned char* text, size_t left, uint32_t* code) {
  const unsigned char c = text[0];
  const size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
  if (length == 0 || length > left) return 0;
  *code = length == 1 ? c : c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (text[i] & 0x3F);
  }
  return length;
}

class IconvConverter : public CodePageConverter {
 public:
  IconvConverter(iconv_t cd, iconv_t back) : cd_(cd), back_(back) {}
  ~IconvConverter() override {
    iconv_close(cd_);
    iconv_close(back_);
  }

  bool show(const std::string& name, const std::string& native, std::string* out) override {
    // Here the two are one name, but for the line breaks a listing shows as '?'.
    const std::string& text = native.empty() ? name : native;
    out->clear();
    bool exact = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
      uint32_t code = 0;
      const size_t length = utf8_char(bytes + at, text.size() - at, &code);
      // Character by character, so that each one the code page lacks becomes '?' alone, as
      // Windows writes it: one for each UTF-16 unit.
      const bool line_break = length != 0 && (code == '\n' || code == '\r');
      if (length == 0 || line_break || !convert_char(text.data() + at, length, out)) {
        out->append(length != 0 && code > 0xFFFF ? 2 : 1, '?');
        exact = false;
      }
      at += length != 0 ? length : 1;
    }
    return exact;
  }

  Converted convert(const std::string& in, std::string* out) override {
    out->clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input = in;
    char* from = &input[0];
    size_t left = input.size();
    char chunk[1024];
    while (left > 0) {
      char* to = chunk;
      size_t room = sizeof chunk;
      const size_t r = iconv(cd_, &from, &left, &to, &room);
      out->append(chunk, sizeof chunk - room);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return Converted::failed;
    }
    char* to = chunk;
    size_t room = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &to, &room);
    out->append(chunk, sizeof chunk - room);
    return Converted::local;  // file names here are the bytes of UTF-8: every character fits
  }

 private:
  // One character of UTF-8 into the code page, appended to `out`; false where it has none.
  bool convert_char(const char* text, size_t size, std::string* out) {
    iconv(back_, nullptr, nullptr, nullptr, nullptr);
    char input[4];
    std::memcpy(input, text, size);
    char* from = input;
    size_t left = size;
    char chunk[16];
    char* to = chunk;
    size_t room = sizeof chunk;
    if (iconv(back_, &from, &left, &to, &room) == static_cast<size_t>(-1) || left != 0)
      return false;
    out->append(chunk, sizeof chunk - room);
    return true;
  }

  iconv_t cd_, back_;  // from the code page to UTF-8, and back
};

}  // namespace

std::unique_ptr<CodePageConverter> make_code_page_converter(unsigned code_page,
                                                            std::string* error) {
  const std::string name = iconv_name(code_page);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "this system cannot convert from " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  iconv_t back = iconv_open(name.c_str(), "UTF-8");
  if (back == reinterpret_cast<iconv_t>(-1)) {
    *error = "this system cannot convert into " + name + ": " + std::strerror(errno);
    iconv_close(cd);
    return nullptr;
  }
  return std::make_unique<IconvConverter>(cd, back);
}
