#include "forwarder/arrival_name.h"

#include "common/file_checksum.h"
#include "common/node_files.h"

namespace hc {

ArrivalName ChooseArrivalName(RunContext& ctx, const std::string& dir, const std::string& ownName,
                              const std::optional<FileCheck>& wanted) {
  for (int n = 0;; ++n) {
    const std::string name = n == 0 ? ownName : TwinName(ownName, n);
    FileCheck there;
    const int err = ctx.env.FileSize(dir + name, &there.size);
    // A name that cannot be looked at is tried as free: the new name is
    // made exclusively, so a taken one fails with its error line and the
    // message waits for the next run.
    if (err != 0) return {name, false};
    // The CRC only where the size matches: most names taken hold another file.
    if (!wanted || there.size != wanted->size) continue;
    if (int readErr = ChecksumFile(ctx.env, dir + name, &there); readErr != 0)
      return {name, false, readErr};
    if (there == *wanted) return {name, true};
  }
}

}  // namespace hc
