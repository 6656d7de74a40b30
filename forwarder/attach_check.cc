#include "forwarder/attach_check.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <memory>
#include <vector>

#include "common/file_checksum.h"
#include "common/format.h"
#include "common/node_files.h"

namespace hc {
namespace {

std::string CheckText(uint64_t size, uint32_t crc) {
  return Format("%" PRIu64 " bytes, CRC %08" PRIX32, size, crc);
}

// What a candidate file is: missing, there with its check, or unreadable.
struct Candidate {
  std::string name;
  int err = 0;  // ENOENT: no such file
  FileCheck check;
  bool read = false;  // check.crc holds the file's CRC (size alone otherwise)
};

// Looks at one file: its size first, the CRC only when the size matches.
Candidate Examine(RunContext& ctx, const std::string& dir, const std::string& name,
                  const FileCheck& wanted) {
  Candidate c;
  c.name = name;
  c.err = ctx.env.FileSize(dir + name, &c.check.size);
  if (c.err != 0 || c.check.size != wanted.size) return c;
  c.err = ChecksumFile(ctx.env, dir + name, &c.check);
  c.read = c.err == 0;
  return c;
}

}  // namespace

void RecordFileCheck(MessageRecord* rec, const FileCheck& check) {
  rec->Text = FileCheckKludge(check) + TextWithoutFileCheck(rec->Text);
  rec->Check = check;
}

bool PickAttachFile(RunContext& ctx, const MessageRecord& rec, const std::string& dir,
                    const std::string& name, std::string* use, std::string* report) {
  *use = name;
  if (!rec.Check) {
    // A message from an older node: as before, unless a twin makes it a guess.
    const std::string twin = TwinName(name, 1);
    bool twinThere = false;
    if (int err = host::FileExists(ctx.env, dir + twin, &twinThere); err != 0) {
      report->append(Format("Hopcarry ERR %d: Can't read '", err) + dir + twin + "'\n");
      return false;
    }
    if (!twinThere) return true;
    report->append(Format("Hopcarry ERROR: Message #%d: both '", rec.MessageNumber) + dir + name +
              "' and '" + dir + twin + "' are there, and no size and CRC tell which was sent\n");
    return false;
  }
  const FileCheck& wanted = *rec.Check;
  Candidate own = Examine(ctx, dir, name, wanted);
  if (own.err == 0 && own.read && own.check == wanted) return true;

  // The twins, in the mailer's order, up to the first number not taken.
  Candidate shown = own;  // the file the error line reports
  for (int n = 1;; ++n) {
    Candidate twin = Examine(ctx, dir, TwinName(name, n), wanted);
    if (twin.err == ENOENT) break;
    if (twin.err == 0 && twin.read && twin.check == wanted) {
      report->append(Format("Message #%d: '", rec.MessageNumber) + dir + twin.name +
                "' is the file sent; '" + dir + name + "' is left alone\n");
      *use = twin.name;
      return true;
    }
    if (shown.err == ENOENT) shown = twin;
  }
  if (shown.err == ENOENT) return true;  // nothing there: the caller reports it
  if (shown.err != 0) {
    report->append(Format("Hopcarry ERR %d: Can't read '", shown.err) + dir + shown.name + "'\n");
    return false;
  }
  if (!shown.read) {
    // The size differs: the CRC is worth reading only for the error line.
    if (int err = ChecksumFile(ctx.env, dir + shown.name, &shown.check); err != 0) {
      report->append(Format("Hopcarry ERR %d: Can't read '", err) + dir + shown.name + "'\n");
      return false;
    }
  }
  report->append(Format("Hopcarry ERROR: Message #%d: '", rec.MessageNumber) + dir + shown.name +
            "' is " + CheckText(shown.check.size, shown.check.crc) + ", the file sent was " +
            CheckText(wanted.size, wanted.crc) + "\n");
  return false;
}

}  // namespace hc
