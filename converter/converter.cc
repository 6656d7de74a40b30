#include "converter/converter.h"

#include "common/format.h"
#include "common/handover_record.h"
#include "common/node_files.h"
#include "converter/convert_message.h"
#include "converter/converter_options.h"

namespace hc {

int RunFixOldHC(const std::vector<std::string>& args, host::Env& env) {
  if (args.empty()) {
    env.Print("\nFixOldHC - Fix file attach messages from Hopcarry V0\n");
    env.Print("\tusage: FixOldHC -a net/node -f <net file dir> -m <net mail dir>\n\n");
    return 0;
  }
  const ConverterSettings settings = ReadConverterOptions(args, env);
  env.Print("Scanning NetMail area...\n");
  // Old transit names that an earlier run could not remove go first.
  HandoverRecord record(env, ConverterRecordPath(settings.MessageDir));
  if (int err = record.Recover(); err != 0)
    env.Print(Format("FixOldHC ERROR: Can't settle '%s', err = %d, left for the next run\n",
                     record.path().c_str(), err));
  // A directory that cannot be listed has nothing to convert.
  std::vector<host::ListedFile> files;
  env.ListDirectory(settings.MessageDir, kMessagePattern, &files);
  TransitNameSearch search;
  for (const host::ListedFile& f : files) {
    if (f.name.empty()) break;
    ConvertMessage(settings, f.name, env, record, search);
  }
  if (int err = record.Finish(); err != 0)
    env.Print(Format("FixOldHC ERROR: Can't remove '%s', err = %d\n", record.path().c_str(), err));
  return 0;
}

}  // namespace hc
