// The host layer against the real file system: path texts, the lookup
// without regard to case and its index, listings, text files, renames, the
// crash-safe replacement, and the fault-injecting Env.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/env.h"
#include "host/fault_env.h"
#include "host/file_system_flush.h"
#include "host/name_table.h"
#include "host/path_lookup.h"
#include "host/wildcard.h"
#include "support/files.h"

namespace {

using host::Call;
using host::FaultEnv;
using host::ListedFile;
using host::ReplaceStep;
using hctest::TempDir;

std::vector<std::string> Names(const std::vector<ListedFile>& files) {
  std::vector<std::string> names;
  for (const ListedFile& f : files) names.push_back(f.name);
  return names;
}

// Names in a host directory, as on disk, sorted.
std::vector<std::string> OnDisk(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : hctest::Snapshot(dir)) names.push_back(path);
  return names;
}

std::string Read(host::Env& env, const std::string& path) {
  std::string data;
  int err = host::ReadWholeFile(env, path, &data);
  return err == 0 ? data : "<errno " + std::to_string(err) + ">";
}

// Runs the body with the current directory set to a fresh temporary one.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    old_ = cwd;
    free(cwd);
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
  }
  void TearDown() override { ASSERT_EQ(0, chdir(old_.c_str())); }

  TempDir dir_;
  std::string old_;
  std::unique_ptr<host::Env> env_ = host::NewPosixEnv();
};

// ---- Path texts ----

TEST(PathTextTest, SplitsAsTheTableSays) {
  struct Case {
    const char* text;
    bool absolute;
    std::vector<std::string> components;
  } cases[] = {
      {"C:\\FIDO\\MAIL\\17.MSG", true, {"FIDO", "MAIL", "17.MSG"}},
      {"c:/FIDO/MAIL/17.MSG", true, {"FIDO", "MAIL", "17.MSG"}},
      {"C:FOO.ZIP", false, {"FOO.ZIP"}},
      {"NETMAIL\\17.MSG", false, {"NETMAIL", "17.MSG"}},
      {"17.MSG", false, {"17.MSG"}},
      {"/srv/fido/netmail/", true, {"srv", "fido", "netmail"}},
      {"/SRV/FIDO/NETMAIL\\", true, {"SRV", "FIDO", "NETMAIL"}},
      {"NETMAIL\\\\17.MSG", false, {"NETMAIL", "17.MSG"}},
      {"\\\\A//B\\/C", true, {"A", "B", "C"}},
      {".\\A\\.\\B", false, {"A", "B"}},
      {"A\\..\\B", false, {"A", "..", "B"}},
      {"C:", false, {}},
      {"C:\\", true, {}},
      {"", false, {}},
      {"1:FOO", false, {"1:FOO"}},  // not a drive letter
  };
  for (const Case& c : cases) {
    host::PathText parsed;
    ASSERT_EQ(0, host::ParsePathText(c.text, &parsed)) << c.text;
    EXPECT_EQ(c.absolute, parsed.absolute) << c.text;
    EXPECT_EQ(c.components, parsed.components) << c.text;
  }
  host::PathText parsed;
  EXPECT_EQ(EINVAL, host::ParsePathText(std::string("A\0B", 3), &parsed));
}

TEST_F(InTempDir, RelativeAndDrivePathsStartAtTheCurrentDirectory) {
  hctest::WriteBytes(dir_ / "foo.zip", "zip");
  hctest::WriteBytes(dir_ / "netmail/17.msg", "msg");
  const std::string root = "C:" + dir_.path();  // drive, then a separator
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"C:FOO.ZIP", "zip"},
      {"foo.zip", "zip"},
      {"NETMAIL\\17.MSG", "msg"},
      {"netmail/17.msg", "msg"},
      {"NETMAIL\\\\\\17.MSG", "msg"},
      {".\\NETMAIL\\.\\17.MSG", "msg"},
      {"NETMAIL\\..\\FOO.ZIP", "zip"},
      {root + "\\NETMAIL\\17.MSG", "msg"},
      {dir_.path() + "/netmail/17.msg", "msg"},  // a host path is itself
      {"NOPE\\17.MSG", "<errno 2>"},
      {"", "<errno 2>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Read(*env_, c.text)) << c.text;

  std::vector<ListedFile> files;
  EXPECT_EQ(0, env_->ListDirectory("", "*", &files));
  EXPECT_EQ(std::vector<std::string>{"FOO.ZIP"}, Names(files));
  EXPECT_EQ(0, env_->ListDirectory("C:NETMAIL\\", "*", &files));
  EXPECT_EQ(std::vector<std::string>{"17.MSG"}, Names(files));
}

// ---- Lookup without regard to case ----

TEST(LookupTest, MixedCaseFindsTheFile) {
  TempDir dir;
  hctest::WriteBytes(dir / "srv/fido/netmail/17.msg", "seventeen");
  auto env = host::NewPosixEnv();
  for (const char* text : {"/SRV/FIDO/NETMAIL\\17.MSG", "/srv/fido/netmail/17.msg",
                           "\\Srv\\Fido\\NetMail\\17.Msg", "/SRV/FIDO/NETMAIL/\\17.MSG"}) {
    EXPECT_EQ("seventeen", Read(*env, dir.path() + text)) << text;
  }
  uint64_t size = 0;
  EXPECT_EQ(0, env->FileSize(dir.path() + "/SRV/FIDO/NETMAIL\\17.MSG", &size));
  EXPECT_EQ(9u, size);
}

TEST(LookupTest, ExactSpellingWinsElseFirstInByteOrder) {
  TempDir dir;
  for (const char* name : {"abc.txt", "Abc.txt", "ABC.TXT"}) hctest::WriteBytes(dir / name, name);
  auto env = host::NewPosixEnv();
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"abc.txt", "abc.txt"},
      {"Abc.txt", "Abc.txt"},
      {"ABC.TXT", "ABC.TXT"},
      {"aBC.txt", "ABC.TXT"},  // "ABC.TXT" < "Abc.txt" < "abc.txt"
      {"abc.TXT", "ABC.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Read(*env, dir.path() + "/" + c.text)) << c.text;
}

TEST(LookupTest, MissingComponentKeepsItsSpelling) {
  TempDir dir;
  hctest::MakeDirs(dir / "netmail");
  auto env = host::NewPosixEnv();
  EXPECT_EQ(0, host::CreateNewFile(*env, dir.path() + "\\NETMAIL\\New.Msg", "n"));
  EXPECT_EQ(std::vector<std::string>{"netmail/New.Msg"}, OnDisk(dir.path()));
  // A directory that is not there is not made.
  EXPECT_EQ(ENOENT, host::CreateNewFile(*env, dir.path() + "\\OUT\\X.MSG", "x"));
  EXPECT_FALSE(hctest::Exists(dir / "OUT"));
}

// A name that only a read of its directory can find (spelled otherwise than
// on disk) is unknown while the directory cannot be read: every call that
// looks it up fails with the read's error, never as if the name were not
// there, which a caller would act on. One spelled as on disk needs no read.
TEST(LookupTest, UnreadableDirectoryIsNoAbsence) {
  TempDir dir;
  hctest::WriteBytes(dir / "top/netmail/17.msg", "seventeen");
  const std::string texts[] = {
      dir.path() + "/top\\NETMAIL\\17.MSG",  // a directory, and then the name, to find
      dir.path() + "/top/netmail\\17.MSG",     // the name alone
      dir.path() + "/top/netmail\\NEW.MSG",    // a name that may or may not be there
  };
  for (const std::string& text : texts) {
    auto env = host::NewPosixEnv();
    uint64_t size = 0;
    host::FileStamp stamp;
    std::unique_ptr<host::ReadableFile> file;
    std::string hostPath;
    bool same = false;
    hctest::UnreadableDirectory top(dir / "top");
    hctest::UnreadableDirectory netmail(dir / "top/netmail");
    EXPECT_EQ(EACCES, env->FileSize(text, &size)) << text;
    EXPECT_EQ(EACCES, env->Stamp(text, &stamp)) << text;
    EXPECT_EQ(EACCES, env->OpenForReading(text, &file)) << text;
    EXPECT_EQ(EACCES, env->SameFile(text, text, &same)) << text;
    EXPECT_EQ(EACCES, env->HostPath(text, &hostPath)) << text;
    EXPECT_EQ(EACCES, env->Delete(text)) << text;
    EXPECT_EQ(EACCES, host::CreateNewFile(*env, text, "new")) << text;
    bool exists = false;
    EXPECT_EQ(EACCES, host::FileExists(*env, text, &exists)) << text;
  }
  auto env = host::NewPosixEnv();
  uint64_t size = 0;
  {
    hctest::UnreadableDirectory top(dir / "top");
    hctest::UnreadableDirectory netmail(dir / "top/netmail");
    EXPECT_EQ(0, env->FileSize(dir.path() + "/top/netmail/17.msg", &size));
  }
  EXPECT_EQ(9u, size);
  EXPECT_EQ(std::vector<std::string>{"top/netmail/17.msg"}, OnDisk(dir.path()));
}

