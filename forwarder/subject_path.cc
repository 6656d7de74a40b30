/*
 * Turns a path into the host's spelling for subjects, or into a key for comparing names.
 */
#include "forwarder/subject_path.h"

#include "common/format.h"
#include "common/stored_message.h"

namespace hc {

bool SubjectPath(RunContext& ctx, const std::string& pathText, std::string* subject) {
  int err = ctx.env.HostPath(pathText, subject);
  if (err == 0) return true;
  ctx.Print(Format("Hopcarry ERR %d: Can't find the host path of '%s'\n", err, pathText.c_str()));
  return false;
}

std::string ReferenceKey(std::string_view pathText) {
  std::string key = FileNamePart(pathText);
  // Only a to z change, whatever the locale: /in/ab1.@hc gives AB1.@HC.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

}  // namespace hc
