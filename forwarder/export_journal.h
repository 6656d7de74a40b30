// The FLO export's journal. Sending a queued file on changes two files that
// cannot change together: a new message is written, and only later is the
// FLO file written anew without the entry. Before an entry is exported, a
// line of the journal (HOPCARRY.JNL in the outbound directory) says which
// FLO file and entry, which transit file and which message number; the
// journal goes once every FLO file it names has been written anew. A run
// that ended in between leaves it, and the next export first settles every
// line: an entry whose message is there has been sent on and leaves its FLO
// file; a transit file whose message is missing is taken back.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "forwarder/run_context.h"

namespace hc {

struct JournalRecord {
  std::string floName;      // the FLO file's name as listed
  int messageNumber = 0;    // the new message's number
  std::string transitName;  // the transit file in the outbound directory
  bool truncate = false;    // a "#" entry, which is moved
  std::string path;         // the entry's path
  bool remove = false;      // a "^" or "-" entry, moved with no empty file behind
};

class ExportJournal {
 public:
  explicit ExportJournal(RunContext& ctx);
  ~ExportJournal();

  // Settles what an earlier run left behind, in FloList and on disk. False,
  // after the error line, when the journal exists but cannot be read: the
  // export must then not run, or it might send files a second time.
  bool Recover();

  // Adds a line and flushes it to disk before the entry is exported. 0, or
  // the errno after the error line.
  int Record(const JournalRecord& record);

  // Adds the lines of many entries with one flush, before any of them is
  // exported; 0, or the errno, without a line (each entry then records
  // itself). A line whose entry is never exported names a message that is
  // not there, or one that names another file: the next run settles it as
  // not sent.
  int RecordAll(const std::vector<JournalRecord>& records);

  // After the FLO files are written: removes the journal unless one of the
  // FLO files that it names could not be written (those named in `unwritten`).
  void Finish(const std::set<std::string>& unwritten);

 private:
  int Append(const std::string& text);
  // Whether the record's message names its transit file (`*completed`).
  // False when the message could not be read: then nobody knows.
  bool Completed(const JournalRecord& r, bool* completed);
  // `flo` is the FLO file the record names, if it was read this run. False
  // when a name it must look at could not be examined: nothing was changed
  // for the record then.
  bool Settle(const JournalRecord& r, bool completed, FloFile* flo);

  RunContext& ctx_;
  std::string path_;
  std::unique_ptr<host::WritableFile> file_;
  std::vector<JournalRecord> records_;
  bool present_ = false;  // the journal file exists
  bool cut_ = false;      // an append failed: its last line may be cut off
  bool keep_ = false;     // an entry was not settled: the journal stays
};

}  // namespace hc
