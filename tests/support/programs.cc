/*
 * Runs a program as a child process, gathers its standard output through a pipe and examines that
 * text. In RunProgram the child rewires its descriptors and environment before execv, while the
 * parent reads to end of file and then waits. StatusOfRun works from the text alone, so tests can
 * compare it with the status a run returned.
 */
#include "support/programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hctest {

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd, JournalStream journal) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // _exit leaves the stdio buffers copied from the parent unflushed.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    struct stat out;
    if (journal == JournalStream::kUnset) {
      unsetenv("JOURNAL_STREAM");
    } else if (fstat(1, &out) == 0) {
      // For kOther, one is added to the inode, so the value has the right form but does not match
      // standard output.
      unsigned long long ino = out.st_ino + (journal == JournalStream::kOther ? 1 : 0);
      std::string value = std::to_string(out.st_dev) + ":" + std::to_string(ino);
      setenv("JOURNAL_STREAM", value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this write end open, read would never report end of file.
  close(pipefd[1]);
  RunResult r;
  char buf[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal 9 gives 137, as in a shell.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string WithoutBanner(const std::string& output) {
  size_t pos = 0;
  // Each pass steps over one LF; output with fewer than three gives "".
  for (int i = 0; i < 3 && pos != std::string::npos; ++i) {
    pos = output.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos == std::string::npos ? std::string() : output.substr(pos);
}

int StatusOfRun(const std::string& output) {
  static const char* const kProblemStarts[] = {"Hopcarry ERR", "FixOldHC ERR", "Bad ",
                                               "Unknown statement ", "Can't Route to yourself"};
  size_t pos = 0;
  while (pos < output.size()) {
    for (const char* start : kProblemStarts)
      if (output.compare(pos, std::strlen(start), start) == 0) return 2;
    size_t lf = output.find('\n', pos);
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return 0;
}

}  // namespace hctest
