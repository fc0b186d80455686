// The name a progress line shows, and the fixed table that turns Windows-1251 bytes into the
// console's code page 866 where the platform asks for it (platform_console_translates_names).
#pragma once

#include <cstdint>
#include <string>

extern const uint8_t console_name_table[128];

// At most 55 characters: a longer path shows ".." and its last 53; translated through
// console_name_table where `translate` is set.
void display_name(const std::string& path, bool translate, std::string* out);
