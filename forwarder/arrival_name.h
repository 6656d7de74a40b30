// The name an arrived file takes in the files directory. Its own name when
// that is free; when a file of that name arrived before, either that file is
// the same one (a second copy of the message, from a packet tossed twice)
// or another: the new one then takes the first free name beside it, NAME.1,
// NAME.2, ..., as a mailer names a received file whose name is taken.
// Nothing that arrived before is ever replaced.
#pragma once

#include <optional>
#include <string>

#include "common/file_check.h"
#include "forwarder/run_context.h"

namespace hc {

struct ArrivalName {
  std::string name;            // bare name in the directory
  bool arrivedBefore = false;  // `name` already holds the very file
  // Not 0 when `name` could not be read to tell whether it is the very
  // file: nothing can be chosen before it can.
  int readError = 0;
};

// Looks at `ownName` and its numbered twins in `dir`, up to the first one
// that is free, for the file `wanted` (size and CRC). With `wanted` unknown
// only the free name is found.
ArrivalName ChooseArrivalName(RunContext& ctx, const std::string& dir, const std::string& ownName,
                              const std::optional<FileCheck>& wanted);

}  // namespace hc
