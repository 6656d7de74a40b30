// hcmsg: the netmail area of a node as the forwarder sees it. Lists the
// messages and transit files with their state, shows messages, clears an
// orphan's mark, and writes messages for a test.
#include <string>
#include <vector>

#include "common/command_request.h"
#include "common/format.h"
#include "common/version.h"
#include "host/env.h"
#include "tools/hcmsg/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: hcmsg list [-F control-file]\n"
    "       hcmsg show FILE...\n"
    "       hcmsg unorphan [-F control-file] FILE...\n"
    "       hcmsg attach [-F control-file] DEST FILE [TEXT]\n"
    "       hcmsg new FILE FROM TO ORIG DEST ATTRS SUBJECT [TEXT]\n"
    "       hcmsg set FILE (subject=TEXT | dest=N/N | orig=N/N | +ATTR | -ATTR)...\n"
    "       hcmsg get (from|to|subject|orig|dest|attr) FILE\n"
    "       hcmsg --help | --version\n";

int Run(host::Env& env, const std::vector<std::string>& args) {
  switch (hc::FindCommandRequest(args, "F")) {
    case hc::CommandRequest::kHelp:
      env.Print(kUsage);
      return 0;
    case hc::CommandRequest::kVersion:
      env.Print(hc::Format("hcmsg %s\n", hc::VersionText));
      return 0;
    case hc::CommandRequest::kRun:
      break;
  }
  struct Command {
    const char* name;
    int (*run)(host::Env&, const hcmsg::Args&);
  };
  static constexpr Command kCommands[] = {
      {"list", hcmsg::ListNode},        {"show", hcmsg::ShowMessages},
      {"unorphan", hcmsg::ClearOrphan}, {"attach", hcmsg::WriteAttach},
      {"new", hcmsg::NewMessage},       {"set", hcmsg::SetFields},
      {"get", hcmsg::GetField},
  };
  int status = 2;
  if (!args.empty()) {
    hcmsg::Args rest(args.begin() + 1, args.end());
    bool known = false;
    for (const Command& c : kCommands)
      if (args[0] == c.name) {
        known = true;
        status = c.run(env, rest);
      }
    if (!known && args[0].starts_with("-"))
      status = hcmsg::RefuseOptions(env, args, 1);
    else if (!known)
      hcmsg::Fail(env, "unknown command '" + args[0] + "'");
  }
  // A mistake is shown with the usage; an unknown option changes nothing
  // and ends with 1.
  if (status == 2 || status == hcmsg::kUnknownOption) env.Print(kUsage);
  return status == hcmsg::kUnknownOption ? 1 : status;
}

}  // namespace

namespace hcmsg {

// The result is always 1, so a caller can return it directly or keep it as its status and go on
// with the next file.
int Fail(host::Env& env, const std::string& why) {
  env.Print("hcmsg: " + why + "\n");
  return 1;
}

int RefuseOptions(host::Env& env, const Args& args, size_t count) {
  for (size_t i = 0; i < args.size() && i < count; ++i)
    if (args[i].starts_with("-")) {
      Fail(env, "unknown option '" + args[i] + "'");
      return kUnknownOption;
    }
  return 0;
}

}  // namespace hcmsg

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = host::NewPosixEnv();
  return Run(*env, args);
}
