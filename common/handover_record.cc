#include "common/handover_record.h"

#include <cerrno>

#include "common/message_header.h"
#include "common/stored_message.h"

namespace hc {
namespace {

// "<'#' for a move, '-' otherwise>\t<message path>\t<second>\t<first>\n": the
// first name comes last, so that it may hold any character but the line end.
std::string Line(const std::string& messagePath, const Handover& h, FirstName after) {
  return std::string(after == FirstName::kEmpty ? "#" : "-") + "\t" + messagePath + "\t" +
         h.second + "\t" + h.first + "\n";
}

struct Entry {
  FirstName after = FirstName::kGone;
  std::string messagePath, second, first;
};

bool Parse(const std::string& line, Entry* e) {
  size_t a = line.find('\t');
  size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
  if (a != 1 || c == std::string::npos || c + 1 >= line.size()) return false;
  if (line[0] != '#' && line[0] != '-') return false;
  e->after = line[0] == '#' ? FirstName::kEmpty : FirstName::kGone;
  e->messagePath = line.substr(a + 1, b - a - 1);
  e->second = line.substr(b + 1, c - b - 1);
  e->first = line.substr(c + 1);
  return !e->messagePath.empty() && !e->second.empty();
}

// Whether the message names `second`; a message that is gone names nothing.
int NamesSecond(host::Env& env, const Entry& e, bool* names) {
  std::string header;
  int err = host::ReadFilePrefix(env, e.messagePath, kHeaderSize, &header);
  *names = false;
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  // A file that arrived is named by its bare name, in the directory of its
  // second name.
  const std::string subject = FieldText(DecodeHeader(header).subject);
  *names = header.size() >= kHeaderSize &&
           (subject == e.second || (IsBareFileName(subject) && FileNamePart(e.second) == subject));
  return 0;
}

}  // namespace

int HandoverRecord::Recover() {
  std::vector<std::string> lines;
  int err = log_.Read(&lines);
  if (err == ENOENT || err == ENOTDIR) return 0;  // no record, or no directory to hold one
  if (err != 0) return err;
  int first = 0;
  for (const std::string& line : lines) {
    Entry e;
    if (!Parse(line, &e)) continue;
    bool names = false;
    err = NamesSecond(env_, e, &names);
    if (err == 0) err = Settle(env_, e.first, e.second, names, e.after);
    if (err != 0 && first == 0) first = err;
  }
  if (first != 0) return first;
  // The steps that settled the lines are on disk before their record goes.
  return log_.Remove();
}

int HandoverRecord::Note(const std::string& messagePath, const Handover& h, FirstName after) {
  return log_.Append(Line(messagePath, h, after));
}

int HandoverRecord::Finish() {
  int err = log_.Close();
  if (!log_.opened() || unsettled_ || err != 0) return err;
  // What the handovers did is on disk before their record goes.
  return log_.Remove();
}

}  // namespace hc
