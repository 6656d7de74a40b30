// What the fuzz targets share: one scratch directory per process, in which
// each input is written as a file for the real reader to take apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hcfuzz {

// The scratch directory (created once, emptied of files by Reset, removed
// when the process exits).
const std::string& ScratchDir();
// Removes every file of the scratch directory and its subdirectories.
void Reset();
// Writes bytes to ScratchDir()/rel, creating the directories on the way.
void Put(const std::string& rel, const uint8_t* data, size_t size);

}  // namespace hcfuzz
