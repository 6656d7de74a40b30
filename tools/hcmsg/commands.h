// The tool's commands. Each takes the arguments behind its name, prints
// through the host layer and returns the exit status (0, 1 on failure, 2 for
// arguments it does not understand).
#pragma once

#include <string>
#include <vector>

#include "host/env.h"

namespace hcmsg {

using Args = std::vector<std::string>;

// Prints "hcmsg: <why>" and returns 1.
int Fail(host::Env& env, const std::string& why);

// The status of a command given an option it does not know: the tool
// prints its usage and exits 1.
inline constexpr int kUnknownOption = 3;

// Of `args`, the first `count` are no options: for the first of them that
// starts with "-", prints "hcmsg: unknown option '...'" and returns
// kUnknownOption; else 0.
int RefuseOptions(host::Env& env, const Args& args, size_t count = size_t(-1));

int ListNode(host::Env& env, const Args& args);       // listing.cc
int ShowMessages(host::Env& env, const Args& args);   // show.cc
int GetField(host::Env& env, const Args& args);       // show.cc
int SetFields(host::Env& env, const Args& args);      // edit.cc
int ClearOrphan(host::Env& env, const Args& args);    // edit.cc
int NewMessage(host::Env& env, const Args& args);     // create.cc
int WriteAttach(host::Env& env, const Args& args);    // create.cc

}  // namespace hcmsg
