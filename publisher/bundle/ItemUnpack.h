// Packed bundle items: a zlib stream followed by the unpacked size (u32 LE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// zlib cannot shrink data by more than about 1032:1; an announced size beyond
// this ratio is a damaged item, not a reason to allocate.
inline constexpr uint64_t kMaxUnpackRatio = 1040;

// Inflates a packed item into out. False, with a reason in error and out
// empty, when the item is shorter than its size field, announces an
// unbelievable size, is no sound zlib stream, or yields fewer or more bytes
// than it announces.
bool UnpackItem(const uint8_t* item, size_t size, std::vector<uint8_t>& out, std::string& error);
