// Hints to the host's memory manager about the run's big tables.
#pragma once

#include <cstddef>

namespace host {

// Room of `bytes` at `data` that a run is about to fill whole (a big
// area's listing and index): the host may back it with huge pages. A page
// fault costs several microseconds on a virtual machine, and such tables
// take thousands of them; a huge page takes the place of 512. Room below a
// few huge pages is left as it is.
void AdviseHugePages(const void* data, size_t bytes);

// For a program that runs once over a node and ends: the allocator keeps
// memory freed during the run for the next allocation, big buffers
// included (they would otherwise go back to the host at once, and the
// next big one would fault its pages in anew), and grows its heap in
// large steps, its first 48 MiB advised as huge pages. Called first thing
// in main.
void KeepFreedMemoryForTheRun();

}  // namespace host
