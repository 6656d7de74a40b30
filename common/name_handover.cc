#include "common/name_handover.h"

#include <cerrno>
#include <memory>

#include "common/file_check.h"
#include "common/file_checksum.h"
#include "common/file_copy.h"
#include "common/handover_record.h"
#include "common/node_files.h"

namespace hc {
namespace {

// A file system that cannot give a file a second name.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

bool OneEntry(const std::string& a, const std::string& b) { return PathKey(a) == PathKey(b); }

int MakeEmpty(host::Env& env, const std::string& path) {
  std::unique_ptr<host::WritableFile> empty;
  int err = env.OpenForWriting(path, /*exclusive=*/true, &empty);
  if (err == 0) err = empty->Close();
  return err;
}

// Drops `drop`, which must share its data with `keep`. EEXIST when it does
// not (some other file has that name now): nothing is removed then.
int DropSpare(host::Env& env, const std::string& drop, const std::string& keep) {
  bool shared = false;
  int err = SharedData(env, drop, keep, &shared);
  if (err != 0) return err;
  if (!shared) return EEXIST;
  return env.Delete(drop);
}

// A move whose message names the second name, the two names no longer
// sharing their data: a failed step may have given the second name a copy
// of its own and left the data at the first as well. The first is emptied
// only when it holds just what the second holds; what else it may hold
// (written there since) stays. Its directory is made durable either way: a
// step of the earlier run that failed to is no step done.
int FinishLeftMove(host::Env& env, const std::string& firstName, const std::string& secondName) {
  FileCheck first, second;
  int err = ChecksumFile(env, firstName, &first);
  if (err == ENOENT) {
    err = MakeEmpty(env, firstName);  // the empty file the move leaves
  } else if (err == 0 && first.size != 0) {
    err = ChecksumFile(env, secondName, &second);
    if (err == ENOENT) return 0;  // nothing holds a copy: the first keeps its data
    if (err == 0 && first == second) {
      std::unique_ptr<host::WritableFile> empty;
      err = env.OpenForWriting(firstName, /*exclusive=*/false, &empty);
      if (err == 0) err = empty->Sync();
      if (err == 0) err = empty->Close();
    }
  }
  if (err == 0) err = env.SyncDirectoryOf(firstName);
  return err;
}

// The message names the first name, which is gone, and the second has
// the data: a handover without hard links, which renamed the file, ended
// before the message followed. The data gets its first name back.
int TakeBackRename(host::Env& env, const std::string& first, const std::string& second) {
  uint64_t size = 0;
  int err = env.FileSize(first, &size);
  if (err != ENOENT) return err;
  if ((err = env.FileSize(second, &size)) != 0) return err == ENOENT ? 0 : err;
  if ((err = env.Rename(second, first)) != 0) return err;
  if ((err = env.SyncDirectoryOf(first)) != 0) return err;
  return env.SyncDirectoryOf(second);
}

}  // namespace

int SharedData(host::Env& env, const std::string& a, const std::string& b, bool* shared) {
  *shared = false;
  if (OneEntry(a, b)) return 0;
  bool same = false;
  int err = env.SameFile(a, b, &same);
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  if (!same) return 0;
  // Two texts may still lead to one entry (a directory under two
  // spellings): then the file has one name only, and it is no spare.
  host::FileStamp stamp;
  if ((err = env.Stamp(a, &stamp)) != 0) return err;
  *shared = stamp.links >= 2;
  return 0;
}

int GiveSecondName(host::Env& env, Handover* h) {
  if (OneEntry(h->first, h->second)) {
    h->sameName = true;
    h->state = HandoverState::kSecond;
    return 0;
  }
  int err = env.Link(h->first, h->second);
  if (err == EEXIST) {
    // A run that ended in kBoth made this link already.
    bool shared = false;
    int e = SharedData(env, h->first, h->second, &shared);
    if (e != 0) return e;
    if (shared) err = 0;
  } else if (NoHardLinks(err)) {
    err = env.Rename(h->first, h->second);
    if (err != 0) return err;
    h->renamed = true;
    h->state = HandoverState::kSecond;
    return 0;
  }
  if (err != 0) return err;
  h->state = HandoverState::kBoth;
  // The second name must be on disk before the message may name it.
  if ((err = env.SyncDirectoryOf(h->second)) != 0) {
    // The sync's error is the one to report; a spare link is settled later.
    host::IgnoreError(TakeBack(env, h));
    return err;
  }
  return 0;
}

int MessageNamesSecond(host::Env& env, Handover* h, const std::string& messagePath) {
  if (h->state != HandoverState::kBoth) return 0;  // nothing is left to guard
  int err = env.SyncDirectoryOf(messagePath);
  if (err == 0) h->state = HandoverState::kNamed;
  return err;
}

int DropFirstName(host::Env& env, Handover* h, FirstName after, bool* unshared) {
  if (unshared != nullptr) *unshared = false;
  if (h->sameName) return 0;
  if (h->renamed) {
    // A rename took the first name away already.
    if (after == FirstName::kEmpty) return MakeEmpty(env, h->first);
    return 0;
  }
  if (h->state != HandoverState::kNamed) return EINVAL;  // the message does not guard it yet
  int err = DropSpare(env, h->first, h->second);
  if (err != 0) {
    // A first name that stays must not keep leading to the data in transit
    // (something may write to it). With a copy of its own there, the first
    // name can then be emptied in place, which finishes a move all the same.
    if (after != FirstName::kEmpty) return err;
    if (Unshare(env, h->second) != 0) return err;
    if (unshared != nullptr) *unshared = true;
    std::unique_ptr<host::WritableFile> empty;
    int e = env.OpenForWriting(h->first, /*exclusive=*/false, &empty);
    if (e == 0) e = empty->Close();
    if (e != 0) return err;
    h->state = HandoverState::kSecond;
    return 0;
  }
  h->state = HandoverState::kSecond;
  if (after == FirstName::kEmpty && (err = MakeEmpty(env, h->first)) != 0) return err;
  // A record of the handover may go only once the first name is gone for
  // good.
  return env.SyncDirectoryOf(h->first);
}

int TakeBack(host::Env& env, Handover* h) {
  if (h->sameName) return 0;
  if (h->renamed) {
    int err = env.Rename(h->second, h->first);
    if (err == 0) {
      h->renamed = false;
      h->state = HandoverState::kFirst;
    }
    return err;
  }
  if (h->state == HandoverState::kFirst) return 0;
  int err = DropSpare(env, h->second, h->first);
  if (err != 0) return err;
  h->state = HandoverState::kFirst;
  return env.SyncDirectoryOf(h->second);
}

int Unshare(host::Env& env, const std::string& second) {
  const std::string own = UnshareName(second);
  int err = CopyData(env, second, own, /*exclusive=*/false);
  if (err == 0) err = env.RenameReplacing(own, second);
  if (err == 0) err = env.SyncDirectoryOf(second);
  // ENOENT after the rename; a leftover hidden copy is only spare space.
  if (err != 0) host::IgnoreError(env.Delete(own));
  return err;
}

HandoverResult HandOver(host::Env& env, Handover* h, const HandoverPlan& plan,
                        const std::function<bool()>& write) {
  HandoverResult r;
  HandoverRecord* record = plan.record;
  if (record != nullptr && plan.noteFirst &&
      (r.err = record->Note(plan.messagePath, *h, plan.after)) != 0) {
    r.failed = HandoverStep::kNote;
    return r;
  }
  if ((r.err = GiveSecondName(env, h)) != 0) {
    r.failed = HandoverStep::kGive;
    return r;
  }
  if (!write()) {
    r.failed = HandoverStep::kWrite;
    if ((r.err = TakeBack(env, h)) != 0) r.failed = HandoverStep::kTakeBack;
  } else if ((r.err = MessageNamesSecond(env, h, plan.messagePath)) != 0) {
    r.failed = HandoverStep::kGuard;
    // Whichever name the message names after a crash has the data; for a
    // move the two must not share it while the first name stays.
    r.unshared = plan.after == FirstName::kEmpty && Unshare(env, h->second) == 0;
  } else if ((r.err = DropFirstName(env, h, plan.after, &r.unshared)) != 0) {
    r.failed = HandoverStep::kDrop;
  }
  const bool settled = r.failed == HandoverStep::kNone || r.failed == HandoverStep::kWrite;
  if (settled || record == nullptr) return r;
  if (!plan.noteFirst && (r.recordErr = record->Note(plan.messagePath, *h, plan.after)) != 0)
    return r;
  record->Unsettled();
  return r;
}

int Settle(host::Env& env, const std::string& first, const std::string& second,
           bool messageNamesSecond, FirstName after) {
  bool shared = false;
  int err = SharedData(env, first, second, &shared);
  if (err != 0) return err;
  Handover h{first, second, HandoverState::kBoth};
  if (shared && !messageNamesSecond) {
    err = TakeBack(env, &h);
  } else if (shared) {
    h.state = HandoverState::kNamed;
    err = DropFirstName(env, &h, after);
  } else if (messageNamesSecond) {
    if (after == FirstName::kEmpty) err = FinishLeftMove(env, first, second);
  } else if ((err = TakeBackRename(env, first, second)) != 0) {
    return err;
  }
  if (err != 0) return err;
  // A crash while the second name got a copy of its own leaves the copy's
  // hidden name; nothing else makes one, and the copy is spare.
  err = env.Delete(UnshareName(second));
  return err == ENOENT ? 0 : err;
}

}  // namespace hc
