/*
 * Turns the argument list into the run's settings in ctx.run. UnknownOption only looks, so a
 * caller can refuse a bad argument before ReadOptions, which skips what it does not know, changes
 * a setting. Arguments act in order, and a later -F replaces the path of an earlier one.
 */
#include "forwarder/command_line.h"

#include <cctype>

#include "common/command_request.h"
#include "common/format.h"

namespace hc {

const char* const kHopcarryUsage =
    "usage: Hopcarry [-D] [-E] [-N] [-O] [-F control-file]\n"
    "       Hopcarry --check [-F control-file]\n"
    "       Hopcarry --help | --version\n"
    "  -D       debug: every phase prints its progress lines\n"
    "  -E       export: attaches to routed nodes become forwarded attaches\n"
    "  -F path  the control file (default: Hopcarry.Ctl in the current directory)\n"
    "  -N       dry run: report every step, change nothing on disk\n"
    "  -O       Opus outbound: FLO files in OUTBOUND (with -E: forwarded too)\n"
    "  --check  read the control file and the directories it names, report\n"
    "           every problem and what was understood; change nothing\n"
    "Exit status: 0 no error line, 1 nothing done (an unknown option, a control\n"
    "file unreadable or without NODE, no lock; or --check found a problem),\n"
    "2 the run printed an error line.\n";

std::string UnknownOption(const std::vector<std::string>& args) {
  // The letters mirror the cases in ReadOptions: one added only there would be refused here, one
  // added only here would be silently skipped there.
  return FindUnknownOption(args, "DEFNO", "F", {"--check"});
}

void ReadOptions(RunContext& ctx, const std::vector<std::string>& args) {
  RunState& run = ctx.run;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--check") {
      run.CheckFlag = true;
      continue;
    }
    // The length is tested first, so an empty argument or a lone "-" never reaches the switch.
    if (a.size() < 2 || a[0] != '-') continue;
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
      case 'D':
        // Takes effect at once: "-D -N" reports the N, "-N -D" does not.
        run.DebugFlag = true;
        ctx.Print("Debug flag set\n");
        break;
      case 'E':
        run.ExportFlag = true;
        ctx.Print("Export flag set\n");
        break;
      // The ++i keeps the loop from reading the path as an option; a final -F leaves the path
      // empty.
      case 'F':
        // The next argument is the path, whatever it looks like.
        run.ControlFilePath = (i + 1 < args.size()) ? args[++i] : std::string();
        ctx.Debug(Format("Control file is: %s\n", run.ControlFilePath.c_str()));
        break;
      case 'N':
        run.NoWriteFlag = true;
        ctx.Debug("NoWrite flag set\n");
        break;
      case 'O':
        run.OpusFlag = true;
        ctx.Debug("Opus flag set\n");
        break;
      default:
        break;
    }
  }
}

}  // namespace hc
