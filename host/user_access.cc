/*
 * Finds out what a given user may read by having the kernel judge a real open. When the caller is
 * root, a forked child takes on that user's groups and ids, opens the file and hands the error
 * back as its exit status.
 */
#include "host/user_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace host {

bool RunsAsRoot() { return geteuid() == 0; }

int DirectoryOwner(const std::string& hostDir, uint32_t* mode, uint32_t* uid, uint32_t* gid) {
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  *mode = st.st_mode & 07777;
  *uid = st.st_uid;
  *gid = st.st_gid;
  return 0;
}

int ReadableBy(const std::string& hostPath, uint32_t uid, uint32_t gid) {
  auto tryOpen = [&] {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  };
  if (!RunsAsRoot() || uid == 0) return tryOpen();
  // The user's groups, looked up before the fork (no allocation after it).
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  if (const passwd* pw = getpwuid(uid); pw != nullptr) {
    // Too small a buffer makes the call fail and set count to the number needed, so the second try
    // has room.
    if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0) {
      groups.resize(size_t(count));
      if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0) count = 0;
    }
  } else {
    count = 0;
  }
  if (count == 0) {
    groups.assign(1, gid);
    count = 1;
  }
  pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    // setuid comes last: once root is given up, the other two would be refused.
    if (setgroups(size_t(count), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      _exit(EPERM);
    _exit(tryOpen());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
}

}  // namespace host
