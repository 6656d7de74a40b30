// floor: the plain system calls a forwarder run cannot do without, the
// measure its run is compared with.
//
//   floor [-o NET/NODE] PLAN MSGDIR [DIR...]
//
// First the scan: every regular file of MSGDIR is opened by name in the
// open directory, its 190-byte header read, and the rest of its text only
// where the scan must read it: a message whose name is a message number
// (another is left alone, its header read for the file it attaches), a
// file attach, not orphan, not a crashmail from the node's own address
// (-o; its file waits for the mailer), and not Sent and Local (made here,
// gone out). A Sent attach that is not Local is read: a tosser stores what
// it receives so, and only the text tells whether it is an attach in
// transit. Then the file is closed. The files of each further DIR (the
// outbound's FLO files) are read whole. A listing's entry type tells a
// regular file, so no entry is looked at with stat.
//
// Then the plan that gen_node wrote, in its order; each line is the least a
// crash-safe run must do for that step:
//
//   R path size   replace: a new file of that size beside path, fsync,
//                 rename over path
//   W path size   new file: the same under a temporary name, renamed to path
//   C src dst     copy: copy_file_range, fsync of the copy
//   L src dst     second name: link
//   S dir         flush of a directory (kept open from its first flush)
//   J path size   journal: that many bytes appended, fsync
//   D path        delete
//   E path        create empty
//
// Relative paths are taken from the current directory. The PLAN may be
// /dev/null for the scan alone.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_header.h"
#include "common/node_files.h"

namespace {

using hc::kHeaderSize;

// The node's own address, when -o gives it.
struct Own {
  bool known = false;
  int16_t net = 0, node = 0;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

std::vector<char>& Buffer() {
  static std::vector<char> buf(1 << 20);
  return buf;
}

void ReadToEnd(int fd, const std::string& name) {
  std::vector<char>& buf = Buffer();
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) Die("can't read " + name);
    if (n == 0) return;
  }
}

// Whether the scan must read the message's text (see the top of the file).
bool TextNeeded(const char* header, const Own& own) {
  const hc::MessageHeader h = hc::DecodeHeader(std::string_view(header, kHeaderSize));
  const uint16_t attr = h.attribute;
  if (!(attr & hc::AttrFileAttached) || (attr & hc::AttrOrphan)) return false;
  if ((attr & hc::AttrCrash) && own.known && h.origNet == own.net && h.origNode == own.node)
    return false;
  return !((attr & hc::AttrSent) && (attr & hc::AttrLocal));
}

// headersOnly: the message area; otherwise every file is read whole.
void ScanDirectory(const std::string& dir, bool headersOnly, const Own& own) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Die("can't list " + dir);
  int dfd = dirfd(d);
  char header[kHeaderSize];
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (e->d_type != DT_REG) {
      struct stat st;  // a file system whose listing does not tell
      if (e->d_type != DT_UNKNOWN || fstatat(dfd, e->d_name, &st, 0) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
    }
    int fd = openat(dfd, e->d_name, O_RDONLY);
    if (fd < 0) Die("can't open " + dir + "/" + e->d_name);
    if (!headersOnly) {
      ReadToEnd(fd, e->d_name);
    } else {
      ssize_t n = read(fd, header, sizeof header);
      if (n < 0) Die(std::string("can't read ") + e->d_name);
      if (size_t(n) == sizeof header && hc::IsPlainMessageName(e->d_name) &&
          TextNeeded(header, own))
        ReadToEnd(fd, e->d_name);
    }
    close(fd);
  }
  closedir(d);
}

void WriteBytes(int fd, size_t size, const std::string& path) {
  std::vector<char>& buf = Buffer();
  for (size_t done = 0; done < size;) {
    size_t chunk = size - done < buf.size() ? size - done : buf.size();
    ssize_t n = write(fd, buf.data(), chunk);
    if (n <= 0) Die("can't write " + path);
    done += size_t(n);
  }
}

// A durable file of `size` bytes under a temporary name beside `path`.
std::string WriteTemporary(const std::string& path, size_t size) {
  std::string tmp = path + ".t";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Die("can't create " + tmp);
  WriteBytes(fd, size, tmp);
  if (fsync(fd) != 0) Die("can't sync " + tmp);
  close(fd);
  return tmp;
}

void Rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) Die("can't rename " + from);
}

void Copy(const std::string& src, const std::string& dst) {
  int in = open(src.c_str(), O_RDONLY);
  if (in < 0) Die("can't open " + src);
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) Die("can't create " + dst);
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n < 0) Die("can't copy " + src);
    if (n == 0) break;
  }
  if (fsync(out) != 0) Die("can't sync " + dst);
  close(in);
  close(out);
}

// Directories stay open once flushed, as a run could keep them.
void SyncDirectory(std::map<std::string, int>& open, const std::string& dir) {
  int& fd = open[dir];
  if (fd == 0) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) Die("can't open " + dir);
  if (fsync(fd) != 0) Die("can't sync " + dir);
}

void AppendJournal(std::map<std::string, int>& open, const std::string& path, size_t size) {
  int& fd = open[path];
  if (fd == 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) Die("can't open " + path);
  WriteBytes(fd, size, path);
  if (fsync(fd) != 0) Die("can't sync " + path);
}

}  // namespace

int main(int argc, char** argv) {
  Own own;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    int net = 0, node = 0;
    char end = 0;
    if (std::sscanf(argv[2], "%d/%d%c", &net, &node, &end) != 2) {
      std::fprintf(stderr, "floor: -o takes NET/NODE\n");
      return 2;
    }
    own = Own{true, int16_t(net), int16_t(node)};
    first = 3;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: floor [-o NET/NODE] PLAN MSGDIR [DIR...]\n");
    return 2;
  }
  std::ifstream planFile(argv[first]);
  if (!planFile) Die(std::string("can't open ") + argv[first]);
  for (int i = first + 1; i < argc; ++i) ScanDirectory(argv[i], i == first + 1, own);

  std::map<std::string, int> dirs, journals;
  std::string line;
  while (std::getline(planFile, line)) {
    std::istringstream in(line);
    char op = 0;
    std::string a, b;
    in >> op >> a >> b;
    switch (op) {
      case 'R': Rename(WriteTemporary(a, std::stoul(b)), a); break;
      case 'W': Rename(WriteTemporary(a, std::stoul(b)), a); break;
      case 'C': Copy(a, b); break;
      case 'L':
        if (link(a.c_str(), b.c_str()) != 0) Die("can't link " + a);
        break;
      case 'S': SyncDirectory(dirs, a); break;
      case 'J': AppendJournal(journals, a, std::stoul(b)); break;
      case 'D':
        if (unlink(a.c_str()) != 0) Die("can't delete " + a);
        break;
      case 'E': {
        int fd = open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) Die("can't create " + a);
        close(fd);
        break;
      }
      default:
        errno = EINVAL;
        Die("bad plan line '" + line + "'");
    }
  }
  return 0;
}
