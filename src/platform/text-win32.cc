// Conversions between the UTF-16 names of the Windows API, the WTF-8 form native paths are kept
// in, and the ANSI code page that the command line and the report use.
#include "text-win32.h"

#include <windows.h>

#include <cstdint>

bool is_ascii(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool is_ascii(const wchar_t* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] >= 0x80) return false;
  }
  return true;
}

// UTF-16 (well-formed or not) to WTF-8.
void append_wtf8(std::string* out, const wchar_t* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size) {
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string to_wtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  append_wtf8(&out, text.data(), text.size());
  return out;
}

// WTF-8 back to UTF-16. Only this backend writes NativePaths, so the input is well-formed; a
// stray byte is taken as the code point of its own value rather than dropped.
std::wstring from_wtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    uint32_t c = *p++;
    int more = 0;
    if (c >= 0xF0 && c < 0xF8) {
      c &= 0x07, more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F, more = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F, more = 1;
    }
    if (end - p < more) more = 0;
    for (int k = 0; k < more; ++k) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

// Command-line text (and any name the report shows) is in the ANSI code page.
std::wstring from_ansi(const char* text, size_t size) {
  std::wstring out;
  if (size == 0) return out;
  if (is_ascii(text, size)) {
    out.assign(text, text + size);
    return out;
  }
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), &out[0], n);
  return out;
}

std::wstring from_ansi(const std::string& text) { return from_ansi(text.data(), text.size()); }

// Plain conversion to the ANSI code page, as the "A" functions gave (volume label, system name).
std::string to_ansi(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// A file name as the report shows it: the exact ANSI bytes, or false with '?' standing for what
// the code page cannot hold. Best-fit mapping is refused, and a name that would not come back
// as itself is not exact either: the report must never name a different file.
bool name_to_ansi(const wchar_t* name, size_t size, std::string* out) {
  out->clear();
  if (is_ascii(name, size)) {
    out->assign(name, name + size);
    return true;
  }
  if (GetACP() == CP_UTF8) {
    // The code page holds every code point; only an unpaired surrogate has no UTF-8 form.
    bool exact = true;
    for (size_t i = 0; i < size; ++i) {
      const uint32_t c = static_cast<uint16_t>(name[i]);
      const bool high = c >= 0xD800 && c <= 0xDBFF;
      if (high && i + 1 < size && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
        append_wtf8(out, name + i, 2);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        out->push_back('?');
        exact = false;
      } else {
        append_wtf8(out, name + i, 1);
      }
    }
    return exact;
  }
  const int wide_size = static_cast<int>(size);
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, wide_size, nullptr, 0, "?",
                                    &used_default);
  if (n <= 0) {
    out->assign(size, '?');
    return false;
  }
  out->resize(static_cast<size_t>(n));
  used_default = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, wide_size, &(*out)[0], n, "?",
                      &used_default);
  if (used_default) return false;
  return from_ansi(*out) == std::wstring(name, size);
}