// A path written for another program: absolute, every existing component
// as on disk, the rest as written, '/' between.
TEST_F(InTempDir, HostPathSpellsWhatExistsAsOnDisk) {
  hctest::WriteBytes(dir_ / "Fido/Files/Old.Zip", "z");
  const std::string d = dir_.path();
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"FIDO\\FILES\\0101ABCD.@HC", d + "/Fido/Files/0101ABCD.@HC"},
      {"fido/files/OLD.ZIP", d + "/Fido/Files/Old.Zip"},
      {"C:" + d + "\\FIDO\\FILES\\OLD.ZIP", d + "/Fido/Files/Old.Zip"},
      {"FIDO\\NEW\\X.ZIP", d + "/Fido/NEW/X.ZIP"},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_EQ(0, env_->HostPath(c.text, &got)) << c.text;
    EXPECT_EQ(c.want, got) << c.text;
  }
  std::string got;
  EXPECT_EQ(EINVAL, env_->HostPath(std::string("A\0B", 3), &got));
}

TEST_F(InTempDir, StampHoldsTheModificationTime) {
  hctest::WriteBytes(dir_ / "old.@hc", "x");
  struct timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (dir_ / "old.@hc").c_str(), times, 0));
  host::FileStamp stamp;
  EXPECT_EQ(0, env_->Stamp("OLD.@HC", &stamp));
  EXPECT_EQ(int64_t(1000000000) * 1000000000 + 5, stamp.modifiedNs);
  EXPECT_EQ(ENOENT, env_->Stamp("NONE.@HC", &stamp));
}

// ---- The index stays current ----

TEST(LookupIndexTest, FollowsTheLayersOwnChanges) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  hctest::WriteBytes(dir / "17.msg", "a");
  auto env = host::NewPosixEnv();
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env->ListDirectory(d, "*", &files));  // builds the index

  // A create, then a lookup by another spelling.
  ASSERT_EQ(0, host::CreateNewFile(*env, d + "New.Msg", "new"));
  EXPECT_EQ("new", Read(*env, d + "NEW.MSG"));
  EXPECT_EQ(EEXIST, host::CreateNewFile(*env, d + "new.msg", "again"));

  // A rename: the old name is gone, the new one found by any spelling.
  ASSERT_EQ(0, env->Rename(d + "NEW.MSG", d + "Moved.Msg"));
  EXPECT_FALSE(host::FileExists(*env, d + "NEW.MSG"));
  EXPECT_EQ("new", Read(*env, d + "MOVED.MSG"));

  // A delete, then a create under another spelling gets that spelling.
  ASSERT_EQ(0, env->Delete(d + "17.MSG"));
  EXPECT_FALSE(host::FileExists(*env, d + "17.MSG"));
  ASSERT_EQ(0, host::CreateNewFile(*env, d + "17.MSG", "b"));
  EXPECT_EQ("b", Read(*env, d + "17.msg"));

  // A link, and the temporary file of a replacement, which leaves no trace.
  ASSERT_EQ(0, env->Link(d + "17.MSG", d + "Second.Msg"));
  EXPECT_EQ("b", Read(*env, d + "SECOND.MSG"));
  ASSERT_EQ(0, host::ReplaceFileContent(*env, d + "second.msg", "c"));
  EXPECT_EQ("c", Read(*env, d + "SECOND.MSG"));

  EXPECT_EQ((std::vector<std::string>{"17.MSG", "Moved.Msg", "Second.Msg"}), OnDisk(dir.path()));
  ASSERT_EQ(0, env->ListDirectory(d, "*", &files));
  EXPECT_EQ((std::vector<std::string>{"17.MSG", "MOVED.MSG", "SECOND.MSG"}), Names(files));
}

TEST(LookupIndexTest, NoticesChangesMadeByOthers) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  hctest::WriteBytes(dir / "foo.txt", "foo");
  auto env = host::NewPosixEnv();
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env->ListDirectory(d, "*", &files));

  // Renamed behind the layer's back: the index misleads once, then is read anew.
  ASSERT_EQ(0, rename((dir / "foo.txt").c_str(), (dir / "FOO.txt").c_str()));
  EXPECT_EQ("foo", Read(*env, d + "Foo.Txt"));

  // Created behind its back: seen through the directory's modification time
  // (set here to a distinct value, since the clock may not have moved on).
  hctest::WriteBytes(dir / "bar.txt", "bar");
  struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, dir.path().c_str(), times, 0));
  EXPECT_EQ("bar", Read(*env, d + "BAR.TXT"));
}

// A directory's names put into the table together, as a read gives them:
// one listed twice (as a directory changed while it is read can list it)
// is kept once, in its first place; names that fold alike are marked so,
// both of them, and found by the look-up's rule; the rest stay unmarked
// and keep their types. Removing a name moves the last one to its place,
// and every name is found where it now is.
TEST(NameTableTest, NamesAppendedTogetherAreFoundByTheirFolding) {
  host::NameTable t;
  t.Reserve(64);  // far fewer than the names: the table grows as they come
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(std::to_string(i) + ".msg");
  names.insert(names.begin() + 10, "Same.txt");
  names.insert(names.begin() + 20, "sub");
  names.insert(names.begin() + 30, "7.msg");  // again
  names.insert(names.begin() + 40, "SAME.TXT");
  names.push_back("4999.msg");  // again, last
  for (const std::string& n : names) t.Add(n, n == "sub" ? DT_DIR : DT_REG);

  ASSERT_EQ(5003u, t.size());
  EXPECT_EQ("0.msg", t.Name(1));
  EXPECT_EQ("Same.txt", t.Name(11));
  EXPECT_EQ("sub", t.Name(21));
  EXPECT_EQ("28.msg", t.Name(31));  // where the second 7.msg was: the rest moved up
  EXPECT_EQ("SAME.TXT", t.Name(40));
  EXPECT_EQ("4999.msg", t.Name(5003));
  for (uint32_t place = 1; place <= t.size(); ++place) {
    const std::string& n = t.Name(place);
    const bool alike = n == "Same.txt" || n == "SAME.TXT";
    EXPECT_EQ(alike, t.FoldShared(place)) << n;
    EXPECT_EQ(n == "sub" ? DT_DIR : DT_REG, t.Type(place)) << n;
    EXPECT_EQ(place, t.Find(n)) << n;
  }
  EXPECT_TRUE(t.AnyFoldShared());
  EXPECT_EQ(t.Find("SAME.TXT"), t.Find("same.TXT"));  // the least in byte order
  EXPECT_EQ(t.Find("4321.MSG"), t.Find("4321.msg"));
  EXPECT_EQ(0u, t.Find("5000.msg"));

  t.Remove("0.msg");
  EXPECT_EQ("4999.msg", t.Name(1));
  t.Remove("4998.msg");
  EXPECT_EQ(0u, t.Find("0.msg"));
  EXPECT_EQ(0u, t.Find("4998.MSG"));
  const uint32_t added = t.Add("0.MSG", DT_REG);
  EXPECT_EQ(added, t.Find("0.msg"));
  EXPECT_FALSE(t.FoldShared(added));
  for (uint32_t place = 1; place <= t.size(); ++place)
    EXPECT_EQ(place, t.Find(t.Name(place))) << t.Name(place);
}

