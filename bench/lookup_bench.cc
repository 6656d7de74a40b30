// The case-insensitive lookup on a large netmail area: a directory of N
// small files named in lower case is listed once, then every file is
// opened and read by the capital name the listing gave. The time per file
// for N and for N/10 should be about the same; a directory scan per open
// would make it grow with N.
//
//   lookup_bench [N]     (default 100000)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/env.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool MakeFiles(host::Env& env, const std::string& dir, long n) {
  char name[32];
  for (long i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "%08lx.msg", i);  // lower-case hex digits
    std::unique_ptr<host::WritableFile> file;
    if (env.OpenForWriting(dir + name, true, &file) != 0 || file->Append(name) != 0 ||
        file->Close() != 0) {
      fprintf(stderr, "cannot create %s%s\n", dir.c_str(), name);
      return false;
    }
  }
  return true;
}

// Returns false when something did not work as it should.
bool Run(long n) {
  char tmpl[] = "/tmp/lookup_bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    perror("mkdtemp");
    return false;
  }
  const std::string dir = std::string(tmpl) + "\\";
  bool ok = MakeFiles(*host::NewPosixEnv(), dir, n);

  // A fresh Env, as a run of the forwarder starts with.
  auto env = host::NewPosixEnv();
  std::vector<host::ListedFile> files;
  auto start = Clock::now();
  if (ok && (env->ListDirectory(dir, "*.MSG", &files) != 0 ||
             files.size() != static_cast<size_t>(n))) {
    fprintf(stderr, "listing gave %zu files, not %ld\n", files.size(), n);
    ok = false;
  }
  double listed = Since(start);

  start = Clock::now();
  std::string data;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    if (host::ReadWholeFile(*env, dir + files[i].name, &data) != 0 || data.size() != 12) {
      fprintf(stderr, "cannot read %s\n", files[i].name.c_str());
      ok = false;
    }
  }
  double opened = Since(start);
  if (ok) {
    printf("N=%-8ld list %8.3f ms   open+read %7.3f us/file\n", n, listed * 1e3,
           n > 0 ? opened * 1e6 / n : 0.0);
  }

  for (const host::ListedFile& f : files)
    host::IgnoreError(env->Delete(dir + f.name));  // a scratch directory: best effort
  rmdir(tmpl);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 100000;
  if (n < 1) n = 1;
  bool ok = Run(n / 10 > 0 ? n / 10 : 1);
  ok = Run(n) && ok;
  return ok ? 0 : 1;
}
