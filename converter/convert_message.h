// The conversion of one message file of the earlier version.
#pragma once

#include <cstdint>
#include <string>

#include "common/handover_record.h"
#include "converter/converter_options.h"
#include "host/env.h"

namespace hc {

// Where a run's search for a free transit name goes on from: the serial of
// the name it found last.
struct TransitNameSearch {
  bool started = false;
  uint32_t serial = 0;
};

// Converts the message file `listedName` of the netmail directory when the
// forwarder of the earlier version sent it: renames its transit file to a
// new transit name in the files directory and writes the message anew with
// the transit kludge line. A message from anyone else is left as it is. On
// any failure the message file and its transit file stay as they were and
// the reason is printed. Each rename is noted in `record` first, so that the
// next run removes an old name that a failed step or a crash left beside
// the new one.
// Returns false when an error line was printed.
bool ConvertMessage(const ConverterSettings& settings, const std::string& listedName,
                    host::Env& env, HandoverRecord& record, TransitNameSearch& search);

}  // namespace hc
