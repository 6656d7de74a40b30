/*
 * Builds a stored message's bytes in memory and cuts file names out of paths, without touching the
 * disk.
 */
#include "common/stored_message.h"

#include "common/format.h"

namespace hc {

std::string TransitKludge(NodeAddress s, NodeAddress f, std::string_view name) {
  std::string line = Format("\x01HOPCARRY: %d/%d %d/%d ", s.net, s.node, f.net, f.node);
  // Appended rather than formatted with %s, as a string_view need not end in a NUL.
  line.append(name);
  // Readdress ends a kludge line at its CR; without one, message text would be taken as part of
  // it.
  line.push_back('\r');
  return line;
}

std::string EncodeMessageFile(const MessageRecord& r, bool withKludge,
                              std::string_view viaLine) {
  std::string out;
  out.reserve(kHeaderSize + r.Text.size() + viaLine.size() + 128);
  out.append(HeaderBytes(r.Header));
  if (withKludge) out += TransitKludge(r.StartNode.Node(), r.FinalDestination.Node(), r.OriginalFileName);
  out += r.Text;
  out.append(viaLine);
  out.push_back('\0');
  return out;
}

std::string FileNamePart(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string BareFileName(std::string_view name) {
  size_t pos = name.find_last_of("\\/:");
  // "C:X.ZIP" gives "X.ZIP", where FileNamePart keeps the "C:"; a name ending in a separator gives
  // an empty string.
  return std::string(pos == std::string_view::npos ? name : name.substr(pos + 1));
}

bool IsBareFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
         name != "." && name != "..";
}

}  // namespace hc
