#include "common/error.h"
#include "common/file_system.h"
#include "common/timer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileSystem::FindFlags;

void WriteText(const std::string& path, std::string_view text)
{
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), text, nullptr)) << path;
}

std::string ReadText(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("<missing>");
}

// Names in the folder other than the given ones: left-over temporary files.
std::vector<std::string> ListNames(const std::string& folder)
{
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(folder.c_str(), "*",
                        FindFlags::Files | FindFlags::Folders | FindFlags::HiddenFiles | FindFlags::RelativePaths |
                          FindFlags::Sorted,
                        &results);
  std::vector<std::string> names;
  for (const FileSystem::FindResult& r : results)
    names.push_back(r.file_name);
  return names;
}

// Runs `body` in a child process and returns its exit status (or 128 + signal).
template<typename F>
int RunInChild(F body)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(FileSystem, ExistenceStatAndDeletion)
{
  TestSupport::TempDir folder;
  const std::string file = folder.File("file.bin");
  const std::string dir = folder.File("dir");
  WriteText(file, "12345");
  ASSERT_TRUE(FileSystem::CreateDirectory(dir.c_str(), false, nullptr));

  EXPECT_TRUE(FileSystem::FileExists(file.c_str()));
  EXPECT_FALSE(FileSystem::DirectoryExists(file.c_str()));
  EXPECT_TRUE(FileSystem::DirectoryExists(dir.c_str()));
  EXPECT_FALSE(FileSystem::FileExists(dir.c_str()));
  EXPECT_FALSE(FileSystem::FileExists(folder.File("missing").c_str()));
  EXPECT_FALSE(FileSystem::DirectoryExists(folder.File("missing").c_str()));

  FileSystem::StatData sd;
  ASSERT_TRUE(FileSystem::StatFile(file.c_str(), &sd));
  EXPECT_EQ(sd.size, 5);
  EXPECT_EQ(sd.attributes, 0u);
  EXPECT_NEAR(static_cast<double>(sd.modification_time), static_cast<double>(time(nullptr)), 60.0);
  ASSERT_TRUE(FileSystem::StatFile(dir.c_str(), &sd));
  EXPECT_EQ(sd.attributes, static_cast<u32>(FileSystem::FileAttribute::Directory));

  Error error;
  EXPECT_FALSE(FileSystem::DeleteFile(dir.c_str(), &error));
  EXPECT_EQ(error.GetDescription(), "File does not exist.");
  EXPECT_TRUE(FileSystem::DirectoryExists(dir.c_str()));
  EXPECT_TRUE(FileSystem::DeleteFile(file.c_str(), &error));
  EXPECT_FALSE(FileSystem::FileExists(file.c_str()));

  // The size of an open stream leaves its position alone.
  WriteText(file, "abcdef");
  FILE* fp = FileSystem::OpenCFile(file.c_str(), "rb", nullptr);
  ASSERT_NE(fp, nullptr);
  fseek(fp, 2, SEEK_SET);
  EXPECT_EQ(FileSystem::FSize64(fp, nullptr), 6);
  EXPECT_EQ(ftell(fp), 2);
  fclose(fp);
}

TEST(FileSystem, CreateDirectory)
{
  TestSupport::TempDir folder;
  Error error;
  EXPECT_TRUE(FileSystem::CreateDirectory(folder.Path().c_str(), false, &error));
  EXPECT_FALSE(FileSystem::CreateDirectory(folder.File("a/b").c_str(), false, &error));
  EXPECT_TRUE(FileSystem::CreateDirectory(folder.File("a/b/c/").c_str(), true, &error)) << error.GetDescription();
  EXPECT_TRUE(FileSystem::DirectoryExists(folder.File("a/b/c").c_str()));

  WriteText(folder.File("file"), "x");
  EXPECT_FALSE(FileSystem::CreateDirectory(folder.File("file").c_str(), true, &error));
  EXPECT_EQ(error.GetDescription().rfind("mkdir() failed: ", 0), 0u) << error.GetDescription();
  EXPECT_FALSE(FileSystem::CreateDirectory("", true, &error));
  EXPECT_EQ(error.GetDescription(), "Path is empty.");
}

