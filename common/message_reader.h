// Reading a stored message file as the forwarder keeps it in memory: the
// header, then the text with the transit kludge line read into the record
// and left out. The forwarder's netmail scan and the message tool share it.
#pragma once

#include <cstddef>
#include <string>

#include "common/message_record.h"
#include "host/env.h"

namespace hc {

// Reads up to n bytes from the start of the file; *got is what it held.
int ReadPrefix(host::ReadableFile* file, char* buf, size_t n, size_t* got);
// The same by ReadAt, leaving the position Read goes on from where it is;
// ENOSYS where the file cannot be read so.
int ReadPrefixAt(host::ReadableFile* file, char* buf, size_t n, size_t* got);

// Reads the rest of the file (the bytes behind the header) into `r`: Text
// up to its first NUL, without the transit kludge line, whose values go to
// StartNode, FinalDestination and OriginalFileName (Disposition becomes
// InTransit); the first file-check line goes to Check and stays in Text.
// `block` is a buffer the caller may pass again for the next file. Returns
// the first read error, 0 for none.
int ReadMessageText(host::ReadableFile* file, std::string* block, MessageRecord* r);
// The same for the kludge lines alone: Text is left as it is, so that a
// file of any size costs no more memory than the block.
int ReadMessageKludges(host::ReadableFile* file, std::string* block, MessageRecord* r);

}  // namespace hc