// A listed file opened straight from the listing reads what the path
// lookup of its name reads, in an index grown, shrunk and refilled by the
// layer's own changes, and after others' changes behind its back.
TEST(LookupIndexTest, ListedFilesOpenWhereTheirNamesLead) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  for (int i = 1; i <= 3000; ++i)
    hctest::WriteBytes(dir / (std::to_string(i) + ".msg"), std::to_string(i));
  for (const char* name : {"Same.txt", "same.txt", "SAME.TXT", "sAME.TXT"})
    hctest::WriteBytes(dir / name, name);
  for (int i = 0; i < 40; ++i) hctest::WriteBytes(dir / ("longname" + std::to_string(i)), "l");
  hctest::WriteBytes(dir / "solo.txt", "solo");
  hctest::WriteBytes(dir / "caf\xC3\xA9-Menu.txt", "menu");  // bytes past ASCII stay as they are
  auto env = host::NewPosixEnv();
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env->ListDirectoryNames(d, "*", &files));
  ASSERT_EQ(3046u, files.size());
  // In byte order of the capital names, alike ones by their spellings.
  auto before = [](const ListedFile& a, const ListedFile& b) {
    return a.name != b.name ? a.name < b.name : a.diskName < b.diskName;
  };
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), before));
  EXPECT_EQ(files[0].name, "1.MSG");
  EXPECT_EQ(files[3000].name, "CAF\xC3\xA9-MENU.TXT");
  EXPECT_EQ(files[3044].diskName, "same.txt");
  EXPECT_EQ(files[3045].diskName, "solo.txt");

  // The layer's own changes: every third message removed, every fifteenth
  // (removed already) made anew under another spelling.
  for (int i = 3; i <= 3000; i += 3) ASSERT_EQ(0, env->Delete(d + std::to_string(i) + ".MSG"));
  for (int i = 15; i <= 3000; i += 15)
    ASSERT_EQ(0, host::CreateNewFile(*env, d + std::to_string(i) + ".Msg", "new"));
  ASSERT_EQ(0, env->Delete(d + "SAME.TXT"));
  // Others' changes: one removed, one renamed to another spelling.
  ASSERT_EQ(0, unlink((dir / "7.msg").c_str()));
  ASSERT_EQ(0, rename((dir / "8.msg").c_str(), (dir / "8.MSG").c_str()));

  auto open = [&](const ListedFile& f) {
    std::unique_ptr<host::ReadableFile> file;
    int err = env->OpenListedForReading(d, f, &file);
    if (err != 0) return "<errno " + std::to_string(err) + ">";
    std::string data(64, '\0');
    size_t got = 0;
    if (file->Read(data.data(), data.size(), &got) != 0) return std::string("<read>");
    return data.substr(0, got);
  };
  for (const ListedFile& f : files) EXPECT_EQ(Read(*env, d + f.name), open(f)) << f.diskName;
  EXPECT_EQ("<errno " + std::to_string(ENOENT) + ">", open(ListedFile{"7.MSG", 0, "7.msg"}));
  EXPECT_EQ("8", open(ListedFile{"8.MSG", 0, "8.msg"}));
  EXPECT_EQ("Same.txt", open(ListedFile{"SAME.TXT", 0, "same.txt"}));  // the least that is left

  // A name alone in folding as it does, until another program adds one
  // that folds alike: both list alike and open the exact spelling, as
  // their path does.
  hctest::WriteBytes(dir / "SOLO.TXT", "capitals");
  ASSERT_EQ(0, env->ListDirectoryNames(d, "solo.*", &files));
  ASSERT_EQ(2u, files.size());
  for (const ListedFile& f : files) EXPECT_EQ("capitals", open(f)) << f.diskName;
}

// A directory read whole while it was quiet is listed again from its
// index; any change since, the layer's own or another program's, makes the
// listing read it again.
TEST(LookupIndexTest, QuietDirectoryListsFromItsIndexUntilItChanges) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  for (const char* name : {"1.msg", "2.MSG", ".x.1.tmp"}) hctest::WriteBytes(dir / name, name);
  hctest::MakeDirs(dir / "sub.msg");
  sleep(2);  // the directory's last change a second and more before it is read
  auto env = host::NewPosixEnv();
  auto list = [&](host::Env& e) {
    std::vector<ListedFile> files;
    EXPECT_EQ(0, e.ListDirectoryNames(d, "*.MSG", &files));
    std::vector<std::string> names;
    for (const ListedFile& f : files) names.push_back(f.diskName);
    return names;
  };
  EXPECT_FALSE(host::FileExists(*env, d + "NONE.MSG"));  // reads the directory whole
  using V = std::vector<std::string>;
  EXPECT_EQ(list(*env), (V{"1.msg", "2.MSG"}));
  std::vector<host::Env::Temporary> temps;
  ASSERT_EQ(0, env->ListTemporaryFiles(d, &temps));
  ASSERT_EQ(1u, temps.size());
  EXPECT_EQ(".x.1.tmp", temps[0].name);

  // Behind the layer's back.
  hctest::WriteBytes(dir / "3.msg", "3");
  ASSERT_EQ(0, unlink((dir / "1.msg").c_str()));
  EXPECT_EQ(list(*env), (V{"2.MSG", "3.msg"}));
  // The layer's own change.
  ASSERT_EQ(0, host::CreateNewFile(*env, d + "4.MSG", "4"));
  EXPECT_EQ(list(*env), (V{"2.MSG", "3.msg", "4.MSG"}));
  auto fresh = host::NewPosixEnv();
  EXPECT_EQ(list(*fresh), list(*env));
}

