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

}  // namespace hc
