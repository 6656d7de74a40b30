// The FLO export's journal. Sending a queued file on changes two files that
// cannot change together: a new message is written, and only later is the
// FLO file written anew without the entry. Before an entry is exported, a
// line of the journal (HOPCARRY.JNL in the outbound directory, a durable log:
// common/durable_log.h) says which FLO file and entry, which transit file
// and which message number:
//   "<flo name>\t<message number>\t<transit file>\t<'#', '^' or '-'><path>\n"
// where the transit file is named by its path from the outbound directory
// (node_files.h: ExportTransitFromOutbound).
//
//   state             on disk                      the next export does
//   journalled        the lines of one FLO file's  no message names the
//                     entries, synced together     transit file: takes it
//                     before the first is          back (deleted, or for a
//                     exported                     move given back to the
//                                                  entry's path); the FLO
//                                                  file still lists the entry
//   data placed       the transit file (a copy,    as above
//                     or the move's second name)
//   message made      the new message names the    the entry has been sent
//                     transit file                 on: it leaves its FLO
//                                                  file, a move is finished
//   messages flushed  one flush of the message     as above
//                     directory for the export's
//                     messages, before any FLO
//                     file is written
//   FLO file written  the FLO file without the     nothing: the entry is no
//                     entries, under the busy flag longer listed
//   journal removed   after a directory sync, once -
//                     every FLO file it names is
//                     written
//
// A move's source and transit file left as two files of the same bytes (a
// move that unshared its data, the source's emptying lost) are settled by
// the message: named, the source is finished as the move would have;
// unnamed, the transit file is a spare copy and goes. A line whose message,
// FLO file or names cannot be read is settled by no guess: the journal then
// stays whole, and nothing is exported.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/durable_log.h"
#include "forwarder/run_context.h"

namespace hc {

struct JournalRecord {
  std::string floName;      // the FLO file's name as listed
  int messageNumber = 0;    // the new message's number
  std::string transitName;  // the transit file, by its path from the outbound directory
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
  DurableLog log_;
  std::vector<JournalRecord> records_;
  bool present_ = false;  // the journal file exists
  bool keep_ = false;     // an entry was not settled: the journal stays
};

}  // namespace hc