TEST(FileSystem, WholeFileReadsAndWrites)
{
  TestSupport::TempDir folder;
  const std::string path = folder.File("data");
  const u8 bytes[] = {0, 1, 2, 0xFF};
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes, sizeof(bytes), nullptr));
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::vector<u8>(data->begin(), data->end()), std::vector<u8>(std::begin(bytes), std::end(bytes)));

  WriteText(path, "");
  const std::optional<std::string> empty = FileSystem::ReadFileToString(path.c_str(), nullptr);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  Error error;
  EXPECT_FALSE(FileSystem::ReadFileToString(folder.File("missing").c_str(), &error).has_value());
  EXPECT_EQ(error.GetType(), Error::Type::Errno);
  EXPECT_NE(error.GetDescription().find("No such file"), std::string::npos) << error.GetDescription();

  EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"data"});
}

TEST(FileSystem, WholeFileReadsOfAFolderFailCleanly)
{
  // A folder opens as a stream whose end is at the largest offset; reading it must not
  // try to allocate that.
  TestSupport::TempDir folder;
  const std::string path = folder.Path();

  Error binary_error;
  EXPECT_FALSE(FileSystem::ReadBinaryFile(path.c_str(), &binary_error).has_value());
  Error text_error;
  EXPECT_FALSE(FileSystem::ReadFileToString(path.c_str(), &text_error).has_value());
  for (const Error& error : {binary_error, text_error})
  {
    EXPECT_EQ(error.GetType(), Error::Type::Errno);
    EXPECT_EQ(error.GetDescription().rfind("fread() failed: errno 21:", 0), 0u) << error.GetDescription();
  }
}

TEST(FileSystem, AtomicFileReplacesTargetOnlyWhenCommitted)
{
  TestSupport::TempDir folder;
  const std::string target = folder.File("save.sav");
  WriteText(target, "old");

  {
    FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(target, "wb", nullptr);
    ASSERT_TRUE(fp);
    fputs("new, never committed", fp.get());
  }
  EXPECT_EQ(ReadText(target), "old");

  {
    FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(target, "wb", nullptr);
    ASSERT_TRUE(fp);
    fputs("discarded", fp.get());
    FileSystem::DiscardAtomicFile(fp);
  }
  EXPECT_EQ(ReadText(target), "old");

  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(target, "wb", nullptr);
  ASSERT_TRUE(fp);
  fputs("new", fp.get());
  Error error;
  ASSERT_TRUE(FileSystem::CommitAtomicFile(fp, &error)) << error.GetDescription();
  EXPECT_EQ(ReadText(target), "new");

  ASSERT_TRUE(FileSystem::WriteAtomicFile(target, nullptr, 0, &error));
  EXPECT_EQ(ReadText(target), "");

  // Flushed ahead of the commit, the file still replaces the target only then, with what was
  // written after the flush too.
  fp = FileSystem::CreateAtomicFile(target, "wb", nullptr);
  ASSERT_TRUE(fp);
  fputs("synced", fp.get());
  ASSERT_TRUE(FileSystem::SyncAtomicFile(fp, &error)) << error.GetDescription();
  EXPECT_EQ(ReadText(target), "");
  fputs(", then more", fp.get());
  ASSERT_TRUE(FileSystem::CommitAtomicFile(fp, &error)) << error.GetDescription();
  EXPECT_EQ(ReadText(target), "synced, then more");
  EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"save.sav"});
}

