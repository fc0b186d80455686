// Text conversions of the Windows backend: UTF-16 names of the Windows API, WTF-8 native paths
// (UTF-8 that also carries unpaired surrogates) and the ANSI code page of command line and report.
#pragma once

#include <cstddef>
#include <string>

bool is_ascii(const char* text, size_t size);
bool is_ascii(const wchar_t* text, size_t size);

// UTF-16, well-formed or not, to WTF-8 and back: every name survives the round trip.
void append_wtf8(std::string* out, const wchar_t* text, size_t size);
std::string to_wtf8(const std::wstring& text);
std::wstring from_wtf8(const std::string& text);

// ANSI code page text to UTF-16.
std::wstring from_ansi(const char* text, size_t size);
std::wstring from_ansi(const std::string& text);
// UTF-16 to the ANSI code page as the "A" functions give it (best fit allowed): for texts the
// report only shows, such as a volume label.
std::string to_ansi(const wchar_t* text);
// A file name as the report shows it: true with its exact ANSI bytes, or false with '?' for what
// the code page cannot hold (no best fit: the report must never name a different file).
bool name_to_ansi(const wchar_t* name, size_t size, std::string* out);
