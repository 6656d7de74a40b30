// floor: the plainest program that does what a forwarder run must at least
// do to a node, the measure its run is compared with.
//
//   floor [-n] PLAN [DIR...]
//
// It first reads every regular file of each DIR to its end (the read floor:
// what `cat` of every file costs), then carries out the plan that gen_node
// wrote, in its order:
//
//   R path size   write a new file of that size beside path, fsync, rename
//                 it over path
//   W path size   create path with that many bytes, fsync
//   C src dst     copy the bytes, fsync the copy
//   M src dst     rename
//   V src dst     rename, then create src again, empty
//   D path        delete
//
// With -n the copies are not flushed. Relative paths are taken from the
// current directory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

std::vector<char>& Buffer() {
  static std::vector<char> buf(1 << 20);
  return buf;
}

void ReadAll(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("can't open " + path);
  std::vector<char>& buf = Buffer();
  while (true) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) Die("can't read " + path);
    if (n == 0) break;
  }
  close(fd);
}

void ReadDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Die("can't list " + dir);
  while (dirent* e = readdir(d)) {
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ReadAll(path);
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

void WriteNew(const std::string& path, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Die("can't create " + path);
  WriteBytes(fd, size, path);
  if (fsync(fd) != 0) Die("can't sync " + path);
  close(fd);
}

void Replace(const std::string& path, size_t size) {
  std::string tmp = path + ".tmp";
  WriteNew(tmp, size);
  if (rename(tmp.c_str(), path.c_str()) != 0) Die("can't rename " + tmp);
}

void Copy(const std::string& src, const std::string& dst, bool sync) {
  int in = open(src.c_str(), O_RDONLY);
  if (in < 0) Die("can't open " + src);
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) Die("can't create " + dst);
  std::vector<char>& buf = Buffer();
  while (true) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) Die("can't read " + src);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w <= 0) Die("can't write " + dst);
      done += w;
    }
  }
  if (sync && fsync(out) != 0) Die("can't sync " + dst);
  close(in);
  close(out);
}

void Move(const std::string& src, const std::string& dst) {
  if (rename(src.c_str(), dst.c_str()) != 0) Die("can't rename " + src);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool syncCopies = true;
  if (arg < argc && std::strcmp(argv[arg], "-n") == 0) {
    syncCopies = false;
    ++arg;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: floor [-n] PLAN [DIR...]\n");
    return 2;
  }
  std::ifstream planFile(argv[arg]);
  if (!planFile) Die(std::string("can't open ") + argv[arg]);
  for (int i = arg + 1; i < argc; ++i) ReadDirectory(argv[i]);

  std::string line;
  while (std::getline(planFile, line)) {
    std::istringstream in(line);
    char op = 0;
    std::string a, b;
    in >> op >> a >> b;
    switch (op) {
      case 'R': Replace(a, std::stoul(b)); break;
      case 'W': WriteNew(a, std::stoul(b)); break;
      case 'C': Copy(a, b, syncCopies); break;
      case 'M': Move(a, b); break;
      case 'V':
        Move(a, b);
        close(open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        break;
      case 'D':
        if (unlink(a.c_str()) != 0) Die("can't delete " + a);
        break;
      default:
        errno = EINVAL;
        Die("bad plan line '" + line + "'");
    }
  }
  return 0;
}