TEST(FileSystem, FailedAtomicWritesLeaveTargetAndNoTemporaryFile)
{
  TestSupport::TempDir folder;

  // The final rename fails: the target is a folder.
  const std::string dir_target = folder.File("dir");
  ASSERT_TRUE(FileSystem::CreateDirectory(dir_target.c_str(), false, nullptr));
  Error error;
  EXPECT_FALSE(FileSystem::WriteAtomicFile(dir_target, "x", 1, &error));
  EXPECT_EQ(error.GetDescription().rfind("rename() failed: ", 0), 0u) << error.GetDescription();
  EXPECT_TRUE(FileSystem::DirectoryExists(dir_target.c_str()));

  // The writes fail: the file size limit is lower than the data.
  const std::string target = folder.File("big.bin");
  WriteText(target, "old");
  const int status = RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<u8> data(1 << 20, 0xAB);
    Error child_error;
    const bool written = FileSystem::WriteBinaryFile(target.c_str(), data.data(), data.size(), &child_error);
    _exit((!written && child_error.GetType() == Error::Type::Errno) ? 0 : 1);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(target), "old");

  EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"dir", "big.bin"}));
}

// Replacing a file keeps what the user set up around it: a link to it stays a link, and
// its permissions stay as they were.
TEST(FileSystem, ReplacingAFileKeepsLinksAndPermissions)
{
  TestSupport::TempDir folder;
  const std::string real = folder.File("real.mcd");
  const std::string link = folder.File("card.mcd");
  WriteText(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.mcd", link.c_str()), 0);

  ASSERT_TRUE(FileSystem::WriteStringToFile(link.c_str(), "new", nullptr));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText(real), "new");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"card.mcd", "real.mcd"}));

  // A new file gets the usual permissions, not those of some earlier file.
  const std::string fresh = folder.File("fresh.bin");
  ASSERT_TRUE(FileSystem::WriteStringToFile(fresh.c_str(), "x", nullptr));
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST(FileSystem, AtomicFileKeepsTargetWhenWriterDies)
{
  TestSupport::TempDir folder;
  const std::string target = folder.File("settings.ini");
  WriteText(target, "old");

  const int status = RunInChild([&] {
    FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(target, "wb", nullptr);
    fputs("half of the new", fp.get());
    fflush(fp.get());
    raise(SIGKILL);
  });
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_EQ(ReadText(target), "old");

  // At most the temporary file is left: the target's name, a full stop and six characters.
  const std::vector<std::string> names = ListNames(folder.Path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].size(), std::string("settings.ini.").size() + 6);
  EXPECT_EQ(names[1].rfind("settings.ini.", 0), 0u);
}

TEST(FileSystem, ExclusiveOpenWaitsBoundedForOtherProcess)
{
  TestSupport::TempDir folder;
  const std::string path = folder.File("cache.bin");

  // Created when missing.
  FILE* fp = FileSystem::OpenExistingOrCreateCFile(path.c_str(), -1, nullptr);
  ASSERT_NE(fp, nullptr);
  fclose(fp);

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0)
  {
    FILE* held = FileSystem::OpenExistingOrCreateCFile(path.c_str(), -1, nullptr);
    char byte = held ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
    n = read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);

  struct Case
  {
    s32 timeout_ms;
    double min_ms;
    double max_ms;
  };
  for (const Case c : {Case{-1, 0, 1000}, Case{100, 100, 2000},
                       Case{0, FileSystem::EXCLUSIVE_OPEN_MAX_WAIT_MS, FileSystem::EXCLUSIVE_OPEN_MAX_WAIT_MS + 2000}})
  {
    SCOPED_TRACE(c.timeout_ms);
    Error error;
    const Timer timer;
    EXPECT_EQ(FileSystem::OpenExistingOrCreateCFile(path.c_str(), c.timeout_ms, &error), nullptr);
    const double elapsed = timer.GetTimeMilliseconds();
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
    EXPECT_NE(error.GetDescription().find("in use by another process"), std::string::npos) << error.GetDescription();
  }

  // Once the other process lets go, a waiting open gets the file.
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  fp = FileSystem::OpenExistingOrCreateCFile(path.c_str(), 2000, nullptr);
  EXPECT_NE(fp, nullptr);
  if (fp)
    fclose(fp);
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]})
    close(fd);
}

