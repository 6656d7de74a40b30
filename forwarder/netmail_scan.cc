#include "forwarder/netmail_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_check.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"

namespace hc {
namespace {

constexpr uint64_t kMaxMessageFile = 0xFFFFFFFFull;  // sizes are 32-bit counts
constexpr size_t kBlock = 64 * 1024;
constexpr size_t kKludgeLineMax = 79;  // bytes of a kludge line kept for reading
constexpr size_t kKeywordSkip = 10;    // "HOPCARRY" and the two characters behind it

// Reads a message file's bytes in large blocks and hands them out one at a
// time or in runs, so that a host call is made per block, not per byte. The
// block buffer is the caller's, to be used again for the next file.
class BlockReader {
 public:
  BlockReader(host::ReadableFile* file, std::string* buf) : file_(file), buf_(*buf) {
    if (buf_.size() < kBlock) buf_.resize(kBlock);
  }

  // The next byte, or -1 at the end of the file (or after a read error).
  int Next() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  // The bytes buffered and not yet taken; refilled when none are left.
  // Empty at the end of the file.
  std::string_view Pending() {
    if (pos_ == end_) Fill();
    return std::string_view(buf_.data() + pos_, end_ - pos_);
  }
  void Skip(size_t n) { pos_ += n; }

  // The first read error, 0 for none.
  int error() const { return error_; }

 private:
  bool Fill() {
    pos_ = end_ = 0;
    if (done_) return false;
    size_t got = 0;
    int err = file_->Read(buf_.data(), buf_.size(), &got);
    if (err != 0 || got == 0) {
      if (err != 0) error_ = err;
      done_ = true;
      return false;
    }
    end_ = got;
    return true;
  }

  host::ReadableFile* file_;
  std::string& buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool done_ = false;
  int error_ = 0;
};

// Reads up to n bytes from the start of the file; *got is what it held.
int ReadPrefix(host::ReadableFile* file, char* buf, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    size_t step = 0;
    int err = file->Read(buf + *got, n - *got, &step);
    if (err != 0) return err;
    if (step == 0) break;
    *got += step;
  }
  return 0;
}

// The file name part of a subject.
std::string FileNamePart(const MessageHeader& h) { return hc::FileNamePart(FieldText(h.subject)); }

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A "%d" at *p: white space, an optional minus sign, digits; the value wraps
// into 16 bits.
bool ScanNumber(const char** p, int16_t* out) {
  const char* s = *p;
  while (IsScanSpace(*s)) ++s;
  bool neg = *s == '-';
  if (neg) ++s;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  uint16_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) v = static_cast<uint16_t>(v * 10 + (*s++ - '0'));
  if (neg) v = static_cast<uint16_t>(0u - v);
  *out = static_cast<int16_t>(v);
  *p = s;
  return true;
}

// Reads "start-net/start-node final-net/final-node name" from a transit
// kludge's values, left to right as far as the text matches; a value that
// does not read, and every one behind it, keeps what the record held.
void ReadTransitValues(const char* p, MessageRecord* r) {
  if (!ScanNumber(&p, &r->StartNode.net)) return;
  if (*p++ != '/') return;
  if (!ScanNumber(&p, &r->StartNode.node)) return;
  if (!ScanNumber(&p, &r->FinalDestination.net)) return;  // skips the blanks
  if (*p++ != '/') return;
  if (!ScanNumber(&p, &r->FinalDestination.node)) return;
  while (IsScanSpace(*p)) ++p;
  if (*p == '\0') return;
  const char* start = p;
  while (*p != '\0' && !IsScanSpace(*p)) ++p;
  r->OriginalFileName.assign(start, p);
}

// Builds the text from the bytes behind the header. Ordinary bytes are kept
// as they are; a kludge line (0x01 up to a CR, an LF, 79 bytes or the end)
// is either the transit kludge, which is read and left out, or kept as
// 0x01, its characters up to a NUL, and a CR. Only the bytes before the
// first NUL of the built text are stored, but the kludge lines behind it
// are still read.
void BuildText(BlockReader* in, MessageRecord* r) {
  bool ended = false;  // the built text has reached its NUL
  auto append = [&](std::string_view bytes) {
    if (ended) return;
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) {
      bytes = bytes.substr(0, nul);
      ended = true;
    }
    r->Text.append(bytes);
  };

  std::string line;
  for (;;) {
    std::string_view run = in->Pending();
    if (run.empty()) break;
    size_t soh = run.find('\x01');
    if (soh == std::string_view::npos) {
      append(run);
      in->Skip(run.size());
      continue;
    }
    append(run.substr(0, soh));
    in->Skip(soh + 1);

    line.clear();
    while (line.size() < kKludgeLineMax) {
      int c = in->Next();
      if (c < 0 || c == '\r') break;
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    const char* text = line.c_str();  // read as a C string: up to the first NUL
    if (std::strncmp(text, "HOPCARRY", 8) == 0) {
      r->Disposition = Disposition::InTransit;
      if (std::strlen(text) >= kKeywordSkip) ReadTransitValues(text + kKeywordSkip, r);
    } else {
      // The file check stays in the text, to be carried on unchanged; the
      // first one counts.
      FileCheck check;
      if (!r->Check && ParseFileCheckLine(text, &check)) r->Check = check;
      append("\x01");
      append(std::string_view(text, std::strlen(text)));
      append("\r");
    }
  }
}

std::string Address(int16_t net, int16_t node) { return Format("%d/%d", net, node); }

