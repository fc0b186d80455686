// Code-page conversion on POSIX: iconv from the Windows code page named by its number to UTF-8,
// the file-name encoding of these systems.
#include <iconv.h>

#include <cerrno>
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

class IconvConverter : public CodePageConverter {
 public:
  explicit IconvConverter(iconv_t cd) : cd_(cd) {}
  ~IconvConverter() override { iconv_close(cd_); }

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
  iconv_t cd_;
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
  return std::make_unique<IconvConverter>(cd);
}
