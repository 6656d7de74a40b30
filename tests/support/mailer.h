// A stand-in for the mailer that carries netmail and attached files from
// one node to another.
#pragma once

#include "support/node_dir.h"

namespace hctest {

// What a mailer does between two nodes: every message in `from`'s netmail
// that is not marked Sent, comes from `from` and is addressed to `to` is
// stored at `to` under the next free number, with the bare name of its
// attached file as subject, AttrLocal cleared and AttrSent set (as a tosser
// stores a received message); the attached file goes into `to`'s files directory;
// the message at `from` is marked Sent in place. The attached file is the
// subject's path, or, for a bare name, that file in `from`'s files
// directory (a file received there and passed on). A message whose attached
// file cannot be read stays unsent. Returns the number of messages carried.
int DeliverMail(const TestNode& from, const TestNode& to);

}  // namespace hctest
