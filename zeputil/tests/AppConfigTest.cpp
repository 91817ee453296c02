/*
 * Tests the configuration stores: the registry-backed AppConfig, the number and toggle parsing
 * that ConfigBase gives every store, and FileTreeConfig, which keeps each entry as the first line
 * of a small file. AppConfigTest builds a user-level AppConfig on top of RegistryTestFolder's
 * SetUp and TearDown, and passes CheckExists before any test runs, because writes fail without
 * that check. The failure tests build their own store without the check. Every returned ErrorInfo
 * is read through ErrorText, where an empty text means no error. One test forks a second process
 * so that two stores write one section at the same time.
 */
#include "zeputil/AppConfig.h"

#include "RegistryTestFolder.h"

#include <gtest/gtest.h>

#include "testsupport/ZepText.h"

#include "testsupport/TempFolder.h"

#include <cerrno>
#include <cstring>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = platform::registry;

using testsupport::ErrorText;
using ZEP::String;

namespace {

// Opens with KEY_READ only, so checking for a key never creates it; true only when the open
// succeeds, and the handle is closed again.
bool KeyExists(char16_t const* path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, path, reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
        return false;
    reg::RegCloseKey(key);
    return true;
}

class AppConfigTest : public RegistryTestFolder {
protected:
    void SetUp() override
    {
        RegistryTestFolder::SetUp();
        // A last argument of false picks the HKEY_CURRENT_USER store; true gives the machine-wide
        // store, whose check fails in MachineWideStoreIsReadOnly.
        config = new ZEP::AppConfig(u"Quillora", u"Quillora", u"/unused", false);
        // Writes made before this check fail to open their key, as
        // WritingBeforeTheCheckFailsAndReadsGiveTheDefault shows.
        ASSERT_EQ(ErrorText(config->CheckExists(false)), "");
    }
    void TearDown() override
    {
        delete config;
        RegistryTestFolder::TearDown();
    }
    ZEP::AppConfig* config = nullptr;
};

// GetString of a missing entry stores its default and creates the section key; a later default is
// ignored.
TEST_F(AppConfigTest, FirstReadStoresTheDefaultAndLaterReadsKeepIt)
{
    EXPECT_FALSE(KeyExists(u"Software\\Quillora\\Quillora\\Application"));
    EXPECT_EQ(config->GetString(u"Application", u"e", u"x"), u"x");
    EXPECT_TRUE(KeyExists(u"Software\\Quillora\\Quillora\\Application"));
    EXPECT_EQ(config->GetReadOnlyString(u"Application", u"e"), u"x");
    EXPECT_EQ(config->GetString(u"Application", u"e", u"other"), u"x");

    // Stored as a string value with its NUL.
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Quillora\\Application",
                                reg::KEY_READ, &key),
              reg::ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    ASSERT_EQ(reg::RegQueryValueEx(key, u"e", &type, nullptr, &size), reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_SZ);
    // "x" and its NUL are two 16-bit characters, so 2 * 2 = 4 bytes.
    EXPECT_EQ(size, 4u);
    reg::RegCloseKey(key);
}

TEST_F(AppConfigTest, ReadOnlyReadOfAMissingSectionCreatesNothing)
{
    EXPECT_EQ(config->GetReadOnlyString(u"UserDetails", u"Name"), u"");
    EXPECT_FALSE(KeyExists(u"Software\\Quillora\\Quillora\\UserDetails"));
}

// 300 characters, the letters a to z repeated, read back through both read paths.
TEST_F(AppConfigTest, LongValuesRoundTrip)
{
    String text;
    for (int i = 0; i < 300; ++i)
        text << static_cast<char16_t>(u'a' + i % 26);
    ASSERT_EQ(ErrorText(config->WriteProfileStr(u"S", u"long", text)), "");
    EXPECT_EQ(config->GetReadOnlyString(u"S", u"long"), text);
    EXPECT_EQ(config->GetString(u"S", u"long", u"d"), text);
}

// The toggle comparison is case-sensitive ("job" is refused too), and a refused text is still
// stored into value; a missing entry takes the default "Job" with no error.
TEST_F(AppConfigTest, ToggleRefusesOtherTextsAndKeepsTheValueRead)
{
    ASSERT_EQ(ErrorText(config->WriteProfileStr(u"Application", u"LastViewed", u"Other")), "");
    String value;
    EXPECT_EQ(ErrorText(config->TestProfileToggle(u"Application", u"LastViewed", value, u"Production", u"Job",
                                                  u"Job")),
              "Error reading configuration. In section [Application] entry : LastViewed. Illegal option. "
              "Must be Production or Job");
    EXPECT_EQ(value, u"Other");
    EXPECT_EQ(config->GetReadOnlyString(u"Application", u"LastViewed"), u"Other");
    ASSERT_EQ(ErrorText(config->WriteProfileStr(u"Application", u"LastViewed", u"job")), "");
    EXPECT_NE(ErrorText(config->TestProfileToggle(u"Application", u"LastViewed", value, u"Production", u"Job",
                                                  u"Job")),
              "");
    EXPECT_EQ(
        ErrorText(config->TestProfileToggle(u"Application", u"Fresh", value, u"Production", u"Job", u"Job")),
        "");
    EXPECT_EQ(value, u"Job");
}

