#include "forwarder/config.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/node_address.h"
#include "forwarder/run_context.h"

namespace hc {
namespace {

// A longer line is read as several pieces, each handled as a line of its own.
constexpr size_t kPieceLimit = 131;

enum class Statement {
  kNode, kMsgs, kFiles, kArcmail, kOutbound, kKill, kRouteTo, kSendTo, kAka
};

struct Keyword {
  const char* text;  // compared over its whole length: a longer word still matches
  Statement statement;
};

// Tried in this order; the first match decides.
constexpr Keyword kKeywords[] = {
    {"NODE", Statement::kNode},         {"MSGS", Statement::kMsgs},
    {"FILES", Statement::kFiles},       {"ARCMAIL", Statement::kArcmail},
    {"OUTBOUND", Statement::kOutbound}, {"KILL", Statement::kKill},
    {"ROUTE-TO", Statement::kRouteTo},  {"SEND-TO", Statement::kSendTo},
    {"AKA", Statement::kAka},
};

bool IsDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x01';
}

// The words of an upper-cased piece, into *words (views of the piece). A
// NUL ends the piece's text, as it ends a C string.
using Words = std::vector<std::string_view>;
void SplitWords(std::string_view piece, Words* words) {
  words->clear();
  size_t nul = piece.find('\0');
  if (nul != std::string_view::npos) piece = piece.substr(0, nul);
  size_t i = 0;
  while (i < piece.size()) {
    while (i < piece.size() && IsDelimiter(piece[i])) ++i;
    size_t start = i;
    while (i < piece.size() && !IsDelimiter(piece[i])) ++i;
    if (i > start) words->push_back(piece.substr(start, i - start));
  }
}

const Keyword* FindKeyword(std::string_view word) {
  for (const Keyword& k : kKeywords) {
    std::string_view text(k.text);
    if (word.substr(0, text.size()) == text) return &k;
  }
  return nullptr;
}

// A node word of ROUTE-TO, SEND-TO or AKA (common/ftn_address.h); a word that
// is none of the forms is reported so that the sysop learns why a route does
// not work. A word with a point but no zone is in the own zone.
bool ReadNodeWord(RunContext& ctx, std::string_view word, int lineNumber, FtnAddress* addr,
                  bool* is2D) {
  if (ParseFtnAddress(word, addr, is2D)) {
    if (!*is2D) *addr = ctx.config.InOwnZone(*addr);
    return true;
  }
  ctx.Print(Format("Bad node address '%s' in control file, line %d\n", std::string(word).c_str(),
                   lineNumber));
  return false;
}

void SetDirectory(RunContext& ctx, const Keyword& k, const Words& words, std::string* dir,
                  const char* debugFormat) {
  if (words.size() < 2) {
    ctx.Print(Format("Bad %s statement in control file\n", k.text));
    return;
  }
  *dir = std::string(words[1]);
  if (dir->back() != '\\') dir->push_back('\\');
  ctx.Debug(Format(debugFormat, dir->c_str()));
}

void DoRouteTo(RunContext& ctx, const Words& words, int lineNumber) {
  if (words.size() < 2) {
    ctx.Print("Bad ROUTE statement in control file\n");
    return;
  }
  FtnAddress via;
  bool via2D;
  if (!ReadNodeWord(ctx, words[1], lineNumber, &via, &via2D)) return;
  // The own addresses as read so far: only statements above this line count.
  if (ctx.config.IsOwn(via)) {
    ctx.Print("Can't Route to yourself!!!\n");
    return;
  }
  for (size_t i = 2; i < words.size(); ++i) {
    FtnAddress dest;
    bool dest2D;
    if (!ReadNodeWord(ctx, words[i], lineNumber, &dest, &dest2D)) continue;
    if (dest2D)
      ctx.config.Routes.AddVia(dest.Node(), via);
    else
      ctx.config.Routes.AddFull(dest, via);
    // A hub's routes are many: formatted only when they are printed.
    if (ctx.run.DebugFlag)
      ctx.Debug(AddressText(dest) + " will be routed to " + AddressText(via) + "\n");
  }
}

void DoStatement(RunContext& ctx, const Keyword& k, const Words& words, int lineNumber) {
  Config& c = ctx.config;
  switch (k.statement) {
    case Statement::kNode: {
      // Read as far as the word fits net/node; what is not reached stays. A
      // number beyond 16 bits would wrap into another node's address. A
      // word that is not net/node leaves the node without an address to
      // run as: a run stops on it (OwnAddressBad).
      const std::string word = words.size() >= 2 ? std::string(words[1]) : std::string();
      FtnAddress full;
      c.OwnAddressBad = !ParseFtnAddress(word, &full);
      if (words.size() < 2)
        ctx.Print(Format("Bad NODE statement in control file, line %d\n", lineNumber));
      else if (c.OwnAddressBad)
        ctx.Print(Format("Bad node address '%s' in control file, line %d\n", word.c_str(),
                         lineNumber));
      if (!NodeNumbersFit(word.c_str())) break;
      // A word with a zone or a point is taken whole; a net/node as far as
      // it reads, for --check to show.
      if (!c.OwnAddressBad && word.find_first_of(":.@") != std::string::npos) {
        c.OwnAddress = full;
      } else {
        NodeAddress node = c.OwnAddress.Node();
        ScanNodeWord(word.c_str(), &node);
        c.OwnAddress.net = node.net;
        c.OwnAddress.node = node.node;
      }
      ctx.Debug("Node statement, Address: " + AddressText(c.OwnAddress) + "\n");
      break;
    }
    case Statement::kAka:
      if (words.size() < 2) {
        ctx.Print("Bad AKA statement in control file\n");
        break;
      }
      for (size_t i = 1; i < words.size(); ++i) {
        FtnAddress aka;
        bool is2D;
        if (!ReadNodeWord(ctx, words[i], lineNumber, &aka, &is2D)) continue;
        c.Akas.push_back(aka);
        ctx.Debug("Also known as " + AddressText(aka) + "\n");
      }
      break;
    case Statement::kMsgs:
      SetDirectory(ctx, k, words, &c.MessageDir, "Message directory is: %s\n");
      break;
    case Statement::kFiles:
      SetDirectory(ctx, k, words, &c.FilesDir, "File directory is: %s\n");
      break;
    case Statement::kArcmail:
      SetDirectory(ctx, k, words, &c.ArcmailDir, "ARCmail directory is: %s\n");
      break;
    case Statement::kOutbound:
      SetDirectory(ctx, k, words, &c.OutboundDir, "Outbound directory is: %s\n");
      break;
    case Statement::kKill:
      if (words.size() < 2) {
        ctx.Print("Bad KILL statement in control file\n");
        break;
      }
      // Kept whole: a name longer than a sender name can hold never matches.
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string name(words[i]);
        c.Kill.Add(name);
        ctx.Debug(Format("messages from '%s' will killed\n", name.c_str()));
      }
      break;
    case Statement::kRouteTo:
      DoRouteTo(ctx, words, lineNumber);
      break;
    case Statement::kSendTo:
      for (size_t i = 1; i < words.size(); ++i) {
        FtnAddress node;
        bool is2D;
        if (!ReadNodeWord(ctx, words[i], lineNumber, &node, &is2D)) continue;
        if (is2D)
          c.SendTo.Add(node.Node());
        else
          c.SendTo.AddFull(node);
        ctx.Debug("Forwarded files can be sent to " + AddressText(node) + "\n");
      }
      break;
  }
}

