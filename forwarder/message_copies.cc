/*
 * Builds the key that the netmail scan stores for sent attaches.
 */
#include "forwarder/message_copies.h"

#include "common/stored_message.h"
#include "forwarder/subject_path.h"

namespace hc {

std::string CopyKey(const MessageHeader& h) {
  std::string key = ReferenceKey(FieldText(h.subject));
  for (const std::string& part : {FieldText(h.fromUserName), FieldText(h.toUserName),
                                  FieldText(h.dateTime)}) {
    // The NUL separator keeps "AB" with "C" apart from "A" with "BC".
    key += '\0';
    key += part;
  }
  return key;
}

}  // namespace hc