TEST_F(AppConfigTest, NumberReads)
{
    std::string const prefix = "Error reading configuration. In section [N] entry : e. ";
    struct Case {
        char16_t const* stored;
        std::string error; // after the prefix; empty for none
        long asLong;
        int asInt;
        unsigned asUnsigned;
        unsigned long asUnsignedLong;
        double asDouble;
    };
    // Traced: "-1" wraps to 4294967295 as unsigned. "3.5" is refused for the signed and unsigned
    // int reads, which leave their 7, while unsigned long reads 3. 99999999999 clamps to
    // 2147483647 for three kinds, but unsigned long keeps 99999999999 mod 2^32 = 1215752191.
    // "12abc" reads its leading 12 with no error.
    Case cases[] = {
        {u"42", "", 42, 42, 42u, 42ul, 42.0},
        {u"-1", "", -1, -1, 4294967295u, 4294967295ul, -1.0},
        {u"3.5", "Has illegal decimal point.", 7, 7, 7u, 3ul, 3.5},
        {u"99999999999", "", 2147483647, 2147483647, 2147483647u, 1215752191ul, 99999999999.0},
        {u"12abc", "", 12, 12, 12u, 12ul, 12.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ZEP::ToStdUTF8(c.stored));
        ASSERT_EQ(ErrorText(config->WriteProfileStr(u"N", u"e", c.stored)), "");
        // Starting at 7 shows whether a refused read left the variable untouched.
        long l = 7;
        int i = 7;
        unsigned u = 7;
        unsigned long ul = 7;
        double d = 0;
        std::string expected = c.error.empty() ? "" : prefix + c.error;
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"N", u"e", l, u"0")), expected);
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"N", u"e", i, u"0")), expected);
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"N", u"e", u, u"0")), expected);
        // The unsigned long and double reads report no error for any of these texts.
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"N", u"e", ul, u"0")), "");
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"N", u"e", d, u"0")), "");
        EXPECT_EQ(l, c.asLong);
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(u, c.asUnsigned);
        EXPECT_EQ(ul, c.asUnsignedLong);
        EXPECT_DOUBLE_EQ(d, c.asDouble);
    }
}

TEST_F(AppConfigTest, RangeReadsAcceptTheBoundsAndNameTheLimit)
{
    struct Case {
        char16_t const* stored;
        std::string error;
    };
    std::string const prefix = "Error reading configuration. In section [R] entry : e. ";
    Case ints[] = {{u"1", ""},
                   {u"10", ""},
                   {u"0", "Entry less than allowed minimum of 1"},
                   {u"11", "Entry greater than allowed maximum of 10"}};
    // The bounds are inclusive: 1 and 10 pass, and only 0 and 11 fail.
    for (auto const& c : ints) {
        ASSERT_EQ(ErrorText(config->WriteProfileStr(u"R", u"e", c.stored)), "");
        int value = -5;
        EXPECT_EQ(ErrorText(config->TestProfileNumber(u"R", u"e", value, 1, 10, u"5")),
                  c.error.empty() ? "" : prefix + c.error);
        // The stored text is parsed with String's own >>, because the read stores the value even
        // when it is out of range.
        String expected(c.stored);
        int stored = 0;
        expected >> stored;
        EXPECT_EQ(value, stored);
    }
    // The double bounds are written with the string's floating-point output (padded).
    ASSERT_EQ(ErrorText(config->WriteProfileStr(u"R", u"e", u"0.25")), "");
    double d = 0;
    EXPECT_EQ(ErrorText(config->TestProfileNumber(u"R", u"e", d, 0.5, 2.5, u"1")),
              prefix + "Entry less than allowed minimum of 0.5     ");
    EXPECT_EQ(ErrorText(config->TestProfileNumber(u"R", u"e", d, 0.25, 2.5, u"1")), "");
    EXPECT_EQ(ErrorText(config->TestProfileNumber(u"R", u"e", d, 0.0, 0.2, u"1")),
              prefix + "Entry greater than allowed maximum of 0.2     ");
}

