// Handing a file over from one name to another while a message names it.
//
// A message names the file it attaches; when the file is to take another
// name (a move into the transit store, an arrival under its own name, a
// twin's transit name, a conversion to a new transit name), the message and
// the file cannot change together.
//
// Calling sequence
// ----------------
//
// One call runs a whole handover: `HandOver(env, &h, plan, write)`, with
// `h` holding the two names and `plan` the message, what becomes of the
// first name, and the record (common/handover_record.h) that guards it.
// In order, it
//
//   1. notes the handover in the record, durably (when the plan asks for
//      the note before the first step);
//   2. gives the file its second name (GiveSecondName), on disk;
//   3. calls `write`, which writes the message so that it names the second
//      name (or does what the handover waits on) and says whether it did;
//   4. makes the message's directory entry durable (MessageNamesSecond);
//   5. drops the first name, or makes it anew empty for a move
//      (DropFirstName);
//   or, when `write` says no, 3a. takes the second name back (TakeBack);
//   6. settles the record: a handover that a step left unfinished keeps
//      the record for the next run, noted then if it was not before.
//
// Error handling
// --------------
//
// The result names the step that failed (`failed`) and its errno; the
// caller prints its own line for it. A failed note or second name changed
// nothing. A failed `write` printed its own line, and the second name is
// gone again unless taking it back failed too (kTakeBack). Past `write`
// the message names the second name: a failed guard or drop leaves a spare
// first name, which the record has the next run drop; for a move the
// second name gets a copy of its own first (`unshared`), so that nothing
// written to the first name reaches the data in transit. The record is
// settled only when every step returned 0, never from a failed step.
//
// A later run settles a handover an earlier one left through the record's
// lines (Settle, one call per line).
//
// States
// ------
//
// At every moment the message on disk names a name the file has:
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

#include <functional>
#include <string>

#include "host/env.h"

namespace hc {

class HandoverRecord;  // common/handover_record.h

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

// The step at which a handover stopped.
enum class HandoverStep {
  kNone,      // done: the second name only, or (write said no) the first only
  kNote,      // the record could not be written; nothing changed
  kGive,      // the second name could not be given; nothing changed
  kWrite,     // `write` said no; the second name is gone again
  kTakeBack,  // `write` said no, and the second name could not be taken back
  kGuard,     // the message's directory entry could not be made durable
  kDrop,      // the first name could not be dropped or made anew
};

struct HandoverPlan {
  std::string messagePath;  // the message `write` makes name the second name
  FirstName after = FirstName::kGone;
  HandoverRecord* record = nullptr;  // none: nothing guards the handover
  // False: the handover is noted only when a step leaves it unfinished (no
  // crash guard, only a failure's), for a caller whose spare names are few.
  bool noteFirst = true;
};

struct HandoverResult {
  HandoverStep failed = HandoverStep::kNone;
  int err = 0;            // the errno of the failed step (0 for kWrite)
  bool unshared = false;  // the second name has a copy of its own
  int recordErr = 0;      // a note after a failure could not be written
};

// The whole handover, in the calling sequence above.
HandoverResult HandOver(host::Env& env, Handover* h, const HandoverPlan& plan,
                        const std::function<bool()>& write);

// The steps, one by one, for the FLO export, whose journal guards them.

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

// A later run's view of a handover that an earlier run left unfinished,
// settled from what it finds, in one call:
//   - `first` and `second` still share their data: drops the name the
//     message does not use (`messageNamesSecond`), making the first name
//     anew empty after `after`;
//   - the message names the second, a move's first name has data of its
//     own: empties it when it holds just the second's bytes (a failed step
//     left both), makes it anew when it is gone;
//   - the message names the first, which is gone, and the second has the
//     data (a rename, where there are no hard links): renames it back;
//   - a hidden copy (UnshareName) a crash left beside the second goes.
// 0 when done or when there was nothing to do; otherwise the errno, and
// nothing is dropped while a name could not be examined.
int Settle(host::Env& env, const std::string& first, const std::string& second,
           bool messageNamesSecond, FirstName after);

// Whether `a` and `b` are two names of one file (ENOENT of either: no).
// 0 or the errno of a failed examination.
int SharedData(host::Env& env, const std::string& a, const std::string& b, bool* shared);

}  // namespace hc
