#include "converter/converter_options.h"

#include <cctype>

#include "common/format.h"

namespace hc {
namespace {

// A directory value as it is kept: with a backslash at its end, so that a
// file name can be put right behind it. An empty value stays empty (the
// current directory).
std::string DirectoryValue(const std::string& value) {
  if (value.empty() || value.back() == '\\') return value;
  return value + '\\';
}

}  // namespace

ConverterSettings ReadConverterOptions(const std::vector<std::string>& args,
                                       host::Env& env) {
  ConverterSettings s;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;
    int letter = std::tolower(static_cast<unsigned char>(a[1]));
    if (letter == 'd') {
      s.DebugFlag = true;
      env.Print("Debug flag set\n");
      continue;
    }
    if (letter != 'a' && letter != 'f' && letter != 'm') continue;
    if (i + 1 >= args.size()) break;  // a value option with nothing behind it
    const std::string& value = args[++i];
    if (letter == 'a') {
      // As "%d/%d" reads it: a number that does not read keeps its value,
      // and so does the whole address when a number lies beyond 16 bits.
      if (NodeNumbersFit(value.c_str())) ScanNodeWord(value.c_str(), &s.OwnAddress);
      if (s.DebugFlag)
        env.Print(Format("Address is %d/%d\n", s.OwnAddress.net, s.OwnAddress.node));
    } else if (letter == 'f') {
      s.FilesDir = DirectoryValue(value);
      if (s.DebugFlag) env.Print(Format("Net Files Directory is: %s\n", s.FilesDir.c_str()));
    } else {
      s.MessageDir = DirectoryValue(value);
      if (s.DebugFlag) env.Print(Format("Net Mail Directory is: %s\n", s.MessageDir.c_str()));
    }
  }
  return s;
}

}  // namespace hc