// A syncfs counts as a flush only where the kernel writes the whole file
// system back itself: on FUSE it returns 0 and flushes nothing, and network
// and stacked file systems promise no more. The data of a spool on any of
// those is made durable file by file.
TEST(FileSystemFlushTest, SyncfsFlushesOnlyLocalBlockFileSystems) {
  struct Case {
    const char* name;
    long fsType;
    bool flushes;
  };
  const Case kCases[] = {
      {"ext4", EXT4_SUPER_MAGIC, true},
      {"XFS", XFS_SUPER_MAGIC, true},
      {"Btrfs", BTRFS_SUPER_MAGIC, true},
      {"F2FS", F2FS_SUPER_MAGIC, true},
      {"tmpfs", TMPFS_MAGIC, true},
      {"FUSE (LazyFS, sshfs)", FUSE_SUPER_MAGIC, false},
      {"NFS", NFS_SUPER_MAGIC, false},
      {"SMB", static_cast<long>(CIFS_SUPER_MAGIC), false},
      {"SMB2", static_cast<long>(SMB2_SUPER_MAGIC), false},
      {"Ceph", CEPH_SUPER_MAGIC, false},
      {"9p", V9FS_MAGIC, false},
      {"overlayfs", OVERLAYFS_SUPER_MAGIC, false},
      {"unknown", 0x12345678, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.flushes, host::SyncfsFlushes(c.fsType)) << c.name;
}

// The host goes by the type of the file system that holds the path, and a
// syncfs where it is no flush is refused, never a success.
TEST(FileSystemFlushTest, HostTellsByTheFileSystemItIsOn) {
  TempDir dir;
  hctest::WriteBytes(dir / "F", "data");
  struct statfs fs;
  ASSERT_EQ(0, statfs(dir.path().c_str(), &fs));
  const bool expected = host::SyncfsFlushes(static_cast<long>(fs.f_type));
  auto env = host::NewPosixEnv();
  bool flushes = !expected;
  ASSERT_EQ(0, env->SyncFileSystemFlushes(dir / "F", &flushes));
  EXPECT_EQ(expected, flushes);
  EXPECT_EQ(expected ? 0 : ENOTSUP, env->SyncFileSystemOf(dir / "F"));
  EXPECT_NE(0, env->SyncFileSystemFlushes(dir / "no such dir/F", &flushes));
}

// When a directory's times tell every change made after its read.
TEST(LookupIndexTest, LaterChangesShowInTheTimesOfFineGrainedFileSystems) {
  const timespec last{1000, 500};  // the directory's last change
  const timespec sameTick{1000, 500}, nextTick{1000, 4000500}, secondLater{1001, 600};
  const timespec twoSeconds{1002, 0};
  struct Case {
    long fsType;
    timespec mtime, ctime, now;
    bool shows;
  };
  const Case cases[] = {
      // ext4, XFS, Btrfs, tmpfs: once the clock is past the last change.
      {EXT4_SUPER_MAGIC, last, last, nextTick, true},
      {XFS_SUPER_MAGIC, last, last, nextTick, true},
      {BTRFS_SUPER_MAGIC, last, last, secondLater, true},
      {TMPFS_MAGIC, last, last, nextTick, true},
      {EXT4_SUPER_MAGIC, last, last, sameTick, false},
      // The later of the two times is the last change.
      {EXT4_SUPER_MAGIC, timespec{999, 7}, last, nextTick, true},
      {EXT4_SUPER_MAGIC, last, nextTick, nextTick, false},
      // Whole seconds: ext4 without room for nanoseconds.
      {EXT4_SUPER_MAGIC, timespec{1000, 0}, timespec{1000, 0}, secondLater, false},
      // Others, FAT and NFS among them: two seconds still.
      {MSDOS_SUPER_MAGIC, last, last, secondLater, false},
      {NFS_SUPER_MAGIC, last, last, secondLater, false},
      {MSDOS_SUPER_MAGIC, timespec{1000, 0}, timespec{1000, 0}, twoSeconds, true},
      {NFS_SUPER_MAGIC, last, last, twoSeconds, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shows, host::LaterChangesShow(c.fsType, c.mtime, c.ctime, c.now))
        << std::hex << c.fsType << std::dec << " now " << c.now.tv_sec << "." << c.now.tv_nsec;
}

// A tosser has just written the area: on a file system whose times tell
// every later change, the read for a look-up serves the listing that
// follows (one index, one generation of places), and a change made after
// it, by the layer or behind its back, is listed.
TEST(LookupIndexTest, AreaChangedJustBeforeItsReadIsReadOnce) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  hctest::WriteBytes(dir / "1.msg", "1");
  hctest::WriteBytes(dir / "2.MSG", "2");
  struct stat st;
  ASSERT_EQ(0, stat(dir.path().c_str(), &st));
  struct statfs fs;
  ASSERT_EQ(0, statfs(dir.path().c_str(), &fs));
  // The coarse clock moves on within a tick of a few milliseconds.
  timespec now{};
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(0, clock_gettime(CLOCK_REALTIME_COARSE, &now));
    if (host::LaterChangesShow(static_cast<long>(fs.f_type), st.st_mtim, st.st_ctim, now)) break;
    usleep(1000);
  }
  if (!host::LaterChangesShow(static_cast<long>(fs.f_type), st.st_mtim, st.st_ctim, now))
    GTEST_SKIP() << "the test directory's file system keeps coarse times";
  auto env = host::NewPosixEnv();
  EXPECT_FALSE(host::FileExists(*env, d + "HOPCARRY.MOV"));  // reads the directory whole
  auto list = [&]() {
    std::vector<ListedFile> files;
    EXPECT_EQ(0, env->ListDirectoryNames(d, "*.MSG", &files));
    return files;
  };
  const std::vector<ListedFile> first = list(), second = list();
  ASSERT_EQ((std::vector<std::string>{"1.MSG", "2.MSG"}), Names(first));
  ASSERT_EQ(2u, second.size());
  EXPECT_NE(0u, first[0].generation);
  EXPECT_EQ(first[0].generation, second[0].generation);  // no second read

  // Behind the layer's back, at once.
  hctest::WriteBytes(dir / "3.msg", "3");
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}), Names(list()));
  ASSERT_EQ(0, unlink((dir / "1.msg").c_str()));
  EXPECT_EQ((std::vector<std::string>{"2.MSG", "3.MSG"}), Names(list()));
  ASSERT_EQ(0, host::CreateNewFile(*env, d + "4.MSG", "4"));
  EXPECT_EQ((std::vector<std::string>{"2.MSG", "3.MSG", "4.MSG"}), Names(list()));
}

// The sweep of stale temporaries takes them from the index the layer
// holds, changed behind its back or not: one gone since is no failure and
// is not reported removed, and none is left for good.
TEST(LookupIndexTest, SweepOfTemporariesGoesByTheIndex) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  hctest::WriteBytes(dir / ".a.999999999.tmp", "a");  // a crashed run's, its process gone
  auto env = host::NewPosixEnv();
  EXPECT_FALSE(host::FileExists(*env, d + "NONE.MSG"));  // reads the directory whole
  ASSERT_EQ(0, unlink((dir / ".a.999999999.tmp").c_str()));
  hctest::WriteBytes(dir / ".b.999999999.tmp", "b");
  std::vector<std::string> removed;
  EXPECT_EQ(0, host::RemoveStaleTemporaryFiles(*env, d, &removed));
  auto fresh = host::NewPosixEnv();
  EXPECT_EQ(0, host::RemoveStaleTemporaryFiles(*fresh, d, &removed));
  EXPECT_EQ(removed, std::vector<std::string>{d + ".b.999999999.tmp"});
  EXPECT_NE(0, access((dir / ".b.999999999.tmp").c_str(), F_OK));
}

TEST(LookupIndexTest, RenamedDirectoryIsNotFoundUnderItsOldName) {
  TempDir dir;
  hctest::WriteBytes(dir / "inbound/x.msg", "x");
  auto env = host::NewPosixEnv();
  const std::string d = dir.path() + "\\";
  EXPECT_EQ("x", Read(*env, d + "INBOUND\\X.MSG"));
  ASSERT_EQ(0, env->Rename(d + "INBOUND", d + "done"));
  EXPECT_EQ("<errno 2>", Read(*env, d + "INBOUND\\X.MSG"));
  EXPECT_EQ("x", Read(*env, d + "DONE\\X.MSG"));
  EXPECT_EQ(0, host::CreateNewFile(*env, d + "DONE\\Y.MSG", "y"));
  EXPECT_EQ("y", Read(*env, d + "done\\y.msg"));
}

// ---- Listing ----

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"17.msg", "2.MSG", "0001000f.flo", "0002000F.CLO", "00000001.@hc",
                             ".hidden.msg", "readme", "Same.txt", "same.txt", "a.msg.bak"}) {
      hctest::WriteBytes(dir_ / name, std::string(name).substr(0, 3));
    }
    hctest::MakeDirs(dir_ / "dir.msg");
    ASSERT_EQ(0, symlink("17.msg", (dir_ / "link.msg").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir_ / "dangling.msg").c_str()));
    ASSERT_EQ(0, symlink("dir.msg", (dir_ / "dirlink.msg").c_str()));
    ASSERT_EQ(0, mkfifo((dir_ / "fifo.msg").c_str(), 0600));
  }

  std::vector<std::string> List(const std::string& wildcard) {
    std::vector<ListedFile> files;
    EXPECT_EQ(0, env_->ListDirectory(dir_.path() + "\\", wildcard, &files)) << wildcard;
    return Names(files);
  }

  TempDir dir_;
  std::unique_ptr<host::Env> env_ = host::NewPosixEnv();
};

TEST_F(ListingTest, WildcardsKindsCapitalsAndOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* wildcard;
    V want;
  } cases[] = {
      {"*.?LO", V{"0001000F.FLO", "0002000F.CLO"}},
      {"*.?lo", V{"0001000F.FLO", "0002000F.CLO"}},
      {"*.msg", V{"17.MSG", "2.MSG", "LINK.MSG"}},
      {"*.@HC", V{"00000001.@HC"}},
      {"?.MSG", V{"2.MSG"}},
      {"*.MS", V{}},  // matched against the whole name
      {"SAME.TXT", V{"SAME.TXT", "SAME.TXT"}},
      {"*", V{"00000001.@HC", "0001000F.FLO", "0002000F.CLO", "17.MSG", "2.MSG", "A.MSG.BAK",
              "LINK.MSG", "README", "SAME.TXT", "SAME.TXT"}},
      {"*.*", V{"00000001.@HC", "0001000F.FLO", "0002000F.CLO", "17.MSG", "2.MSG", "A.MSG.BAK",
                "LINK.MSG", "SAME.TXT", "SAME.TXT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, List(c.wildcard)) << c.wildcard;
}

// Directories are listed apart: a link to one counts, a file, a fifo, a
// dangling link and a hidden directory do not.
TEST_F(ListingTest, SubdirectoriesApartFromFiles) {
  hctest::MakeDirs(dir_ / "Outb.002");
  hctest::MakeDirs(dir_ / ".hidden.002");
  std::vector<ListedFile> dirs;
  ASSERT_EQ(0, env_->ListSubdirectories(dir_.path() + "\\", "*.msg", &dirs));
  EXPECT_EQ((std::vector<std::string>{"DIR.MSG", "DIRLINK.MSG"}), Names(dirs));
  ASSERT_EQ(0, env_->ListSubdirectories(dir_.path() + "/", "OUTB.*", &dirs));
  ASSERT_EQ(1u, dirs.size());
  EXPECT_EQ("Outb.002", dirs[0].diskName);
  EXPECT_EQ(ENOENT, env_->ListSubdirectories(dir_.path() + "/none/", "*", &dirs));
  EXPECT_TRUE(dirs.empty());
  // The fault layer passes it on, and can fail it.
  FaultEnv faults(env_.get());
  faults.FailEvery(Call::kListSubdirectories, EIO);
  EXPECT_EQ(EIO, faults.ListSubdirectories(dir_.path() + "/", "*", &dirs));
  EXPECT_TRUE(dirs.empty());
}

TEST_F(ListingTest, SizesAndLookupBack) {
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env_->ListDirectory(dir_.path() + "/", "*.MSG", &files));
  ASSERT_EQ(3u, files.size());
  for (const ListedFile& f : files) {
    EXPECT_EQ(3u, f.size) << f.name;
    // The listed capital name leads back to the file.
    EXPECT_EQ(3u, Read(*env_, dir_.path() + "\\" + f.name).size()) << f.name;
  }
}

TEST_F(ListingTest, NamesOnDiskTellAlikeNamesApart) {
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env_->ListDirectory(dir_.path() + "/", "SAME.TXT", &files));
  ASSERT_EQ(2u, files.size());
  EXPECT_EQ("Same.txt", files[0].diskName);
  EXPECT_EQ("same.txt", files[1].diskName);
  // Each spelling leads to its own file.
  for (const ListedFile& f : files)
    EXPECT_EQ(f.diskName.substr(0, 3), Read(*env_, dir_.path() + "\\" + f.diskName));
}

