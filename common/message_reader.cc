#include "common/message_reader.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/file_check.h"

namespace hc {
namespace {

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
// are still read. Without `keep`, nothing is stored.
void BuildText(BlockReader* in, MessageRecord* r, bool keep) {
  bool ended = !keep;  // the built text has reached its NUL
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
  // The first address line counts, once the transit kludge is known to
  // name the same nets and nodes.
  bool full = false;
  FtnAddress fullStart, fullFinal;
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
      FtnAddress start, final;
      if (!r->Check && ParseFileCheckLine(text, &check)) r->Check = check;
      if (!full && ParseAddressLine(text, &start, &final)) {
        full = true;
        fullStart = start;
        fullFinal = final;
      }
      append("\x01");
      append(std::string_view(text, std::strlen(text)));
      append("\r");
    }
  }
  if (full && r->Disposition == Disposition::InTransit &&
      fullStart.Node() == r->StartNode.Node() && fullFinal.Node() == r->FinalDestination.Node()) {
    r->StartNode = fullStart;
    r->FinalDestination = fullFinal;
  }
}

}  // namespace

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

int ReadPrefixAt(host::ReadableFile* file, char* buf, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    size_t step = 0;
    int err = file->ReadAt(buf + *got, n - *got, *got, &step);
    if (err != 0) return err;
    if (step == 0) break;
    *got += step;
  }
  return 0;
}

int ReadMessageText(host::ReadableFile* file, std::string* block, MessageRecord* r) {
  BlockReader in(file, block);
  BuildText(&in, r, true);
  return in.error();
}

int ReadMessageKludges(host::ReadableFile* file, std::string* block, MessageRecord* r) {
  BlockReader in(file, block);
  BuildText(&in, r, false);
  return in.error();
}

}  // namespace hc