TEST(FileSystem, SharedOpensExcludeEachOther)
{
  TestSupport::TempDir folder;
  const std::string path = folder.File("file");
  WriteText(path, "data");

  FILE* reader = FileSystem::OpenSharedCFile(path.c_str(), "rb", FileSystem::FileShareMode::DenyWrite, nullptr);
  ASSERT_NE(reader, nullptr);
  FILE* second_reader = FileSystem::OpenSharedCFile(path.c_str(), "rb", FileSystem::FileShareMode::DenyWrite, nullptr);
  EXPECT_NE(second_reader, nullptr);

  Error error;
  EXPECT_EQ(FileSystem::OpenSharedCFile(path.c_str(), "wb", FileSystem::FileShareMode::DenyWrite, &error), nullptr);
  EXPECT_EQ(ReadText(path), "data"); // a refused writer truncates nothing
  EXPECT_EQ(FileSystem::OpenSharedCFile(path.c_str(), "rb", FileSystem::FileShareMode::DenyReadWrite, nullptr),
            nullptr);
  fclose(reader);
  if (second_reader)
    fclose(second_reader);

  FILE* exclusive = FileSystem::OpenSharedCFile(path.c_str(), "rb", FileSystem::FileShareMode::DenyReadWrite, nullptr);
  EXPECT_NE(exclusive, nullptr);
  if (exclusive)
    fclose(exclusive);
}