TEST_F(ListingTest, SizeBeyondFourGigabytes) {
  int fd = open((dir_ / "big.dat").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, (5LL << 30) + 7));  // sparse
  close(fd);
  std::vector<ListedFile> files;
  ASSERT_EQ(0, env_->ListDirectory(dir_.path(), "BIG.DAT", &files));
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ((5ULL << 30) + 7, files[0].size);
}

TEST(ListingErrorsTest, MissingDirectoryIsNotEmpty) {
  TempDir dir;
  hctest::WriteBytes(dir / "file", "x");
  hctest::MakeDirs(dir / "empty");
  auto env = host::NewPosixEnv();
  struct Case {
    std::string dir;
    int want;
  } cases[] = {
      {dir.path() + "\\EMPTY\\", 0},
      {dir.path() + "\\NOPE\\", ENOENT},
      {dir.path() + "\\FILE\\", ENOTDIR},
  };
  for (const Case& c : cases) {
    std::vector<ListedFile> files = {{"STALE", 1, "stale"}};
    EXPECT_EQ(c.want, env->ListDirectory(c.dir, "*", &files)) << c.dir;
    EXPECT_TRUE(files.empty()) << c.dir;
  }
}

// A listing that cannot examine an entry, or a directory that can be read
// but not searched, fails whole: no file is left out without a word. Run as
// the user nobody, for whom permissions count.
TEST(ListingErrorsTest, AnyFailureWhileListingFailsTheListing) {
  struct Case {
    const char* name;
    void (*lay)(const std::string& dir);
    int want;
  } cases[] = {
      {"an entry that cannot be examined (a link loop)", [](const std::string& d) {
         ASSERT_EQ(0, symlink("2.MSG", (d + "/2.MSG").c_str()));
       }, ELOOP},
      {"a link to nothing is no file", [](const std::string& d) {
         ASSERT_EQ(0, symlink("gone", (d + "/2.MSG").c_str()));
       }, 0},
      {"readable but not searchable", [](const std::string& d) {
         ASSERT_EQ(0, chmod(d.c_str(), 0644));
       }, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    ASSERT_EQ(0, chmod(top.path().c_str(), 0755));
    std::string d = top / "netmail";
    hctest::MakeDirs(d);
    hctest::WriteBytes(d + "/1.MSG", "x");
    ASSERT_EQ(0, chmod((d + "/1.MSG").c_str(), 0644));
    c.lay(d);
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (getuid() == 0 && setuid(65534) != 0) _exit(100);
      auto env = host::NewPosixEnv();
      std::vector<ListedFile> files, names;
      int err = env->ListDirectory(d, "*.MSG", &files);
      int err2 = env->ListDirectoryNames(d, "*.MSG", &names);
      bool shape = err == 0 ? files.size() == 1 && names.size() == 1 : files.empty() && names.empty();
      _exit(err != err2 ? 101 : !shape ? 102 : err);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.want, WEXITSTATUS(status));
  }
}

TEST(WildcardTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*", "", true},           {"*", "ANY.THING", true},    {"?", "", false},
      {"?", "A", true},          {"??", "A", false},          {"*.msg", "17.MSG", true},
      {"*.msg", "17.MSGX", false}, {"*.msg", ".msg", true},   {"*.?LO", "0001000F.HLO", true},
      {"*.?LO", "0001000F.LO", false}, {"A*B*C", "AxxBxxBxxC", true}, {"A*B*C", "AxxBxxCx", false},
      {"*@HC", "00000001.@hc", true}, {"17.MSG", "17.msg", true}, {"17.MSG", "17.MSG.", false},
      {"**?", "X", true},        {"*.*", "NODOT", false},     {"*.msg", "MSG", false},
      {"*.MSG", "a.msg.msg", true}, {"*.MSG", "a.msg.ms", false},
      {"*.Msg", "17.mSG", true},  {"*.M?G", "17.mxg", true},  {"*X", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, host::MatchWildcard(c.pattern, c.name)) << c.pattern << " " << c.name;
  }
}

// Every byte value, at every place of a word and past it: only 'a'..'z'
// change, and into 'A'..'Z'.
TEST(WildcardTest, UpperAsciiChangesOnlyLowerCaseLetters) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t shift = 0; shift < 9; ++shift) {
    const std::string text = std::string(shift, 'q') + all + std::string(shift, '{');
    std::string want = text;
    for (char& c : want)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(host::UpperAscii(text), want) << shift;
    std::string into = "left over from before, longer than the text is";
    host::AssignUpperAscii(std::string_view(text).substr(0, shift), &into);
    EXPECT_EQ(into, want.substr(0, shift));
  }
}

// ---- Text files ----

TEST(TextTest, DecodeTable) {
  struct Case {
    std::string raw;
    std::string want;
  } cases[] = {
      {"A\r\nB\r\n", "A\nB\n"},
      {"A\nB\n", "A\nB\n"},                  // Unix line ends read as lines too
      {"A\rB\r", "A\rB\r"},                  // a lone CR stays
      {"A\r\r\nB", "A\r\nB"},
      {"A\x1A" "B\r\n", "A"},                 // 0x1A ends the text
      {"\x1A", ""},
      {"A\x9A" "B", "A\x1A" "B"},             // a stored 0x9A ends nothing
      {"\xC1\xE2\r\n", "Ab\n"},              // top bits cleared
      {"A\x8D\nB", "A\r\nB"},                // a masked CR makes no pair
      {"A\r\x8A" "B", "A\r\nB"},              // nor a masked LF
      {"", ""},
      {std::string("A\0B", 3), std::string("A\0B", 3)},
      {"A\r\x1A\n", "A\r"},                // the end mark is no LF to pair with
      {"A\r", "A\r"},
      {std::string(100, '\xC1') + "\r\n" + std::string(50, '\xE2'),
       std::string(100, 'A') + "\n" + std::string(50, 'b')},  // long runs between CRs
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, host::DecodeText(c.raw)) << c.raw;
}

TEST(TextTest, EncodeTable) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"A\nB\n", "A\r\nB\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"A\r\nB", "A\r\r\nB"},
      {"no end", "no end"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, host::EncodeText(c.text)) << c.text;
}

TEST(TextTest, ReadingFiles) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>('A' + i % 26));
  hctest::WriteBytes(dir / "big", big);
  hctest::WriteBytes(dir / "ctl", "NODE 1/1\r\nMSGS C:\\MAIL\r\n\x1Ajunk");
  auto env = host::NewPosixEnv();
  std::string data;
  EXPECT_EQ(0, host::ReadWholeFile(*env, dir / "BIG", &data));
  EXPECT_EQ(big, data);
  EXPECT_EQ(0, host::ReadFilePrefix(*env, dir / "BIG", 70000, &data));
  EXPECT_EQ(big.substr(0, 70000), data);
  EXPECT_EQ(0, host::ReadFilePrefix(*env, dir / "CTL", 1000, &data));
  EXPECT_EQ(29u, data.size());
  EXPECT_EQ(0, host::ReadTextFile(*env, dir / "Ctl", &data));
  EXPECT_EQ("NODE 1/1\nMSGS C:\\MAIL\n", data);
  EXPECT_EQ(ENOENT, host::ReadTextFile(*env, dir / "none", &data));
}

