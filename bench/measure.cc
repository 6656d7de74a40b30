// measure: runs a program and reports its wall time, peak resident memory
// and reads from disk, as the benchmark's one timer for the forwarder and
// its floors.
//
//   measure REPORT PROGRAM [ARG...]
//
// Writes "seconds peak_rss_kib exit_status disk_read_kib" as one line to
// REPORT (the status is 128 + the signal for a program that was killed)
// and exits with the program's status. The disk reads are the program's
// own (ru_inblock, 512-byte units): on a warm run they show pages that
// left the page cache before the program read them.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure REPORT PROGRAM [ARG...]\n");
    return 2;
  }
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("measure: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "measure: can't run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::perror("measure: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("measure: report");
    return 2;
  }
  std::fprintf(report, "%.6f %ld %d %ld\n", seconds, usage.ru_maxrss, code, usage.ru_inblock / 2);
  if (std::fclose(report) != 0) {
    std::perror("measure: report");
    return 2;
  }
  return code;
}