TEST(FileSystem, CopyAndRename)
{
  TestSupport::TempDir folder;
  const std::string a = folder.File("a"), b = folder.File("b"), c = folder.File("c");
  WriteText(a, "first");
  ASSERT_EQ(chmod(a.c_str(), 0640), 0);
  EXPECT_TRUE(FileSystem::CopyFilePath(a.c_str(), b.c_str(), false));
  EXPECT_EQ(ReadText(b), "first");
  struct stat st;
  ASSERT_EQ(stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteText(a, "second");
  EXPECT_FALSE(FileSystem::CopyFilePath(a.c_str(), b.c_str(), false));
  EXPECT_EQ(ReadText(b), "first");
  EXPECT_TRUE(FileSystem::CopyFilePath(a.c_str(), b.c_str(), true));
  EXPECT_EQ(ReadText(b), "second");

  Error error;
  EXPECT_TRUE(FileSystem::RenamePath(b.c_str(), a.c_str(), &error));
  EXPECT_FALSE(FileSystem::FileExists(b.c_str()));
  EXPECT_FALSE(FileSystem::RenamePath(c.c_str(), a.c_str(), &error));
  EXPECT_EQ(error.GetDescription().rfind("rename() failed: ", 0), 0u);
}

TEST(FileSystem, RecursiveDeleteRemovesLinksWithoutFollowing)
{
  TestSupport::TempDir folder;
  const std::string keep = folder.File("keep");
  const std::string doomed = folder.File("doomed");
  ASSERT_TRUE(FileSystem::CreateDirectory((keep + "/inner").c_str(), true, nullptr));
  WriteText(keep + "/inner/precious", "x");
  ASSERT_TRUE(FileSystem::CreateDirectory((doomed + "/a/.hidden").c_str(), true, nullptr));
  WriteText(doomed + "/a/.hidden/f", "x");
  WriteText(doomed + "/g", "x");
  ASSERT_EQ(symlink(keep.c_str(), (doomed + "/a/link").c_str()), 0);
  ASSERT_EQ(symlink(keep.c_str(), folder.File("top_link").c_str()), 0);

  EXPECT_TRUE(FileSystem::RecursiveDeleteDirectory(doomed.c_str()));
  EXPECT_FALSE(FileSystem::DirectoryExists(doomed.c_str()));
  EXPECT_TRUE(FileSystem::RecursiveDeleteDirectory(folder.File("top_link").c_str()));
  EXPECT_TRUE(FileSystem::FileExists((keep + "/inner/precious").c_str()));
}

TEST(FileSystem, FindFilesFlagsAndSorting)
{
  TestSupport::TempDir folder;
  const std::string root = folder.File("root");
  for (const char* dir : {"sub/deeper", ".hidden_dir", "Zdir"})
    ASSERT_TRUE(FileSystem::CreateDirectory((root + "/" + dir).c_str(), true, nullptr));
  for (const char* file : {"b.ini", "a.INI", "c.txt", ".hidden.ini", "sub/d.ini", "sub/deeper/e.ini",
                           ".hidden_dir/f.ini"})
    WriteText(root + "/" + file, "x");
  ASSERT_EQ(symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink("..", (root + "/sub/deeper/up").c_str()), 0);

  struct Case
  {
    const char* pattern;
    int flags;
    std::vector<std::string> expected;
  };
  constexpr int files = FindFlags::Files | FindFlags::RelativePaths | FindFlags::Sorted;
  const Case cases[] = {
    {"*.ini", files, {"a.INI", "b.ini"}},
    {"a.ini", files, {}}, // without wildcards the name must match exactly
    {"a.INI", files, {"a.INI"}},
    {"*.ini", files | FindFlags::HiddenFiles, {".hidden.ini", "a.INI", "b.ini"}},
    {"*.ini", files | FindFlags::Recursive, {"a.INI", "b.ini", "sub/d.ini", "sub/deeper/e.ini"}},
    {"*.ini", files | FindFlags::Recursive | FindFlags::HiddenFiles,
     {".hidden.ini", ".hidden_dir/f.ini", "a.INI", "b.ini", "sub/d.ini", "sub/deeper/e.ini"}},
    // Links to the root and to a folder being searched are listed but not entered.
    {"*", FindFlags::Folders | FindFlags::Files | FindFlags::Recursive | FindFlags::RelativePaths | FindFlags::Sorted,
     {"sub", "sub/deeper", "sub/deeper/up", "sub/loop", "Zdir", "a.INI", "b.ini", "c.txt", "sub/d.ini",
      "sub/deeper/e.ini"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.pattern << " flags " << c.flags);
    std::vector<FileSystem::FindResult> results;
    EXPECT_EQ(FileSystem::FindFiles(root.c_str(), c.pattern, c.flags, &results), !c.expected.empty());
    std::vector<std::string> names;
    for (const FileSystem::FindResult& r : results)
      names.push_back(r.file_name);
    EXPECT_EQ(names, c.expected);
  }

  // Full paths, links flagged, results kept and re-sorted together.
  std::vector<FileSystem::FindResult> results;
  ASSERT_TRUE(FileSystem::FindFiles((root + "/sub").c_str(), "loop", FindFlags::Folders, &results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].file_name, root + "/sub/loop");
  EXPECT_EQ(results[0].attributes, FileSystem::FileAttribute::Directory | FileSystem::FileAttribute::Link);
  ASSERT_TRUE(FileSystem::FindFiles(root.c_str(), "c.txt", FindFlags::Files | FindFlags::KeepResults |
                                                              FindFlags::Sorted, &results));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].file_name, root + "/c.txt");
  EXPECT_EQ(results[1].size, 1);

  // A missing folder adds nothing and clears the results unless told to keep them.
  EXPECT_FALSE(FileSystem::FindFiles(folder.File("missing").c_str(), "*", FindFlags::Files | FindFlags::KeepResults,
                                     &results));
  EXPECT_EQ(results.size(), 2u);
  EXPECT_FALSE(FileSystem::FindFiles(folder.File("missing").c_str(), "*", FindFlags::Files, &results));
  EXPECT_TRUE(results.empty());
}

TEST(FileSystem, ProgramAndWorkingDirectory)
{
  EXPECT_EQ(FileSystem::GetProgramPath().rfind("common_tests"), FileSystem::GetProgramPath().size() - 12);
  EXPECT_FALSE(FileSystem::GetWorkingDirectory().empty());
}