// ---- Renames, links, deletes, sizes ----

TEST(RenameTest, NeverReplaces) {
  TempDir dir;
  const std::string d = dir.path() + "\\";
  hctest::WriteBytes(dir / "a.zip", "a");
  hctest::WriteBytes(dir / "b.zip", "b");
  auto env = host::NewPosixEnv();
  EXPECT_EQ(EEXIST, env->Rename(d + "A.ZIP", d + "b.zip"));
  EXPECT_EQ(EEXIST, env->Rename(d + "A.ZIP", d + "B.ZIP"));  // the same file by another spelling
  EXPECT_EQ(EEXIST, env->Link(d + "A.ZIP", d + "B.Zip"));
  EXPECT_EQ(ENOENT, env->Rename(d + "C.ZIP", d + "D.ZIP"));
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.zip"}), OnDisk(dir.path()));
  EXPECT_EQ("a", hctest::ReadBytes(dir / "a.zip"));
  EXPECT_EQ("b", hctest::ReadBytes(dir / "b.zip"));

  EXPECT_EQ(0, env->Rename(d + "A.ZIP", d + "00000001.@HC"));
  EXPECT_EQ((std::vector<std::string>{"00000001.@HC", "b.zip"}), OnDisk(dir.path()));
}

TEST(RenameTest, AcrossFileSystemsFailsWithExdev) {
  TempDir dir;
  hctest::WriteBytes(dir / "a.zip", "a");
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  env.FailEvery(Call::kRename, EXDEV, "D:\\");
  EXPECT_EQ(EXDEV, env.Rename(dir / "A.ZIP", "D:\\FILES\\A.ZIP"));
  EXPECT_EQ("a", hctest::ReadBytes(dir / "a.zip"));
  EXPECT_EQ(0, env.Rename(dir / "A.ZIP", dir / "B.ZIP"));  // another path: not hit
}

TEST(RenameTest, DeleteAndFileSize) {
  TempDir dir;
  hctest::WriteBytes(dir / "x.msg", "12345");
  hctest::MakeDirs(dir / "sub");
  auto env = host::NewPosixEnv();
  uint64_t size = 0;
  EXPECT_EQ(0, env->FileSize(dir / "X.MSG", &size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(EISDIR, env->FileSize(dir / "SUB", &size));
  EXPECT_TRUE(host::FileExists(*env, dir / "x.MSG"));
  EXPECT_EQ(0, env->Delete(dir / "X.MSG"));
  EXPECT_EQ(ENOENT, env->Delete(dir / "X.MSG"));
  EXPECT_EQ(ENOENT, env->FileSize(dir / "X.MSG", &size));
  EXPECT_FALSE(host::FileExists(*env, dir / "X.MSG"));
}

// ---- Writing ----

TEST(WriteTest, ExclusiveAndTruncating) {
  TempDir dir;
  hctest::WriteBytes(dir / "17.msg", "old content");
  auto env = host::NewPosixEnv();
  std::unique_ptr<host::WritableFile> file;
  EXPECT_EQ(EEXIST, env->OpenForWriting(dir / "17.MSG", true, &file));
  EXPECT_EQ(EEXIST, host::CreateNewFile(*env, dir / "17.MSG", "x"));
  EXPECT_EQ("old content", hctest::ReadBytes(dir / "17.msg"));

  ASSERT_EQ(0, env->OpenForWriting(dir / "17.MSG", false, &file));
  EXPECT_EQ(0, file->Append("new"));
  EXPECT_EQ(0, file->Sync());
  EXPECT_EQ(0, file->Close());
  EXPECT_EQ(EBADF, file->Append("more"));
  EXPECT_EQ((std::vector<std::string>{"17.msg"}), OnDisk(dir.path()));
  EXPECT_EQ("new", hctest::ReadBytes(dir / "17.msg"));
}

TEST(WriteTest, ReplacingKeepsTheSpellingOnDisk) {
  TempDir dir;
  hctest::WriteBytes(dir / "0001000f.flo", "old\r\n");
  auto env = host::NewPosixEnv();
  ReplaceStep step = ReplaceStep::kWrite;
  ASSERT_EQ(0, host::ReplaceFileContent(*env, dir.path() + "\\0001000F.FLO", "new\r\n", &step));
  EXPECT_EQ(ReplaceStep::kNone, step);
  EXPECT_EQ((std::vector<std::string>{"0001000f.flo"}), OnDisk(dir.path()));
  EXPECT_EQ("new\r\n", hctest::ReadBytes(dir / "0001000f.flo"));

  // A file that is not there yet is made, under the name as written.
  ASSERT_EQ(0, host::ReplaceFileContent(*env, dir.path() + "\\0002000F.FLO", "x", &step));
  EXPECT_EQ((std::vector<std::string>{"0001000f.flo", "0002000F.FLO"}), OnDisk(dir.path()));
}

// The replacement's calls, in order: create the temporary file, append,
// sync, close, rename over the old file, sync the directory.
TEST(WriteTest, ReplacementFailingAtEachStepLeavesTheOldFile) {
  const std::string old = "old bytes\x00\xff" "end";
  struct Case {
    uint64_t nth;
    Call kind;
    ReplaceStep step;
  } cases[] = {
      {1, Call::kStamp, ReplaceStep::kCreate},     {2, Call::kOpenWrite, ReplaceStep::kCreate},
      {3, Call::kTakeMode, ReplaceStep::kKeepOwner},   {4, Call::kAppend, ReplaceStep::kWrite},
      {5, Call::kSync, ReplaceStep::kWrite},       {6, Call::kClose, ReplaceStep::kWrite},
      {7, Call::kRenameReplacing, ReplaceStep::kWrite},
  };
  for (const Case& c : cases) {
    for (bool byKind : {false, true}) {
      TempDir dir;
      hctest::WriteBytes(dir / "17.msg", old);
      auto posix = host::NewPosixEnv();
      FaultEnv env(posix.get());
      if (byKind) {
        env.FailEvery(c.kind, ENOSPC);
      } else {
        env.FailNth(c.nth, ENOSPC);
      }
      ReplaceStep step = ReplaceStep::kNone;
      EXPECT_EQ(ENOSPC, host::ReplaceFileContent(env, dir.path() + "\\17.MSG", "new", &step))
          << c.nth;
      EXPECT_EQ(c.step, step) << c.nth;
      // Byte for byte, and no temporary file left.
      EXPECT_EQ((std::map<std::string, std::string>{{"17.msg", old}}), hctest::Snapshot(dir.path()))
          << c.nth << " " << byKind;
    }
  }
}

TEST(WriteTest, ReplacementLeavesTheDirectoryFlushToTheCaller) {
  TempDir dir;
  hctest::WriteBytes(dir / "17.msg", "old");
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  env.FailEvery(Call::kSyncDir, EIO);
  ReplaceStep step = ReplaceStep::kNone;
  EXPECT_EQ(0, host::ReplaceFileContent(env, dir / "17.MSG", "new", &step));
  EXPECT_EQ(ReplaceStep::kNone, step);
  // stamp, create, mode, append, sync, close, rename: the file flushed, the
  // directory not.
  EXPECT_EQ((std::map<std::string, std::string>{{"17.msg", "new"}}), hctest::Snapshot(dir.path()));
  EXPECT_EQ(7u, env.calls());
}

// A replaced message or FLO file keeps who may read and write it: a private
// message stays private, a FLO file shared with the mailer's group stays so.
TEST(WriteTest, ReplacementKeepsModeOwnerAndGroup) {
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;  // only as root: a file of another user and group
  } cases[] = {
      {"a private message", 0600, false},
      {"a flow file shared with a group", 0660, false},
      {"another user's file", 0640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && geteuid() != 0) continue;  // only root may give a file away
    TempDir dir;
    const std::string path = dir / "17.msg";
    hctest::WriteBytes(path, "old");
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
    if (c.otherOwner) {
      ASSERT_EQ(0, chown(path.c_str(), 1234, 5678));
    }
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    auto env = host::NewPosixEnv();
    for (bool staged : {false, true}) {
      if (staged) {
        std::string temp;
        ReplaceStep step;
        ASSERT_EQ(0, host::StageReplacement(*env, dir / "17.MSG", "new", &temp, &step));
        ASSERT_EQ(0, host::FinishReplacement(*env, temp, dir / "17.MSG"));
      } else {
        ASSERT_EQ(0, host::ReplaceFileContent(*env, dir / "17.MSG", "new"));
      }
      struct stat after;
      ASSERT_EQ(0, stat(path.c_str(), &after));
      EXPECT_EQ("new", hctest::ReadBytes(path));
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_EQ(before.st_uid, after.st_uid);
      EXPECT_EQ(before.st_gid, after.st_gid);
    }
  }
}

// A directory the layer makes takes the mode, owner and group of the one
// it is made in (a run as root leaves none that the node's user cannot
// write into), is found by its files' paths at once, and is never made
// over a name that is there in any case.
TEST(MakeDirectoryTest, TakesItsParentsModeOwnerAndGroup) {
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;  // only as root: a parent of another user and group
  } cases[] = {
      {"a private outbound", 0700, false},
      {"an outbound shared with a group", 02770, false},
      {"another user's outbound", 0750, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && geteuid() != 0) continue;  // only root may give a directory away
    TempDir dir;
    const std::string parent = dir / "outb";
    hctest::MakeDirs(parent);
    if (c.otherOwner) {
      ASSERT_EQ(0, chown(parent.c_str(), 1234, 5678));
    }
    ASSERT_EQ(0, chmod(parent.c_str(), c.mode));
    struct stat want;
    ASSERT_EQ(0, stat(parent.c_str(), &want));
    auto env = host::NewPosixEnv();
    // Looked at before it is there: the lookup's caches must follow.
    bool exists = true;
    ASSERT_EQ(0, host::FileExists(*env, dir / "OUTB\\HOPCARRY\\F", &exists));
    EXPECT_FALSE(exists);
    ASSERT_EQ(0, env->MakeDirectory(dir / "OUTB\\HOPCARRY\\"));
    struct stat made;
    ASSERT_EQ(0, stat((parent + "/HOPCARRY").c_str(), &made));
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(want.st_mode, made.st_mode);
    EXPECT_EQ(want.st_uid, made.st_uid);
    EXPECT_EQ(want.st_gid, made.st_gid);
    ASSERT_EQ(0, host::CreateNewFile(*env, dir / "OUTB\\HOPCARRY\\F", "f"));
    EXPECT_EQ("f", hctest::ReadBytes(parent + "/HOPCARRY/F"));
    EXPECT_EQ(EEXIST, env->MakeDirectory(dir / "outb/hopcarry"));
  }
  TempDir dir;
  hctest::WriteBytes(dir / "hopcarry", "a file");
  auto env = host::NewPosixEnv();
  EXPECT_EQ(EEXIST, env->MakeDirectory(dir / "HOPCARRY"));
  host::FileStamp stamp;
  EXPECT_EQ(0, env->Stamp(dir / "HOPCARRY", &stamp));
  hctest::MakeDirs(dir / "made");
  EXPECT_EQ(EISDIR, env->Stamp(dir / "MADE\\", &stamp));
}

