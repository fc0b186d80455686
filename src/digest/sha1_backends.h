// The block implementations behind sha1_blocks, for the engine and its tests only.
#pragma once

#include <cstddef>
#include <cstdint>

void sha1_blocks_portable(uint32_t h[5], const uint8_t* data, size_t blocks);
bool sha1_shani_supported();
void sha1_blocks_shani(uint32_t h[5], const uint8_t* data, size_t blocks);
