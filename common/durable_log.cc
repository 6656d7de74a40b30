/*
 * Keeps a text log whose lines are synced before Append reports success. Read and Append share
 * cut_, which tells the next Append that the file may end in a partial line.
 */
#include "common/durable_log.h"

namespace hc {

int DurableLog::Read(std::vector<std::string>* lines, bool* cut) {
  lines->clear();
  if (cut != nullptr) *cut = false;
  std::string text;
  int err = host::ReadWholeFile(env_, path_, &text);
  if (err != 0) return err;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (cut != nullptr) *cut = true;
      cut_ = true;  // ended before this run's first line
      break;
    }
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}

int DurableLog::Append(const std::string& text) {
  int err = 0;
  const bool opening = !file_;
  if (opening) err = env_.OpenForAppending(path_, &file_);
  if (err == 0) opened_ = true;
  // With cut_ set, "B\n" is written as "\nB\n", so a leftover "A" stays a line of its own instead
  // of becoming "AB".
  if (err == 0) err = file_->Append(cut_ ? "\n" + text : text);
  if (err == 0) err = file_->Sync();
  // The log's name must be on disk before the steps it guards.
  if (err == 0 && opening) err = env_.SyncDirectoryOf(path_);
  if (err != 0) {
    cut_ = true;
    // Without a handle the next Append opens the file again and repeats the directory sync, which
    // may not have succeeded.
    file_.reset();
    return err;
  }
  cut_ = false;
  return 0;
}

int DurableLog::Close() {
  if (!file_) return 0;
  int err = file_->Close();
  file_.reset();
  return err;
}

int DurableLog::Remove() {
  int err = env_.SyncDirectoryOf(path_);
  if (err == 0) err = env_.Delete(path_);
  return err;
}

}  // namespace hc
