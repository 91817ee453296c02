/*
 * Tests the error log against a fresh temporary folder for each test. SetUp makes the folder with
 * mkdtemp and points the log at it; TearDown removes it with rm -rf. A null error must leave none
 * of 1.log to 3.log behind. A real error must appear in one of them as a stamp, a space, the UTF-8
 * text, CR LF and a NUL.
 */
#include "zeputil/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ErrorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/errlog_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder_));
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string folder_;
};

TEST_F(ErrorLog, NullPointerDoesNothing) {
  ZEP::ErrorInfo* error = nullptr;
  ZEP::LogAndResetError(error);
  EXPECT_EQ(error, nullptr);
  for (char const* n : {"/1.log", "/2.log", "/3.log"}) EXPECT_NE(::access((folder_ + n).c_str(), F_OK), 0);
}

TEST_F(ErrorLog, EntryIsStampedTextCrLfNul) {
  ZEP::ErrorInfo* error = ZEP::MakeError(u"Something \u00e9 failed");
  ZEP::LogAndResetError(error);
  EXPECT_EQ(error, nullptr);
  std::string found;
  for (char const* n : {"/1.log", "/2.log", "/3.log"})
    if (::access((folder_ + n).c_str(), F_OK) == 0) found = ReadBytes(folder_ + n);
  // The NUL is appended as a char because a NUL inside the literal would end the C string there.
  std::string tail = std::string(" Something \xC3\xA9 failed\r\n") + '\0';
  // A stamp such as 2026/04/30 23:59:59 is 19 bytes. The tail is 23 bytes: é takes two UTF-8 bytes
  // and there are CR, LF and the NUL. So the file must be 42 bytes.
  ASSERT_EQ(found.size(), 19 + tail.size());
  EXPECT_EQ(found.substr(19), tail);
  // The date and time are not fixed here, so only the separators are checked: offset 4 is the
  // slash after the year and offset 13 the colon after the hour.
  EXPECT_EQ(found[4], '/');
  EXPECT_EQ(found[13], ':');
}

}  // namespace