void PrintSummary(RunContext& ctx, const MessageRecord& r) {
  const MessageHeader& h = r.Header;
  std::string out = Format("\nSummary for message #%d:\n", r.MessageNumber);
  out += "\tFrom: " + FieldText(h.fromUserName) + " on " + Address(h.origNet, h.origNode) + "\n";
  out += "\tTo: " + FieldText(h.toUserName) + " on " + Address(h.destNet, h.destNode) + "\n";
  out += "\tTransit File: " + FieldText(h.subject) + "\n";
  out += "\tFinal Destination: " +
         Address(r.FinalDestination.net, r.FinalDestination.node) + "\n";
  out += "\tStarting Node: " + Address(r.StartNode.net, r.StartNode.node) + "\n";
  out += "\tOriginal File: " + r.OriginalFileName + "\n";
  out += Format("\tText length: %zu bytes\n", r.Text.size());
  ctx.Debug(out);
}

// The reason a message needs no work, or nullptr when it is kept. Sent is
// tested later, once the text has told whether the message is in transit.
const char* DropReason(const MessageHeader& h, NodeAddress own) {
  if (!(h.attribute & AttrFileAttached)) return "no file attached";
  if (h.attribute & AttrOrphan) return "marked ORPHAN";
  if ((h.attribute & AttrCrash) && h.origNet == own.net && h.origNode == own.node)
    return "local crashmail";
  return nullptr;
}

// Reads one listed message file; adds its record to `kept` when it has work.
void ScanOne(RunContext& ctx, const host::ListedFile& listed, std::string* block,
             std::vector<MessageRecord>* kept) {
  std::string path = ctx.config.MessageDir + listed.name;
  std::unique_ptr<host::ReadableFile> file;
  if (ctx.env.OpenForReading(path, &file) != 0) {
    ctx.Print(Format("Hopcarry ERROR: Can't open '%s' for reading\n", path.c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }

  MessageRecord r;
  r.MessageNumber = MessageNumberOf(listed.name);
  // Counts before any test, so that a dropped message still holds its number.
  if (r.MessageNumber > ctx.HighestMessageNumber) ctx.HighestMessageNumber = r.MessageNumber;

  // The stamp goes before the first byte read: a writer still at work
  // changes it after, and the rewrite then leaves the file alone.
  char header[kHeaderSize];
  size_t got = 0;
  int err = ctx.env.Stamp(path, &r.ReadStamp);
  r.Stamped = err == 0;
  if (err == 0) err = ReadPrefix(file.get(), header, kHeaderSize, &got);

  // A rewrite would write to another file: leave the message alone, but keep
  // the file it attaches.
  if (!IsPlainMessageName(listed.name)) {
    ctx.Print(Format("Hopcarry ERROR: Skipping '%s', not a message number\n", path.c_str()));
    if (err != 0 || got < kHeaderSize) {
      ctx.NetmailFullyRead = false;
    } else {
      MessageHeader h = DecodeHeader(std::string_view(header, kHeaderSize));
      if (h.attribute & AttrFileAttached) ctx.ExtraReferences.insert(FileNamePart(h));
    }
    return;
  }
  if (listed.size > kMaxMessageFile) {
    ctx.Print(Format("Hopcarry ERROR: '%s' is too large for a message\n", path.c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }
  if (err != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't read '%s'\n", err, path.c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }
  if (got < kHeaderSize) {
    ctx.Print(Format("Hopcarry ERROR: '%s' is too short for a message\n", path.c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }
  r.Header = DecodeHeader(std::string_view(header, kHeaderSize));

  if (const char* reason = DropReason(r.Header, ctx.config.OwnAddress)) {
    ctx.Debug(Format("\tSkipping message #%d, %s\n", r.MessageNumber, reason));
    // The mailer has still to send a local crashmail's file; an orphan's
    // file waits for nobody.
    if (std::strcmp(reason, "local crashmail") == 0)
      ctx.ExtraReferences.insert(FileNamePart(r.Header));
    else if (r.Header.attribute & AttrFileAttached)
      ctx.PassedOverReferences.insert(FileNamePart(r.Header));
    return;
  }

  if (listed.size > kHeaderSize) r.Text.reserve(listed.size - kHeaderSize);
  BlockReader in(file.get(), block);
  BuildText(&in, &r);
  if (in.error() != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't read '%s'\n", in.error(), path.c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }
  // A tosser stores every netmail it receives as Sent and not Local: such a
  // message with the transit kludge is a forwarded attach that arrived here.
  // Any other Sent message has gone out already, its file with it.
  const uint16_t attr = r.Header.attribute;
  if ((attr & AttrSent) && ((attr & AttrLocal) || r.Disposition != Disposition::InTransit)) {
    ctx.Debug(Format("\tSkipping message #%d, marked SENT\n", r.MessageNumber));
    ctx.PassedOverReferences.insert(FileNamePart(r.Header));
    return;
  }
  // A text cut short by its NUL need not hold the room of the whole file.
  if (r.Text.capacity() > r.Text.size() + r.Text.size() / 4 + 256) r.Text.shrink_to_fit();

  if (ctx.run.DebugFlag) PrintSummary(ctx, r);
  kept->push_back(std::move(r));
}

}  // namespace

void ScanNetMail(RunContext& ctx) {
  ctx.Print("\nScanning NetMail area...\n");

  std::vector<host::ListedFile> listed;
  if (ctx.env.ListDirectory(ctx.config.MessageDir, kMessagePattern, &listed) != 0)
    ctx.NetmailFullyRead = false;

  // Found in listing order; the list runs the other way.
  std::vector<MessageRecord> kept;
  std::string block;
  for (const host::ListedFile& f : listed) {
    if (f.name.empty()) break;
    ScanOne(ctx, f, &block, &kept);
  }
  std::reverse(kept.begin(), kept.end());
  ctx.MessageList = std::move(kept);
}

}  // namespace hc
