// CRC-32 as zlib, PKZIP and the file-echo tools compute it (reflected
// polynomial 0xEDB88320, initial value and final mask all ones), from Intel's
// ISA-L: measured here, over a warm 1 GiB file, it costs about half of what
// zlib's crc32() costs behind the same buffered read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hc {

// The CRC of the bytes seen so far followed by `data`; 0 before any byte.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// The CRC of two runs of bytes one behind the other, from the CRC of each
// and the length of the second (zlib's crc32_combine: ISA-L has none).
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize);

}  // namespace hc
