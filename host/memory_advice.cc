#include "host/memory_advice.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace host {

void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  // Only the huge pages wholly inside the room.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end <= begin) return;
  // A hint only: where the host has no huge pages, or declines, the room
  // works as it is, so the result is not looked at.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void KeepFreedMemoryForTheRun() {
  // Settings only: an allocator that declines one works as it did, so the
  // results are not looked at. A hub's run peaks at some tens of MiB.
  (void)mallopt(M_MMAP_THRESHOLD, 64 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
  (void)mallopt(M_TOP_PAD, 16 << 20);
  // The heap's first room, grown at once and advised as huge pages, then
  // given back to the allocator, which keeps it (the trim threshold): the
  // run's small allocations (the kept texts, the reference sets, the route
  // table's) land there too. Room never touched costs nothing. Measured on
  // a virtual machine: 28 MiB touched in 4 KiB pages, 19 ms; in 2 MiB
  // pages, 2.4 ms. Without the room (no memory) the heap grows as it would.
  constexpr size_t kHeapRoom = size_t(48) << 20;
  if (void* room = malloc(kHeapRoom); room != nullptr) {
    AdviseHugePages(room, kHeapRoom);
    free(room);
  }
}

}  // namespace host