TEST(WriteTest, StaleTemporaryFileIsTakenOver) {
  TempDir dir;
  hctest::WriteBytes(dir / "17.msg", "old");
  const std::string temp = ".17.MSG." + std::to_string(getpid()) + ".tmp";
  hctest::WriteBytes(dir / temp, "left over");
  auto env = host::NewPosixEnv();
  EXPECT_EQ(0, host::ReplaceFileContent(*env, dir / "17.MSG", "new"));
  EXPECT_EQ((std::map<std::string, std::string>{{"17.msg", "new"}}), hctest::Snapshot(dir.path()));
}

TEST(WriteTest, NewFileFailingAtEachStepLeavesNothing) {
  for (uint64_t nth = 1; nth <= 5; ++nth) {  // create, append, sync, close, rename
    TempDir dir;
    auto posix = host::NewPosixEnv();
    FaultEnv env(posix.get());
    env.FailNth(nth, EIO);
    EXPECT_EQ(EIO, host::CreateNewFile(env, dir / "18.MSG", "body")) << nth;
    EXPECT_TRUE(hctest::Snapshot(dir.path()).empty()) << nth;
  }
  TempDir dir;
  auto env = host::NewPosixEnv();
  EXPECT_EQ(0, host::CreateNewFile(*env, dir / "18.MSG", "body"));
  EXPECT_EQ((std::map<std::string, std::string>{{"18.MSG", "body"}}), hctest::Snapshot(dir.path()));
}

// ---- Lock, clock, output ----

TEST(LockTest, HeldUntilReleased) {
  TempDir dir;
  auto env = host::NewPosixEnv();
  std::unique_ptr<host::FileLock> lock;
  ASSERT_EQ(0, env->LockFile(dir / "NODE.LCK", true, &lock));
  auto othersTry = [&] {
    int fd = open((dir / "NODE.LCK").c_str(), O_RDWR);
    int r = flock(fd, LOCK_EX | LOCK_NB);
    close(fd);
    return r;
  };
  EXPECT_EQ(-1, othersTry());  // a second descriptor counts as another holder
  lock.reset();
  EXPECT_EQ(0, othersTry());
}

TEST(ClockTest, LocalTimeAndSeconds) {
  auto env = host::NewPosixEnv();
  int64_t before = time(nullptr);
  host::LocalTime now = env->Now();
  int64_t seconds = env->Seconds();
  EXPECT_GE(seconds, before);
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
}

TEST(PrintTest, ReachesStandardOutputUnchanged) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  int saved = dup(1);
  dup2(fds[1], 1);
  auto env = host::NewPosixEnv();
  env->Print("one\n");
  env->Print(std::string("t\0o\n", 4));
  env.reset();  // what is gathered is written when the Env goes
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  char buf[64];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(std::string("one\nt\0o\n", 8), std::string(buf, n > 0 ? n : 0));
}

// ---- The fault-injecting Env ----

TEST(FaultEnvTest, CountsEveryCallAndFileObjectCall) {
  TempDir dir;
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  const std::string a = dir / "A", b = dir / "B";
  std::vector<ListedFile> files;
  uint64_t size;
  std::unique_ptr<host::FileLock> lock;

  ASSERT_EQ(0, host::CreateNewFile(env, a, "abc"));  // open, append, sync, close, rename, sync dir
  EXPECT_EQ(6u, env.calls());
  std::string data;
  ASSERT_EQ(0, host::ReadWholeFile(env, a, &data));  // open, read, read (the end)
  EXPECT_EQ(9u, env.calls());
  EXPECT_EQ(0, env.ListDirectory(dir.path(), "*", &files));  // the listing, its one entry
  EXPECT_EQ(0, env.FileSize(a, &size));
  EXPECT_EQ(0, env.Link(a, b));
  EXPECT_EQ(0, env.Rename(b, dir / "C"));
  EXPECT_EQ(0, env.RenameReplacing(dir / "C", a));
  EXPECT_EQ(0, env.SyncDirectoryOf(a));
  EXPECT_EQ(0, env.LockFile(dir / "L", true, &lock));
  EXPECT_EQ(0, env.Delete(dir / "L"));
  EXPECT_EQ(18u, env.calls());

  // Not counted: printing and the clock.
  env.Print("x");
  env.Now();
  env.Seconds();
  EXPECT_EQ(18u, env.calls());
  env.ResetCount();
  EXPECT_EQ(0u, env.calls());
}

TEST(FaultEnvTest, FailNthIsOnceAndNeverReachesTheFile) {
  TempDir dir;
  hctest::WriteBytes(dir / "f", "abc");
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  std::unique_ptr<host::WritableFile> file;
  ASSERT_EQ(0, env.OpenForWriting(dir / "f", false, &file));
  env.FailNth(2, EIO);
  EXPECT_EQ(0, file->Append("1"));
  EXPECT_EQ(EIO, file->Append("2"));  // not written
  EXPECT_EQ(0, file->Append("3"));
  EXPECT_EQ(0, file->Close());
  EXPECT_EQ("13", hctest::ReadBytes(dir / "f"));

  env.FailNth(1, EACCES);
  std::string data;
  EXPECT_EQ(EACCES, host::ReadWholeFile(env, dir / "f", &data));
  EXPECT_EQ(0, host::ReadWholeFile(env, dir / "f", &data));

  env.FailNth(1, ENOENT);
  std::vector<ListedFile> files = {{"STALE", 1, "stale"}};
  EXPECT_EQ(ENOENT, env.ListDirectory(dir.path(), "*", &files));
  EXPECT_TRUE(files.empty());
}

