// The conversion of one message file of the earlier version.
#pragma once

#include <string>

#include "converter/converter_options.h"
#include "host/env.h"

namespace hc {

// Converts the message file `listedName` of the netmail directory when the
// forwarder of the earlier version sent it: renames its transit file to a
// new transit name in the files directory and writes the message anew with
// the transit kludge line. A message from anyone else is left as it is. On
// any failure the message file and its transit file stay as they were and
// the reason is printed.
void ConvertMessage(const ConverterSettings& settings, const std::string& listedName,
                    host::Env& env);

}  // namespace hc
