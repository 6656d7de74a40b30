#include "converter/converter.h"

#include "common/command_request.h"
#include "common/format.h"
#include "common/handover_record.h"
#include "common/node_files.h"
#include "common/version.h"
#include "converter/convert_message.h"
#include "converter/converter_options.h"

namespace hc {
namespace {

void PrintUsage(host::Env& env) {
  env.Print("\nFixOldHC - Fix file attach messages from Hopcarry V0\n");
  env.Print("\tusage: FixOldHC -a net/node -f <net file dir> -m <net mail dir>\n\n");
}

// A conversion puts the address into every new transit name and moves the
// files: it cannot be undone, so it runs only when all three are given.
bool IsComplete(const ConverterSettings& s) {
  return s.OwnAddress.net >= 0 && s.OwnAddress.node >= 0 && !s.FilesDir.empty() &&
         !s.MessageDir.empty();
}

}  // namespace

int RunFixOldHC(const std::vector<std::string>& args, host::Env& env) {
  if (args.empty()) {
    PrintUsage(env);
    return 0;
  }
  switch (FindCommandRequest(args, "AFM")) {
    case CommandRequest::kHelp:
      PrintUsage(env);
      return 0;
    case CommandRequest::kVersion:
      env.Print(Format("FixOldHC %s\n", VersionText));
      return 0;
    case CommandRequest::kRun:
      break;
  }
  // A mistyped option must not start a conversion that cannot be undone.
  if (std::string unknown = FindUnknownOption(args, "ADFM", "AFM"); !unknown.empty()) {
    env.PrintError(Format("FixOldHC ERROR: Unknown option '%s', nothing converted\n",
                          unknown.c_str()));
    PrintUsage(env);
    return 1;
  }
  const ConverterSettings settings = ReadConverterOptions(args, env);
  if (!IsComplete(settings)) {
    env.PrintError("FixOldHC ERROR: Needs -a net/node, -f <dir> and -m <dir>; nothing converted\n");
    PrintUsage(env);
    return 1;
  }
  env.Print("Scanning NetMail area...\n");
  bool clean = true;
  // Old transit names that an earlier run could not remove go first.
  HandoverRecord record(env, ConverterRecordPath(settings.MessageDir));
  if (int err = record.Recover(); err != 0) {
    env.PrintError(Format("FixOldHC ERROR: Can't settle '%s', err = %d, left for the next run\n",
                          record.path().c_str(), err));
    clean = false;
  }
  // A netmail directory that cannot be listed, or one entry of it that
  // cannot be examined, converts nothing and says so: the run must not look
  // like one that found nothing to convert.
  std::vector<host::ListedFile> files;
  if (int err = env.ListDirectory(settings.MessageDir, kMessagePattern, &files); err != 0) {
    env.PrintError(Format("FixOldHC ERROR: Can't list '%s', err = %d\n",
                          settings.MessageDir.c_str(), err));
    files.clear();
    clean = false;
  }
  TransitNameSearch search;
  for (const host::ListedFile& f : files) {
    if (f.name.empty()) break;
    if (!ConvertMessage(settings, f.name, env, record, search)) clean = false;
  }
  if (int err = record.Finish(); err != 0) {
    env.PrintError(Format("FixOldHC ERROR: Can't remove '%s', err = %d\n", record.path().c_str(),
                          err));
    clean = false;
  }
  return clean ? 0 : 2;
}

}  // namespace hc