TEST_F(AppConfigTest, TwoProcessesWritingOneSectionLoseNeither)
{
    ASSERT_EQ(ErrorText(config->WriteProfileStr(u"Application", u"start", u"1")), "");
    constexpr int kWrites = 30;
    // Each writer opens its own AppConfig and stops at the first error, so the exit status says
    // whether all 30 writes succeeded.
    auto writer = [](char16_t const* entry) {
        ZEP::AppConfig store(u"Quillora", u"Quillora", u"", false);
        ZEP::ErrorInfo* error = store.CheckExists(false);
        for (int i = 0; error == nullptr && i < kWrites; ++i) {
            String value;
            value << i;
            error = store.WriteProfileStr(u"Application", entry, value);
        }
        bool ok = error == nullptr;
        delete error;
        return ok;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(writer(u"FromChild") ? 0 : 1);
    EXPECT_TRUE(writer(u"FromParent"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    String last;
    last << (kWrites - 1);
    // Both final values (29) and the earlier "start" survive, so neither process's writes replaced
    // the other's section.
    EXPECT_EQ(config->GetReadOnlyString(u"Application", u"FromChild"), last);
    EXPECT_EQ(config->GetReadOnlyString(u"Application", u"FromParent"), last);
    EXPECT_EQ(config->GetReadOnlyString(u"Application", u"start"), u"1");
}

class AppConfigFailures : public RegistryTestFolder {};

TEST_F(AppConfigFailures, WritingBeforeTheCheckFailsAndReadsGiveTheDefault)
{
    ZEP::AppConfig config(u"Quillora", u"Quillora", u"", false);
    // Without CheckExists the open fails with code 6, and the message ends with strerror(EBADF).
    EXPECT_EQ(ErrorText(config.WriteProfileStr(u"Application", u"e", u"v")),
              "Couldn't open reg key: HKEY_CURRENT_USER\\Software\\Quillora\\Quillora\\Application:  "
              "Error code = 000000x6. " +
                  std::string(std::strerror(EBADF)));
    // A failed read gives GetString's default, while GetReadOnlyString gives an empty text.
    EXPECT_EQ(config.GetString(u"Application", u"e", u"d"), u"d");
    EXPECT_EQ(config.GetReadOnlyString(u"Application", u"e"), u"");
}

TEST_F(AppConfigFailures, MachineWideStoreIsReadOnly)
{
    ZEP::AppConfig config(u"Quillora", u"Quillora", u"", true);
    // Code 2 with strerror(ENOENT) appears here.
    EXPECT_EQ(ErrorText(config.CheckExists(true)),
              "Couldn't open HKEY_LOCAL_MACHINE\\Software\\Quillora:  Error code = 000000x2. " +
                  std::string(std::strerror(ENOENT)));
}

// A store whose read throws, as a derived store may.
class ThrowingStore : public ZEP::ConfigBase {
public:
    // Only the read is overridden; each TestProfile call catches the thrown error and returns it
    // as its result.
    String GetString(String, String, String) override { throw ZEP::MakeError(u"thrown"); }
};

TEST(ConfigBase, ErrorsThrownByTheReadAreReturned)
{
    ThrowingStore store;
    String s;
    int i = 0;
    double d = 0;
    unsigned long ul = 0;
    EXPECT_EQ(ErrorText(store.TestProfileString(u"a", u"b", s, u"")), "thrown");
    EXPECT_EQ(ErrorText(store.TestProfileToggle(u"a", u"b", s, u"x", u"y", u"x")), "thrown");
    EXPECT_EQ(ErrorText(store.TestProfileNumber(u"a", u"b", i, 0, 1, u"0")), "thrown");
    EXPECT_EQ(ErrorText(store.TestProfileNumber(u"a", u"b", d, u"0")), "thrown");
    EXPECT_EQ(ErrorText(store.TestProfileNumber(u"a", u"b", ul, u"0")), "thrown");
}

} // namespace

namespace {

class FileTreeConfigTest : public ::testing::Test {
protected:
    testsupport::TempFolder temp{"filetree_cfg"};
    std::string folder = temp.Root();
};

TEST_F(FileTreeConfigTest, EntriesAreFirstLinesOfSmallFiles)
{
    // The folder is given with a trailing slash, and entries live under
    // Configuration/<section>/<entry>.cfg.
    ZEP::FileTreeConfig store(ZEP::FromStdUTF8(folder + "/"));
    EXPECT_EQ(ErrorText(store.CheckExists(false)), "");
    EXPECT_EQ(store.GetString(u"Application", u"e", u"x\u00e9"), u"x\u00e9");
    // The default is written as UTF-8 (é is C3 A9) and ends with CRLF.
    EXPECT_EQ(testsupport::ReadFile(folder + "/Configuration/Application/e.cfg"), "x\xC3\xA9\r\n");
    EXPECT_EQ(store.GetString(u"Application", u"e", u"other"), u"x\u00e9");

    // Only the first line of a file counts as the entry's value.
    testsupport::WriteFile(folder + "/Configuration/Application/multi.cfg", "first\r\nsecond\r\n");
    EXPECT_EQ(store.GetStringNoDefault(u"Application", u"multi"), u"first");
    EXPECT_EQ(store.GetReadOnlyString(u"Application", u"multi"), u"first");

    // A read-only read of a missing section creates no folder, but GetStringNoDefault creates the
    // section folder.
    EXPECT_EQ(store.GetReadOnlyString(u"Missing", u"e"), u"");
    EXPECT_NE(::access((folder + "/Configuration/Missing").c_str(), F_OK), 0);
    EXPECT_EQ(store.GetStringNoDefault(u"Made", u"e"), u"");
    EXPECT_EQ(::access((folder + "/Configuration/Made").c_str(), F_OK), 0);

    // The toggle error text is the same as the registry store's.
    String value;
    EXPECT_EQ(
        ErrorText(store.TestProfileToggle(u"Application", u"e", value, u"a", u"b", u"a")),
        "Error reading configuration. In section [Application] entry : e. Illegal option. Must be a or b");
}

} // namespace