// An upper-cased piece; `lineNumber` (from 1) is the line it is part of.
// `words` is room to split it in.
void DoPiece(RunContext& ctx, std::string_view piece, int lineNumber, Words* words) {
  if (piece[0] == ';') return;  // a comment: only the very first character counts
  SplitWords(piece, words);
  if (words->empty()) return;
  const Keyword* k = FindKeyword((*words)[0]);
  if (k == nullptr) {
    // A mistyped keyword (ROUTE for ROUTE-TO) would lose its routes without
    // a word; so would one in the tail of a long line, which is read as a
    // statement of its own.
    ctx.Print(Format("Unknown statement '%s' in control file, line %d\n",
                     std::string((*words)[0]).c_str(), lineNumber));
    return;
  }
  DoStatement(ctx, *k, *words, lineNumber);
}

}  // namespace

bool ReadControlFile(RunContext& ctx) {
  const std::string& path = ctx.run.ControlFilePath;
  std::string text;
  if (int err = host::ReadTextFile(ctx.env, path, &text); err != 0) {
    ctx.Print(Format("Hopcarry ERROR: Unable to read Control file '%s': %s\n", path.c_str(),
                     std::strerror(err)));
    return false;
  }
  ReadControlText(ctx, std::move(text));
  return true;
}

void ReadControlText(RunContext& ctx, std::string text) {
  // Room for about as many routes as a hub's file holds (a route's word and
  // its blank take about eight characters), at most a million.
  ctx.config.Routes.Reserve(std::min<size_t>(text.size() / 8, size_t(1) << 20));
  // Statements are read without regard to case: the whole text at once
  // (pieces never change what is upper-cased).
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  // A piece runs up to and including the next newline, but never more than
  // kPieceLimit characters.
  size_t pos = 0;
  int lineNumber = 1;
  Words words;
  while (pos < text.size()) {
    size_t limit = std::min(kPieceLimit, text.size() - pos);
    const void* lf = std::memchr(text.data() + pos, '\n', limit);
    size_t end = lf ? size_t(static_cast<const char*>(lf) - text.data()) + 1 : pos + limit;
    DoPiece(ctx, std::string_view(text).substr(pos, end - pos), lineNumber, &words);
    if (lf != nullptr) ++lineNumber;
    pos = end;
  }
}

}  // namespace hc

namespace hc {

bool Config::IsOwn(const FtnAddress& a) const {
  if (SameSystem(a, OwnAddress)) return true;
  for (const FtnAddress& aka : Akas)
    if (SameSystem(a, aka)) return true;
  return false;
}

bool Config::ReceivesFor(const FtnAddress& a) const {
  if (a.point == 0 || Routes.NamesExactly(a) || SendTo.NamesExactly(a)) return false;
  FtnAddress boss = a;
  boss.point = 0;
  return IsOwn(boss);
}

FtnAddress Config::OwnIn(int16_t zone) const {
  if (zone != 0)
    for (const FtnAddress& aka : Akas)
      if (aka.zone == zone) return aka;
  return OwnAddress;
}

}  // namespace hc
