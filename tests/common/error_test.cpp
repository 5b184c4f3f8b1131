#include "common/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(Error, DefaultIsUnset)
{
  const Error error;
  EXPECT_FALSE(error.IsValid());
  EXPECT_EQ(error.GetType(), Error::Type::None);
  EXPECT_EQ(error.GetDescription(), "");
}

TEST(Error, CodeSettersProduceTheirTexts)
{
  struct Case
  {
    void (*set)(Error&);
    Error::Type type;
    std::string text;
  };
  const Case cases[] = {
    {[](Error& e) { e.SetErrno("fwrite() failed: ", ENOENT); }, Error::Type::Errno,
     std::string("fwrite() failed: errno 2: ") + std::strerror(ENOENT)},
    {[](Error& e) { e.SetErrno("", EACCES); }, Error::Type::Errno, std::string("errno 13: ") + std::strerror(EACCES)},
    {[](Error& e) { e.SetSocket("connect() failed: ", ECONNREFUSED); }, Error::Type::Socket,
     std::string("connect() failed: errno 111: ") + std::strerror(ECONNREFUSED)},
    {[](Error& e) { e.SetWin32("DeleteFileW() failed: ", 0xFFFFFFFFu); }, Error::Type::Win32,
     "DeleteFileW() failed: Win32 Error 4294967295: <Could not resolve system error ID>"},
    {[](Error& e) { e.SetHResult("", static_cast<s32>(0x80004005u)); }, Error::Type::HResult,
     "HRESULT 80004005: <Could not resolve system error ID>"},
    {[](Error& e) { e.SetHResult("D3D: ", 0x1A); }, Error::Type::HResult,
     "D3D: HRESULT 0000001A: <Could not resolve system error ID>"},
    {[](Error& e) { e.SetString("moved text"); }, Error::Type::User, "moved text"},
    {[](Error& e) { e.SetStringView("viewed text"); }, Error::Type::User, "viewed text"},
  };
  for (const Case& c : cases)
  {
    Error error;
    c.set(error);
    EXPECT_EQ(error.GetType(), c.type) << c.text;
    EXPECT_EQ(error.GetDescription(), c.text);
    EXPECT_TRUE(error.IsValid());
  }
}

TEST(Error, LaterSetterReplacesKindAndText)
{
  Error error;
  error.SetErrno("open() failed: ", ENOENT);
  error.SetStringView("second");
  EXPECT_EQ(error.GetType(), Error::Type::User);
  EXPECT_EQ(error.GetDescription(), "second");
}

TEST(Error, StaticFormsIgnoreNullAndForwardOtherwise)
{
  Error::SetErrno(nullptr, "x: ", EINVAL);
  Error::SetSocket(nullptr, "x: ", EINVAL);
  Error::SetWin32(nullptr, "x: ", 2);
  Error::SetHResult(nullptr, "x: ", 1);
  Error::SetStringView(nullptr, "x");
  Error::AddPrefix(nullptr, "x");
  Error::AddPrefixFmt(nullptr, "{}", 1);
  Error::SetStringFmt(nullptr, "{}", 1);
  std::string consumed = "a string long enough to live on the heap, not in small-string storage";
  Error::SetStringIfPresent(nullptr, std::move(consumed));

  Error error;
  Error::SetStringFmt(&error, "Failed to read {} bytes from '{}'", 16u, std::string("bios.bin"));
  EXPECT_EQ(error.GetDescription(), "Failed to read 16 bytes from 'bios.bin'");
  Error::SetStringIfPresent(&error, "present");
  EXPECT_EQ(error.GetDescription(), "present");
  Error::SetWin32(&error, "", 2);
  EXPECT_EQ(error.GetType(), Error::Type::Win32);
}

TEST(Error, PrefixesKeepTheKind)
{
  Error error;
  error.SetErrno("fread() failed: ", EIO);
  const std::string original = error.GetDescription();
  Error::AddPrefix(&error, "a: ");
  Error::AddPrefixFmt(&error, "Loading {} failed: ", "state.sav");
  EXPECT_EQ(error.GetType(), Error::Type::Errno);
  EXPECT_EQ(error.GetDescription(), "Loading state.sav failed: a: " + original);

  Error unset;
  unset.AddPrefix("only: ");
  EXPECT_EQ(unset.GetType(), Error::Type::None);
  EXPECT_EQ(unset.GetDescription(), "only: ");
}
