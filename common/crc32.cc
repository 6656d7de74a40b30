#include "common/crc32.h"

#include <isa-l/crc.h>
#include <zlib.h>

namespace hc {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  // ISA-L's gzip CRC takes and gives the finished value, as zlib's does.
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize) {
  // z_off_t is 64 bits wide on this platform.
  return uint32_t(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

}  // namespace hc
