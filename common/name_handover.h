// Handing a file over from one name to another while a message names it.
//
// A message names the file it attaches; when the file is to take another
// name (a move into the transit store, an arrival under its own name, a
// conversion to a new transit name), the message and the file cannot change
// together. The handover goes through these states, and at every moment the
// message on disk names a name the file has:
//
//   kFirst   Only the first name. A crash here changed nothing.
//   kBoth    The second name is a hard link to the same data, and its
//            directory entry is on disk; the message still names the first
//            name. A crash here leaves a spare second name, which the next
//            run drops (Settle with the message not naming it; for a
//            transit name the clean-up sees that nothing names it).
//   kNamed   The message that names the second name is on disk (its
//            directory entry too); the first name still shares the data.
//            A crash here leaves a spare first name, which the next run
//            drops (Settle with the message naming the second name).
//   kSecond  Only the second name; for a move a new, empty file has the
//            first name. Done.
//
// A first name that cannot be dropped (a read-only directory, an error)
// must not stay a second name of the data: the second name then gets a
// copy of its own (Unshare), so that nothing written to the first name
// reaches the data in transit.
//
// Two exceptions. Without hard links the second name comes by a plain
// rename: kFirst goes straight to kSecond, and taking back renames back.
// When both names lead to one directory entry (the same name in another
// letter case) there is nothing to hand over: the handover starts in
// kSecond, and no step ever removes that name.
//
// Every step that removes a name first makes sure that the name it keeps
// leads to the same data, so that no step ever removes a file's last name.
#pragma once

#include <string>

#include "host/env.h"

namespace hc {

enum class HandoverState { kFirst, kBoth, kNamed, kSecond };

// What becomes of the first name when the handover is done.
enum class FirstName {
  kGone,   // removed
  kEmpty,  // made anew as an empty file (a move)
};

struct Handover {
  std::string first;
  std::string second;
  HandoverState state = HandoverState::kFirst;
  bool renamed = false;   // no hard links here: the data moved by a rename
  bool sameName = false;  // both names are one directory entry
  bool copied = false;    // the second name is a copy (another file system)
};

// kFirst -> kBoth (or kSecond, see above). 0, or the errno of the step that
// failed (EEXIST: another file has the second name); nothing has changed
// then. A second name that already leads to the data (a run that ended in
// kBoth) is taken as given.
int GiveSecondName(host::Env& env, Handover* h);

// kBoth -> kNamed, once the message that names the second name has been
// written: makes its directory entry durable. 0 or the errno (the state
// stays kBoth: the message may yet come back naming the first name).
int MessageNamesSecond(host::Env& env, Handover* h, const std::string& messagePath);

// kNamed -> kSecond. 0, or the errno of the step that failed: the first name
// could not be dropped, or the empty file could not be made. For a move, a
// source name that cannot be dropped gets the data taken away from it
// instead: the second name gets a copy of its own (Unshare; `*unshared`
// says whether that worked) and the first is emptied in place (then 0).
int DropFirstName(host::Env& env, Handover* h, FirstName after, bool* unshared = nullptr);

// kBoth (or a renamed kSecond) -> kFirst, when the message cannot follow:
// the data keeps (or gets back) only its first name. 0 or the errno.
int TakeBack(host::Env& env, Handover* h);

// Gives `second` a copy of the data of its own in place of the shared one.
// 0 or the errno; on failure `second` still shares the data.
int Unshare(host::Env& env, const std::string& second);

// A later run's view of a handover that an earlier run left unfinished:
// when `first` and `second` still share their data, drops the name the
// message does not use (`messageNamesSecond`), making the first name anew
// empty after `after`. 0 when nothing shares any more (nothing to do, or
// done); otherwise the errno, and nothing is dropped while a name could not
// be examined.
int Settle(host::Env& env, const std::string& first, const std::string& second,
           bool messageNamesSecond, FirstName after);

// Whether `a` and `b` are two names of one file (ENOENT of either: no).
// 0 or the errno of a failed examination.
int SharedData(host::Env& env, const std::string& a, const std::string& b, bool* shared);

}  // namespace hc