TEST(FaultEnvTest, FailEveryMatchesKindAndEitherPath) {
  TempDir dir;
  hctest::WriteBytes(dir / "a.msg", "a");
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  env.FailEvery(Call::kRename, EACCES, "OUT");
  EXPECT_EQ(EACCES, env.Rename(dir / "a.msg", dir / "OUT.MSG"));  // the second path
  EXPECT_EQ(EACCES, env.Rename(dir / "OUT.MSG", dir / "b.msg"));  // the first path
  EXPECT_EQ(0, env.Link(dir / "a.msg", dir / "OUT.MSG"));         // another kind
  EXPECT_EQ(0, env.Rename(dir / "a.msg", dir / "b.msg"));
  env.FailEvery(Call::kDelete, EPERM);
  EXPECT_EQ(EPERM, env.Delete(dir / "b.msg"));
  EXPECT_EQ(EPERM, env.Delete(dir / "OUT.MSG"));
  env.ClearFaults();
  EXPECT_EQ(0, env.Delete(dir / "b.msg"));
  EXPECT_EQ((std::vector<std::string>{"OUT.MSG"}), OnDisk(dir.path()));
}

TEST(FaultEnvTest, ClockAndOutput) {
  auto posix = host::NewPosixEnv();
  FaultEnv env(posix.get());
  host::LocalTime t;
  t.year = 1987;
  t.month = 3;
  t.day = 5;
  t.hour = 9;
  t.minute = 5;
  t.second = 3;
  env.SetClock(t, 541933503);
  EXPECT_EQ(1987, env.Now().year);
  EXPECT_EQ(3, env.Now().second);
  EXPECT_EQ(541933503, env.Seconds());

  env.Print("line one\n");
  env.Print("line two\n");
  EXPECT_EQ("line one\nline two\n", env.output());
  env.ClearOutput();
  EXPECT_EQ("", env.output());
}

TEST(FaultEnvTest, CrashEndsTheProcessBeforeTheCall) {
  TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto posix = host::NewPosixEnv();
    FaultEnv env(posix.get());
    env.CrashAtNth(2, 42);  // the append
    host::IgnoreError(host::CreateNewFile(env, dir / "18.MSG", "body"));  // it ends the process
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(42, WEXITSTATUS(status));
  // Only the hidden temporary file was made; the name itself never held a
  // part of the file.
  auto files = hctest::Snapshot(dir.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ('.', files.begin()->first[0]);
  EXPECT_EQ("", files.begin()->second);
}

}  // namespace

// A power cut keeps what was synced and nothing else: of the data, of the
// names, or of both.
TEST(FaultEnvTest, PowerCutKeepsOnlyWhatWasSynced) {
  struct Case {
    const char* name;
    std::function<void(host::Env& env, const std::string& dir)> work;
    // The content of F after the cut that loses both, data alone, names
    // alone; nullptr: no F.
    const char* fileAfter[3];
    const char* file = "F";  // where F is, from the directory
  };
  auto write = [](host::Env& env, const std::string& path, bool sync) {
    std::unique_ptr<host::WritableFile> f;
    ASSERT_EQ(0, env.OpenForWriting(path, false, &f));
    ASSERT_EQ(0, f->Append("new"));
    if (sync) {
      ASSERT_EQ(0, f->Sync());
    }
    ASSERT_EQ(0, f->Close());
  };
  const Case kCases[] = {
      {"created, synced, directory synced", [](host::Env& env, const std::string& d) {
         ASSERT_EQ(0, host::CreateNewFile(env, d + "/F", "new"));
       }, {"new", "new", "new"}},
      {"created, synced, directory not synced", [&](host::Env& env, const std::string& d) {
         write(env, d + "/F", true);
       }, {nullptr, "new", nullptr}},
      {"created, directory synced, data not", [&](host::Env& env, const std::string& d) {
         write(env, d + "/F", false);
         ASSERT_EQ(0, env.SyncDirectoryOf(d + "/F"));
       }, {"", "", "new"}},
      {"old file replaced, directory not synced", [](host::Env& env, const std::string& d) {
         hctest::WriteBytes(d + "/F", "old");
         ASSERT_EQ(0, host::ReplaceFileContent(env, d + "/F", "new"));
       }, {"old", "new", "old"}},
      {"old file rewritten in place, not synced", [&](host::Env& env, const std::string& d) {
         hctest::WriteBytes(d + "/F", "old");
         write(env, d + "/F", false);
       }, {"old", "old", "new"}},
      {"old file deleted, directory not synced", [](host::Env& env, const std::string& d) {
         hctest::WriteBytes(d + "/F", "old");
         ASSERT_EQ(0, env.Delete(d + "/F"));
       }, {"old", nullptr, "old"}},
      {"old file renamed, directory synced", [](host::Env& env, const std::string& d) {
         hctest::WriteBytes(d + "/G", "old");
         ASSERT_EQ(0, env.Rename(d + "/G", d + "/F"));
         ASSERT_EQ(0, env.SyncDirectoryOf(d + "/F"));
       }, {"old", "old", "old"}},
      {"written unsynced, then everything synced", [&](host::Env& env, const std::string& d) {
         write(env, d + "/F", false);
         ASSERT_EQ(0, env.SyncFileSystemOf(d + "/F"));
       }, {"new", "new", "new"}},
      // A directory's own name is an entry of the directory that holds it.
      {"in a new directory, synced, its name not", [](host::Env& env, const std::string& d) {
         ASSERT_EQ(0, env.MakeDirectory(d + "/D"));
         ASSERT_EQ(0, host::CreateNewFile(env, d + "/D/F", "new"));
       }, {nullptr, "new", nullptr}, "D/F"},
      {"in a new directory, its name synced", [](host::Env& env, const std::string& d) {
         ASSERT_EQ(0, env.MakeDirectory(d + "/D"));
         ASSERT_EQ(0, env.SyncDirectoryOf(d + "/D"));
         ASSERT_EQ(0, host::CreateNewFile(env, d + "/D/F", "new"));
       }, {"new", "new", "new"}, "D/F"},
  };
  const host::PowerLoss kLosses[] = {host::PowerLoss::kAll, host::PowerLoss::kData,
                                     host::PowerLoss::kNames};
  for (const Case& c : kCases) {
    for (int l = 0; l < 3; ++l) {
      SCOPED_TRACE(std::string(c.name) + ", loss " + std::to_string(l));
      TempDir dir;
      // What stands before the model is armed is durable; G stays out of it.
      bool renamed = std::string(c.name).find("renamed") != std::string::npos;
      if (!renamed) hctest::WriteBytes(dir / "G", "g");
      fflush(stdout);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        auto posix = host::NewPosixEnv();
        FaultEnv env(posix.get());
        env.SkipRealSyncs();
        env.PowerCutAtNth(1000, kLosses[l]);
        c.work(env, dir.path());
        env.PowerCutAtNth(1, kLosses[l]);
        uint64_t size;
        (void)env.FileSize(dir / c.file, &size);  // the cut comes here
        _exit(1);
      }
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      EXPECT_EQ(99, WEXITSTATUS(status));
      if (c.fileAfter[l] == nullptr) {
        EXPECT_FALSE(hctest::Exists(dir / c.file));
      } else {
        EXPECT_EQ(c.fileAfter[l], hctest::ReadBytes(dir / c.file));
      }
      if (!renamed) {
        EXPECT_EQ("g", hctest::ReadBytes(dir / "G"));  // untouched, whatever befell F
      } else {
        EXPECT_FALSE(hctest::Exists(dir / "G"));
      }
      std::string hidden;  // temporaries go too, their names never synced
      for (const auto& [rel, bytes] : hctest::Snapshot(dir.path()))
        if (rel[0] == '.') hidden += rel + " ";
      if (kLosses[l] != host::PowerLoss::kData) {
        EXPECT_EQ("", hidden);
      }
    }
  }
}
