#include "forwarder/control_check.h"

#include <vector>

#include "common/format.h"
#include "forwarder/config.h"

namespace hc {
namespace {

struct CheckedDirectory {
  const char* keyword;
  const std::string* value;
  bool needed;           // a run does nothing useful without it
  const char* wildcard;  // the files a run looks for there
};

void CheckDirectory(RunContext& ctx, const CheckedDirectory& d) {
  if (d.value->empty()) {
    if (d.needed)
      ctx.Print(Format("Hopcarry ERROR: No %s statement in control file\n", d.keyword));
    else
      ctx.Print(Format("%s is not set\n", d.keyword));
    return;
  }
  std::vector<host::ListedFile> files;
  if (int err = ctx.env.ListDirectory(*d.value, d.wildcard, &files); err != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't list %s directory '%s'\n", err, d.keyword,
                     d.value->c_str()));
    return;
  }
  ctx.Print(Format("%s directory '%s': %zu files %s\n", d.keyword, d.value->c_str(),
                   files.size(), d.wildcard));
}

}  // namespace

int CheckControlFile(RunContext& ctx) {
  ctx.run.DebugFlag = true;  // each statement reports what it set
  if (!ReadControlFile(ctx)) return 1;
  const Config& c = ctx.config;
  if (c.OwnAddress == kNoAddress)
    ctx.Print("Hopcarry ERROR: No NODE statement in control file\n");
  const CheckedDirectory dirs[] = {
      {"MSGS", &c.MessageDir, true, "*.MSG"},
      {"FILES", &c.FilesDir, true, "*.@HC"},
      {"ARCMAIL", &c.ArcmailDir, false, "*"},
      {"OUTBOUND", &c.OutboundDir, false, "*.?LO"},
  };
  for (const CheckedDirectory& d : dirs) CheckDirectory(ctx, d);
  // The statements were reported one by one above.
  ctx.Print(Format("This node is %d/%d\n", c.OwnAddress.net, c.OwnAddress.node));
  ctx.Print(ctx.ErrorLinePrinted ? "Check: problems found, see the lines above\n"
                                 : "Check: no problems found\n");
  return ctx.ErrorLinePrinted ? 1 : 0;
}

}  // namespace hc
