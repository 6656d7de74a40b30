#include "common/crc32.h"

#include <isa-l/crc.h>

namespace hc {

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  // ISA-L's gzip CRC takes and gives the finished value, as zlib's does.
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

}  // namespace hc
