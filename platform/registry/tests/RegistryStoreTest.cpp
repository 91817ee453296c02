/*
 * Drives the registry calls end to end against a fresh temporary folder per test: the fixture
 * points the user and machine roots into it and restores the defaults afterwards, and Reload calls
 * SetUserRootFolder again so that the store drops its tree and reads the file anew. Tests write or
 * damage the files directly, then check what the calls return, what is left on disk and what
 * TakeSetAsideFiles reports. Work that could hang, that changes the user id or that must be seen
 * from another process runs in a forked child (InChild, or a plain fork), because processes agree
 * only through the files and the counter in the lock file.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include "platform/files/DurableWrite.h"
#include "testsupport/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::registry;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A store file of the present version around the given key and value lines.
std::string StoreText(std::string const& lines)
{
    // The version line and the end line frame every store this version writes; the damage cases
    // below show that a file without the end line counts as cut short.
    return "; Quillora settings store 2\n" + lines + "; end of settings store\n";
}

// Runs body in a child process that is killed after a minute; true when it returned true.
// For what could hang or kill the process that tries it.
bool InChild(std::function<bool()> const& body)
{
    // The child inherits the store's open lock descriptor; Store::OpenLock sees that the process
    // id differs and opens a lock of its own, so the child never shares the parent's flock.
    pid_t child = ::fork();
    if (child < 0)
        return false;
    // alarm(60) ends a hung child with SIGALRM, and _exit skips the destructors and exit handlers,
    // so the child neither removes the parent's temporary folder nor runs test teardown twice.
    if (child == 0) {
        ::alarm(60);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A child killed by the alarm or by a signal is not WIFEXITED, so it counts as a failure, like
    // a body that returned false.
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Entry order from readdir is unspecified, so callers sort before comparing; a folder that cannot
// be opened gives an empty list.
std::vector<std::string> ListFolder(std::string const& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Asks once for the size with data null, then reads into a zeroed buffer; "<missing>" stands for
// any failure of the first call, and *status ends up holding the result of the last call made.
std::u16string QueryString(HKEY key, char16_t const* name, Status* status = nullptr)
{
    uint32_t type = 0, size = 0;
    Status st = RegQueryValueEx(key, name, &type, nullptr, &size);
    if (status)
        *status = st;
    if (st != ERROR_SUCCESS)
        return u"<missing>";
    // One unit more than size/2, so a value stored without its own NUL still ends in one; "first"
    // with its NUL is 12 bytes, giving 7 units.
    std::vector<char16_t> buf(size / 2 + 1, 0);
    st = RegQueryValueEx(key, name, &type, buf.data(), &size);
    if (status)
        *status = st;
    return std::u16string(buf.data());
}

// Numbered(u'c', 12) gives u"c12"; the digits are ASCII, so each char widens directly to one
// UTF-16 unit.
std::u16string Numbered(char16_t prefix, int i)
{
    std::u16string name(1, prefix);
    for (char c : std::to_string(i))
        name += static_cast<char16_t>(c);
    return name;
}

Status SetString(HKEY key, char16_t const* name, std::u16string const& text)
{
    // The size counts the terminating NUL, two bytes a unit: u"2nd" is stored as 8 bytes.
    return RegSetValueEx(key, name, REG_SZ, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2));
}

class RegistryStore : public ::testing::Test {
protected:
    // Only the machine folder is made here; the user folder is left absent so that tests can check
    // that reads never create it.
    void SetUp() override
    {
        user_ = base_ + "/user";
        machine_ = base_ + "/machine";
        ::mkdir(machine_.c_str(), 0700);
        SetUserRootFolder(user_);
        SetMachineRootFolder(machine_);
    }
    void TearDown() override
    {
        // An empty folder returns each root to its default, so later tests or code in the same
        // process do not keep writing into a removed folder.
        SetUserRootFolder("");
        SetMachineRootFolder("");
    }
    // Drops what the store holds in memory, so the next call reads the file again.
    void Reload() { SetUserRootFolder(user_); }

    HKEY Create(char16_t const* path)
    {
        // EXPECT rather than ASSERT lets a failed create return a null key and the test go on
        // reporting.
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        return key;
    }

    testsupport::TempFolder temp_{"registry_test"};
    // Members are initialised in declaration order, so temp_ exists before base_ reads its Root();
    // swapping the two declarations would read an unconstructed folder.
    std::string base_ = temp_.Root(), user_, machine_;
};

TEST_F(RegistryStore, SoftwareKeyAlwaysExistsAndNothingIsWrittenByReads)
{
    HKEY key = nullptr;
    // Works with no store file at all: Store::Finish adds the software key to every loaded tree.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Starts non-null so the test can see that a failed open sets *result to null.
    HKEY missing = key;
    EXPECT_EQ(RegOpenKeyEx(key, u"Missing", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    RegCloseKey(key);
    HKEY machine = nullptr;
    // The machine tree holds "SOFTWARE"; the lower-case name finds it because names compare
    // folded.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software", KEY_READ, &machine), ERROR_SUCCESS);
    RegCloseKey(machine);
    struct stat st;
    // Store::Read opens the lock without O_CREAT and never calls PrepareFolder, so a read leaves
    // no folder behind.
    EXPECT_NE(::stat(user_.c_str(), &st), 0) << "a read made the user folder";
}

TEST_F(RegistryStore, NamesAreCaseInsensitiveCasePreservingAndSorted)
{
    HKEY key = Create(u"Software\\Test");
    // Each name becomes both a sub-key and a value, so both enumerations can be checked for the
    // same ordering.
    for (char16_t const* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(key, name, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
        ASSERT_EQ(SetString(key, name, name), ERROR_SUCCESS);
    }
    // Setting through a different spelling replaces the value and takes the new spelling, as the
    // value list below shows; the sub-key keeps "beta".
    ASSERT_EQ(SetString(key, u"BETA", u"second"), ERROR_SUCCESS); // replaces "beta", renames it
    // Enumerating after a reload proves that the file kept the spellings, not only the tree in
    // memory.
    Reload();
    std::vector<std::u16string> keys, values;
    char16_t name[64];
    for (uint32_t i = 0;; ++i) {
        // nameLength is in and out, so it is reset to the buffer size before every call.
        uint32_t len = 64;
        Status st = RegEnumKeyEx(key, i, name, &len);
        if (st == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        keys.push_back(std::u16string(name, len));
    }
    for (uint32_t i = 0;; ++i) {
        uint32_t len = 64;
        Status st = RegEnumValue(key, i, name, &len);
        if (st == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        values.push_back(std::u16string(name, len));
    }
    // Ordered by folded name: "alpha" < "alpha2" < "beta" < "gamma", whatever the case of the
    // stored spelling.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
    EXPECT_EQ(values, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"BETA", u"gamma"}));
    EXPECT_EQ(QueryString(key, u"Beta"), u"second");
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\test\\GAMMA", KEY_READ, &again), ERROR_SUCCESS);
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(RegistryStore, ValuesKeepTypeAndBytesThroughTheFile)
{
    // A quote and a backslash inside a 100000-unit string exercise escaping in a long value line.
    std::u16string longText(100000, u'x');
    longText[5] = u'"';
    longText[6] = u'\\';
    struct Case {
        char16_t const* name;
        uint32_t type;
        std::vector<unsigned char> bytes;
    };
    // Encodes little-endian UTF-16 with a two-byte NUL, the form SetString also writes.
    auto sz = [](std::u16string const& s) {
        std::vector<unsigned char> b;
        for (char16_t c : s) {
            b.push_back(c & 0xFF);
            b.push_back(c >> 8);
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    // Besides ordinary strings, these hold REG_SZ data without a NUL, of odd length, with an inner
    // NUL or a lone surrogate, and a DWORD of two bytes; every one must come back byte for byte.
    std::vector<Case> cases = {
        {u"plain", REG_SZ, sz(u"hello")},
        {u"", REG_SZ, sz(u"default value")},
        {u"empty", REG_SZ, sz(u"")},
        {u"escapes \"\\\n", REG_SZ, sz(u"line1\r\nline2\t\"q\" \\ \u00e9\u20ac\U0001F600")},
        {u"lone surrogate", REG_SZ, sz(std::u16string(u"a") + char16_t(0xD800) + u"b")},
        {u"inner nul", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
        {u"no nul", REG_SZ, {'a', 0}},
        {u"odd", REG_SZ, {'a', 0, 0}},
        {u"long", REG_SZ, sz(longText)},
        {u"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"short dword", REG_DWORD, {1, 2}},
        {u"binary", REG_BINARY, {0, 255, 10, 13}},
        {u"none", REG_NONE, {}},
    };
    HKEY key = Create(u"Software\\Types");
    for (auto const& c : cases)
        ASSERT_EQ(RegSetValueEx(key, c.name, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
                  ERROR_SUCCESS);
    Reload();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(i);
        // type starts at 99 so that a query which never set it fails the type check.
        uint32_t type = 99, size = 0;
        ASSERT_EQ(RegQueryValueEx(key, c.name, &type, nullptr, &size), ERROR_SUCCESS);
        // One byte more than needed, so even the zero-length REG_NONE value gets a non-null buffer
        // and the second call really copies data instead of only reporting the size.
        std::vector<unsigned char> got(size + 1);
        ASSERT_EQ(RegQueryValueEx(key, c.name, &type, got.data(), &size), ERROR_SUCCESS);
        got.resize(size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(got, c.bytes);
    }
    RegCloseKey(key);
}

TEST_F(RegistryStore, QueryReportsMoreDataAndTheSizeNeeded)
{
    HKEY key = Create(u"Software\\Q");
    std::u16string text(300, u'a');
    ASSERT_EQ(SetString(key, u"v", text), ERROR_SUCCESS);
    std::vector<char> buf(200);
    uint32_t size = 200;
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, buf.data(), &size), ERROR_MORE_DATA);
    // 300 units plus the NUL is 301 × 2 = 602 bytes, the size needed after a 200-byte buffer is
    // refused.
    EXPECT_EQ(size, 602u);
    buf.resize(size);
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, u"absent", nullptr, buf.data(), &size), ERROR_FILE_NOT_FOUND);

    char16_t small[3];
    uint32_t len = 3;
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key, u"long name", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    // "long name" has 9 units and needs 10 with its NUL, so a 3-unit buffer gives ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyEx(key, 0, small, &len), ERROR_MORE_DATA);
    // Index 1 is past the only sub-key, so the end is reported whatever the buffer.
    EXPECT_EQ(RegEnumKeyEx(key, 1, small, &len), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryStore, DeletingKeysAndValues)
{
    HKEY key = Create(u"Software\\D\\child\\grandchild");
    RegCloseKey(key);
    HKEY parent = Create(u"Software\\D");
    // child still has grandchild below it, so it is refused.
    EXPECT_EQ(RegDeleteKey(parent, u"child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(parent, u"nothing"), ERROR_FILE_NOT_FOUND);
    HKEY child = nullptr;
    // Opened under a different spelling before its key is deleted, to test a handle that outlives
    // its key.
    ASSERT_EQ(RegOpenKeyEx(parent, u"Child\\Grandchild", KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(parent, u"child\\grandchild"), ERROR_SUCCESS);
    // A handle to a deleted key refuses writes with ERROR_KEY_DELETED.
    EXPECT_EQ(SetString(child, u"x", u"y"), ERROR_KEY_DELETED);
    RegCloseKey(child);
    EXPECT_EQ(RegDeleteKey(parent, u"child"), ERROR_SUCCESS);

    ASSERT_EQ(SetString(parent, u"v", u"1"), ERROR_SUCCESS);
    // Deletion folds names too; the second deletion finds nothing.
    EXPECT_EQ(RegDeleteValue(parent, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(parent, u"v"), ERROR_FILE_NOT_FOUND);
    Reload();
    char16_t name[16];
    uint32_t len = 16;
    // After the reload nothing remains below parent, so the file kept neither the sub-keys nor the
    // value.
    EXPECT_EQ(RegEnumKeyEx(parent, 0, name, &len), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(parent, 0, name, &len), ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);
}

TEST_F(RegistryStore, AccessRightsAndTheReadOnlyMachineRoot)
{
    WriteFile(machine_ + "/" + kStoreFileName,
              StoreText("[SOFTWARE\\Vendor\\Voices]\n\"Name\"=\"Anna\"\n\"Rate\"=dword:0000000a\n"));
    HKEY voices = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Voices", KEY_READ, &voices),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryString(voices, u"name"), u"Anna");
    // The machine root refuses writes even through a handle that was opened successfully for
    // reading.
    EXPECT_EQ(SetString(voices, u"Name", u"Bob"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(voices, u"Name"), ERROR_ACCESS_DENIED);
    HKEY other = nullptr;
    // Asking for write access below the machine root is refused at open time, before anything is
    // written.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor", KEY_ALL_ACCESS, &other),
              ERROR_ACCESS_DENIED);
    // A key that does not exist cannot be created there; the refusal is ERROR_ACCESS_DENIED rather
    // than ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", KEY_READ, &other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Voices"), ERROR_ACCESS_DENIED);
    RegCloseKey(voices);
    // Store::Read opens no lock for the machine root, so its folder holds only the store file.
    EXPECT_EQ(ListFolder(machine_), std::vector<std::string>{kStoreFileName});

    HKEY readOnly = nullptr;
    HKEY made = Create(u"Software\\R");
    RegCloseKey(made);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\R", KEY_READ, &readOnly), ERROR_SUCCESS);
    // A KEY_READ handle refuses writes and sub-key creation even in the writable user root.
    EXPECT_EQ(SetString(readOnly, u"x", u"y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyEx(readOnly, u"sub", KEY_ALL_ACCESS, &other), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}

TEST_F(RegistryStore, BadKeyNamesAreRefused)
{
    HKEY key = nullptr;
    // An empty piece, a leading backslash and a control character each fail SplitPath or
    // ValidKeyName.
    for (char16_t const* bad : {u"a\\\\b", u"\\a", u"a\nb"})
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, bad, KEY_ALL_ACCESS, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyEx(nullptr, u"a", KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, FilesArePrivateAndNoTemporaryIsLeft)
{
    HKEY key = Create(u"Software\\P");
    ASSERT_EQ(SetString(key, u"secret", u"s"), ERROR_SUCCESS);
    RegCloseKey(key);
    struct stat st;
    ASSERT_EQ(::stat((user_ + "/" + kStoreFileName).c_str(), &st), 0);
    // Both the store file and its folder must be closed to others; the folder listing shows that
    // no temporary file survives a write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(user_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    auto names = ListFolder(user_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", kStoreFileName}));
}

// A write the disk refuses is told by its cause, the first one included, and the file on disk
// stays as it was; the next write once the cause is gone is kept.
TEST_F(RegistryStore, ARefusedWriteIsToldByItsCause)
{
    // Each errno injected into the durable writer, the status it must map to and the text
    // StatusText must give for that status.
    struct Cause {
        int err;
        Status status;
        std::string text;
    } const causes[] = {
        {ENOSPC, ERROR_DISK_FULL, "The disk is full."},
        {EACCES, ERROR_ACCESS_DENIED, "Access is denied."},
        {EROFS, kSystemError | EROFS, std::strerror(EROFS)},
        {ENAMETOOLONG, kSystemError | ENAMETOOLONG, std::strerror(ENAMETOOLONG)},
    };
    // A shared_ptr holding null still calls its deleter, so the hook is cleared even when an
    // ASSERT leaves the test early.
    std::shared_ptr<void> const restore(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    for (Cause const& cause : causes) {
        SCOPED_TRACE(std::strerror(cause.err));
        // Makes the store's writes fail with cause.err until the hook is cleared again.
        platform::files::SetDurableWriteTestHook({0, 0, 0, cause.err});
        HKEY key = nullptr;
        // At the first start: the very first key cannot be made.
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Zoë", KEY_ALL_ACCESS, &key), cause.status);
        EXPECT_EQ(StatusText(cause.status), cause.text);
        platform::files::SetDurableWriteTestHook({});
        key = Create(u"Software\\Zoë");
        ASSERT_EQ(SetString(key, u"Name", u"Zoë Ærø"), ERROR_SUCCESS);
        platform::files::SetDurableWriteTestHook({0, 0, 0, cause.err});
        // Store::Write sets loaded_ to false when Save fails, so the refused value is not kept in
        // memory either.
        EXPECT_EQ(SetString(key, u"Name", u"Łódź"), cause.status);
        platform::files::SetDurableWriteTestHook({});
        Reload();
        RegCloseKey(key);
        key = Create(u"Software\\Zoë");
        // After the reload the file still holds the value written before the refused write.
        EXPECT_EQ(QueryString(key, u"Name"), u"Zoë Ærø");
        EXPECT_EQ(RegDeleteValue(key, u"Name"), ERROR_SUCCESS);
        RegCloseKey(key);
        // Deleting the key lets the next cause again meet a store where Software\Zoë has to be
        // made from scratch.
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Zoë"), ERROR_SUCCESS);
    }
}

// A damaged file is set aside whole under a name of its own, its lines before the damage become
// the new store, and the program learns of it once.
TEST_F(RegistryStore, ADamagedFileIsSetAsideAndWhatItHoldsWholeKept)
{
    ::mkdir(user_.c_str(), 0700);
    std::string const path = user_ + "/" + kStoreFileName;
    // "Software" plus 512 "k" pieces is 513 levels, one past kMaxKeyDepth.
    std::string const deepPath = [] {
        std::string path = "Software";
        for (size_t i = 1; i <= kMaxKeyDepth; ++i)
            path += "\\k";
        return path; // one level too deep
    }();
    std::string const kept = "[Software\\A]\n\"kept\"=\"Zo\xC3\xAB \xC3\x86r\xC3\xB8-\xC5\x81\xC3\xB3"
                             "d\xC5\xBA\"\n";
    // keeps tells whether the lines before the damage hold key A with its value "kept"; files with
    // no known version line keep nothing.
    struct Case {
        std::string text;
        bool keeps; // the value "kept" of key A is read
    } const cases[] = {
        {StoreText(kept + "\"v\"=\"unterminated\n"), true},
        {StoreText(kept + std::string("\"a\0b\"=\"name with a NUL\"\n", 24)), true},
        {StoreText(kept + "\"v\"=hex(3):0g\n"), true},
        {StoreText(kept + "\"v\"=dword:123\n"), true},
        {StoreText(kept + "[Software\\\\A]\n"), true},
        {StoreText(kept + "\"v\"=\"bad escape \\q\"\n"), true},
        {StoreText(kept + "\"v\"=\"\xC3\"\n"), true},
        {StoreText(kept + "just text\n"), true},
        {StoreText(kept + "[" + deepPath + "]\n"), true},
        {StoreText(kept + "[Software\\" + std::string(kMaxKeyNameLength + 1, 'n') + "]\n"), true},
        // Cut at a line boundary, in a line, in a character: the end line is missing.
        {"; Quillora settings store 2\n" + kept, true},
        {"; Quillora settings store 2\n" + kept + "\"v\"=\"1", true},
        {"; Quillora settings store 2\n" + kept + "[Software\\B\xC3", true},
        {"; Quillora settings store 2\n", false},
        // No version line, or one this does not know; zeros; nothing.
        {kept, false},
        {"; Quillora settings store 3\n" + kept + "; end of settings store\n", false},
        {std::string(4096, '\0'), false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        // SetAside takes the first free name, so the previous round's ".damaged" is removed to
        // make each round land on that name.
        testsupport::RemoveTree(path + ".damaged");
        WriteFile(path, c.text);
        // The reload makes the next open run Store::Load, which finds the damage and sets the file
        // aside.
        Reload();
        HKEY key = nullptr;
        // The open succeeds because the setting aside leaves a usable tree, with at least the
        // software key.
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
        // The kept file holds the bytes exactly as written, damaged part included.
        EXPECT_EQ(ReadFile(path + ".damaged"), c.text);
        auto const told = TakeSetAsideFiles();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, path);
        EXPECT_EQ(told[0].keptAs, path + ".damaged");
        // TakeSetAsideFiles exchanges the list for an empty one, so each file is reported once.
        EXPECT_TRUE(TakeSetAsideFiles().empty()) << "told once";
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\A", KEY_READ, &key),
                  c.keeps ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (c.keeps) {
            EXPECT_EQ(QueryString(key, u"kept"), u"Zo\u00EB \u00C6r\u00F8-\u0141\u00F3d\u017A");
            // The damaged line itself is dropped, even where its beginning looks like a value.
            EXPECT_EQ(QueryString(key, u"v"), u"<missing>");
            RegCloseKey(key);
        }
        // Written whole again, and usable at the next start without a word.
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_SUCCESS);
        Reload();
        EXPECT_EQ(QueryString(HKEY_CURRENT_USER, u"v"), u"x");
        EXPECT_TRUE(TakeSetAsideFiles().empty());
        EXPECT_EQ(ReadFile(path + ".damaged"), c.text);
    }
    // A name already taken is not replaced: the next damaged file goes beside it.
    WriteFile(path, "damaged again");
    Reload();
    // Text with no version line keeps nothing, so the value written earlier is gone from the new
    // store.
    EXPECT_EQ(QueryString(HKEY_CURRENT_USER, u"v"), u"<missing>");
    EXPECT_EQ(ReadFile(path + ".damaged-2"), "damaged again");
    EXPECT_EQ(TakeSetAsideFiles().at(0).keptAs, path + ".damaged-2");
}

// The machine's own store is only read: a damaged one is refused and left alone.
TEST_F(RegistryStore, ADamagedMachineStoreIsRefusedAndLeftAlone)
{
    std::string const path = machine_ + "/" + kStoreFileName;
    // Lacks the end line, so it counts as cut short.
    WriteFile(path, "; Quillora settings store 2\n[SOFTWARE\\A]\n");
    HKEY key = nullptr;
    // For the machine root Store::Load skips SetAside, prints the problem and Read returns null,
    // so the open fails with ERROR_BADDB.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(ReadFile(path), "; Quillora settings store 2\n[SOFTWARE\\A]\n");
    EXPECT_TRUE(TakeSetAsideFiles().empty());
}

// A writer that finds the file cut short sets it aside and writes its change over what was whole.
TEST_F(RegistryStore, AFileCutShortIsSetAsideAndItsWholeLinesKept)
{
    HKEY key = Create(u"Software\\Cut");
    ASSERT_EQ(SetString(key, u"first", u"1"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, u"second", u"2"), ERROR_SUCCESS);
    std::string const whole = ReadFile(user_ + "/" + kStoreFileName);
    // Cutting five bytes past the start of the "second" line leaves that line unfinished and the
    // end line missing.
    size_t cut = whole.find("\"second\"");
    ASSERT_NE(cut, std::string::npos) << whole;
    WriteFile(user_ + "/" + kStoreFileName, whole.substr(0, cut + 5));
    Reload();
    // Store::Write reloads under the held lock, sets the file aside, applies the change to the
    // whole lines and saves, all under one lock.
    EXPECT_EQ(SetString(key, u"third", u"3"), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"first"), u"1");
    EXPECT_EQ(QueryString(key, u"second"), u"<missing>");
    EXPECT_EQ(ReadFile(user_ + "/" + kStoreFileName + ".damaged"), whole.substr(0, cut + 5));
    // The report is taken before the fork, so the child starts with an empty list and must not add
    // to it.
    EXPECT_EQ(TakeSetAsideFiles().size(), 1u);
    // Another process sees the store as it now is.
    EXPECT_TRUE(InChild([&] {
        Reload();
        HKEY k = nullptr;
        // The child reloads and reads the rewritten store without setting anything aside.
        bool ok = RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Cut", KEY_READ, &k) == ERROR_SUCCESS &&
            QueryString(k, u"third") == u"3" && QueryString(k, u"first") == u"1" &&
            TakeSetAsideFiles().empty();
        RegCloseKey(k);
        return ok;
    }));
    RegCloseKey(key);
}

TEST_F(RegistryStore, AFileOfTheFirstVersionLoadsAndIsWrittenAnew)
{
    ::mkdir(user_.c_str(), 0700);
    // As the first version wrote it: no end line.
    WriteFile(user_ + "/" + kStoreFileName,
              "; Quillora settings store 1\n[Software\\Quillora\\Application]\n\"LastViewed\"=\"Job\"\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Application", KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"LastViewed"), u"Job");
    ASSERT_EQ(SetString(key, u"Other", u"x"), ERROR_SUCCESS);
    // Rewritten in the present format, with a line for every parent key and with the end line.
    EXPECT_EQ(ReadFile(user_ + "/" + kStoreFileName),
              StoreText("[Software]\n[Software\\Quillora]\n[Software\\Quillora\\Application]\n"
                        "\"LastViewed\"=\"Job\"\n\"Other\"=\"x\"\n"));
    RegCloseKey(key);
}

TEST_F(RegistryStore, KeysBeyondTheDepthAndNameLimitsAreRefused)
{
    // "Software" plus 511 "k" pieces is exactly kMaxKeyDepth levels.
    std::u16string atLimit = u"Software";
    for (size_t i = 1; i < kMaxKeyDepth; ++i)
        atLimit += u"\\k";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, atLimit.c_str(), KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    HKEY deeper = nullptr;
    // Depth is counted from the root, so one more piece below the deepest key is refused through
    // its handle too.
    EXPECT_EQ(RegCreateKeyEx(key, u"one more", KEY_ALL_ACCESS, &deeper), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (atLimit + u"\\k").c_str(), KEY_ALL_ACCESS, &deeper),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The reload proves that a file holding the deepest allowed key parses.
    Reload();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, atLimit.c_str(), KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // kMaxKeyNameLength units pass; one more unit is refused.
    std::u16string const longest(kMaxKeyNameLength, u'n');
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (u"Software\\" + longest).c_str(), KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, (u"Software\\" + longest + u"n").c_str(), KEY_ALL_ACCESS, &key),
        ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStore, TheFileSizeIsCapped)
{
    HKEY key = Create(u"Software\\Big");
    ASSERT_EQ(SetString(key, u"kept", u"yes"), ERROR_SUCCESS);
    std::string const before = ReadFile(user_ + "/" + kStoreFileName);
    // A value that alone passes the cap, and a tree whose key lines would.
    std::vector<unsigned char> huge(kMaxStoreFileSize + 1);
    EXPECT_EQ(RegSetValueEx(key, u"huge", REG_BINARY, huge.data(), static_cast<uint32_t>(huge.size())),
              ERROR_FILE_TOO_LARGE);
    // Written as hex at three characters a byte, 5592405 bytes take 16777215 characters, and the
    // key line and framing push the file past the 16 MiB cap.
    std::vector<unsigned char> half(kMaxStoreFileSize / 3);
    EXPECT_EQ(RegSetValueEx(key, u"half", REG_BINARY, half.data(), static_cast<uint32_t>(half.size())),
              ERROR_FILE_TOO_LARGE); // written as hex, three characters a byte
    // 510 pieces of 255 units; the parent keys get lines too, each repeating the whole path, so
    // the lines add up to roughly 33 million bytes although each key is legal.
    std::u16string deep = u"Software\\Big";
    for (size_t i = 2; i < kMaxKeyDepth; ++i)
        deep += u"\\" + std::u16string(kMaxKeyNameLength, u'd');
    HKEY made = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, deep.c_str(), KEY_ALL_ACCESS, &made), ERROR_FILE_TOO_LARGE);
    // A creation that cannot be saved yields no handle.
    EXPECT_EQ(made, nullptr);
    // The file is unchanged, and since Write sets loaded_ to false after a failed save, the next
    // read reloads it and "kept" is still found.
    EXPECT_EQ(ReadFile(user_ + "/" + kStoreFileName), before);
    EXPECT_EQ(QueryString(key, u"kept"), u"yes");
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key, u"dddd", KEY_READ, &none), ERROR_FILE_NOT_FOUND);

    // A file over the cap is set aside unread.
    std::string const path = user_ + "/" + kStoreFileName;
    // Extending the file to the cap plus one makes ReadStoreFile refuse it by its fstat size,
    // before reading any of it.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxStoreFileSize) + 1), 0);
    Reload();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &none), ERROR_SUCCESS);
    RegCloseKey(none);
    // Nothing was read, so the tree written anew holds no values.
    EXPECT_EQ(QueryString(key, u"kept"), u"<missing>");
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_SUCCESS);
    // The file set aside keeps its full size.
    EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), kMaxStoreFileSize + 1);
    EXPECT_EQ(TakeSetAsideFiles().size(), 1u);
    RegCloseKey(key);
}

// What stands where the store keeps its files: only regular files are used, never through a link;
// anything else is set aside and a new store started.
TEST_F(RegistryStore, TheStoreFileMustBeARegularFile)
{
    ::mkdir(user_.c_str(), 0700);
    std::string const path = user_ + "/" + kStoreFileName;
    struct Case {
        char const* what;
        std::function<void()> make;
    };
    // A pipe is opened with O_NONBLOCK and fails the regular-file check; a link fails O_NOFOLLOW;
    // a folder fails the regular-file check.
    Case const cases[] = {
        {"a pipe", [&] { ::mkfifo(path.c_str(), 0600); }},
        {"a link to an endless device", [&] { ::symlink("/dev/zero", path.c_str()); }},
        {"a link to a store",
         [&] {
             // A valid store behind the link must not be read, and its target must stay as it was.
             WriteFile(base_ + "/elsewhere", StoreText("[Software\\A]\n"));
             ::symlink((base_ + "/elsewhere").c_str(), path.c_str());
         }},
        {"a folder", [&] { ::mkdir(path.c_str(), 0700); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RemoveTree(path);
        testsupport::RemoveTree(path + ".damaged");
        c.make();
        Reload();
        // Run in a child so that a case that blocked would be ended by the alarm rather than
        // hanging the run.
        EXPECT_TRUE(InChild([&] {
            HKEY key = nullptr;
            struct stat st;
            return RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\A", KEY_READ, &key) == ERROR_FILE_NOT_FOUND &&
                SetString(HKEY_CURRENT_USER, u"v", u"x") == ERROR_SUCCESS &&
                ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::lstat((path + ".damaged").c_str(), &st) == 0 && TakeSetAsideFiles().size() == 1;
        }));
    }
    // Setting the link aside moves the link itself, so the file it pointed to is untouched.
    EXPECT_EQ(ReadFile(base_ + "/elsewhere"), StoreText("[Software\\A]\n"));
}

TEST_F(RegistryStore, LinksAndPipesNamedLikeItsFilesRedirectNothing)
{
    ::mkdir(user_.c_str(), 0700);
    std::string const victim = base_ + "/victim";
    std::string const lock = user_ + "/registry.lock";
    std::string const temporary = user_ + "/" + kStoreFileName + ".tmp";
    // A link in place of the lock: nothing is written, the file it points to stays as it was.
    WriteFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), lock.c_str()), 0);
    // OpenLock uses O_NOFOLLOW, so the link fails with ELOOP, which WriteStatus maps to
    // ERROR_CANTWRITE, and no write reaches the target.
    EXPECT_TRUE(InChild([] { return SetString(HKEY_CURRENT_USER, u"v", u"x") == ERROR_CANTWRITE; }));
    EXPECT_EQ(ReadFile(victim), "precious");
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    // A pipe opens with O_RDWR | O_NONBLOCK but fails the regular-file check; with lockError_
    // zero, Write reports ERROR_CANTWRITE.
    EXPECT_TRUE(InChild([] { return SetString(HKEY_CURRENT_USER, u"v", u"x") == ERROR_CANTWRITE; }));
    ASSERT_EQ(::unlink(lock.c_str()), 0);

    // Links where a writer makes its temporary file, under the names of this and earlier versions.
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    // The pid-suffixed name is the form earlier versions used.
    ASSERT_EQ(::symlink(victim.c_str(), (temporary + "." + std::to_string(::getpid())).c_str()), 0);
    // RemoveTemporaries unlinks every name starting with the store name plus ".tmp" before the
    // first save, removing the links themselves, not their target.
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(::lstat((user_ + "/" + kStoreFileName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    auto names = ListFolder(user_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", kStoreFileName}));
}

TEST_F(RegistryStore, TemporaryFilesOfAKilledWriterAreRemoved)
{
    ::mkdir(user_.c_str(), 0700);
    // ".tmp.99999" has the form of an earlier version's temporary; both must go at the first
    // write.
    for (std::string suffix : {".tmp", ".tmp.99999"})
        WriteFile(user_ + "/" + kStoreFileName + suffix, "half a store");
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_SUCCESS);
    auto names = ListFolder(user_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", kStoreFileName}));
}

TEST_F(RegistryStore, AFolderOpenToOthersIsNotWrittenIn)
{
    ::mkdir(user_.c_str(), 0700);
    ::chmod(user_.c_str(), 0777);
    // PrepareFolder refuses a folder with any group or other permission bits set.
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_ACCESS_DENIED);
    // PrepareFolder runs before OpenLock, so the refusal leaves not even a lock file.
    EXPECT_TRUE(ListFolder(user_).empty());
}

TEST_F(RegistryStore, TruncatingTheLockFileHarmsNoProcess)
{
    HKEY key = Create(u"Software\\L");
    RegCloseKey(key);
    std::string const lock = user_ + "/registry.lock";
    EXPECT_TRUE(InChild([&] {
        HKEY k = nullptr;
        // Truncating the lock file after a write loses the counter, so ReadCounter gives none and
        // UpToDate falls back to the file's identity.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\L", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS ||
            SetString(k, u"before", u"1") != ERROR_SUCCESS || ::truncate(lock.c_str(), 0) != 0)
            return false;
        // With no counter, Save writes a fresh random one, so writing and reading go on in the
        // process that lost it.
        bool ok = QueryString(k, u"before") == u"1" && SetString(k, u"after", u"2") == ERROR_SUCCESS &&
            QueryString(k, u"after") == u"2";
        RegCloseKey(k);
        return ok;
    }));
    // And the others still see the changes.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\L", KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"after"), u"2");
    RegCloseKey(key);
}

TEST_F(RegistryStore, AStoreThatMayNotBeReadIsReportedAsSuch)
{
    HKEY key = Create(u"Software\\Private");
    RegCloseKey(key);
    std::string const path = user_ + "/" + kStoreFileName;
    // Mode 0 means only an id that bypasses permissions could still read the file.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(InChild([&] {
        // Without the rights of the file's owner, even for a superuser.
        if (::geteuid() == 0 && (::chmod(user_.c_str(), 0755) != 0 || ::setuid(65534) != 0))
            return false;
        Reload();
        HKEY k = nullptr;
        return RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &k) == ERROR_ACCESS_DENIED;
    }));
    ::chmod(path.c_str(), 0600);
}

TEST_F(RegistryStore, QueryMultipleValues)
{
    HKEY key = Create(u"Software\\M");
    ASSERT_EQ(SetString(key, u"a", u"first"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, u"b", u"2nd"), ERROR_SUCCESS);
    // Asked in the order b, then A; the results come back in the order asked, and A is found by
    // its folded name.
    ValueEntry entries[2] = {{u"b", 0, nullptr, 0}, {u"A", 0, nullptr, 0}};
    uint32_t total = 0;
    ASSERT_EQ(RegQueryMultipleValues(key, entries, 2, nullptr, &total), ERROR_MORE_DATA);
    // 20 bytes: "2nd" with its NUL takes 8 and "first" 12.
    EXPECT_EQ(total, 20u);
    std::vector<char> buf(total);
    ASSERT_EQ(RegQueryMultipleValues(key, entries, 2, buf.data(), &total), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t const*>(entries[0].data)), u"2nd");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t const*>(entries[1].data)), u"first");
    EXPECT_EQ(entries[1].type, REG_SZ);
    ValueEntry missing{u"zz", 0, nullptr, 0};
    // A missing value is reported before the buffer size is considered.
    EXPECT_EQ(RegQueryMultipleValues(key, &missing, 1, nullptr, &total), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryStore, SaveKeyWritesTheSubtreeAndRefusesAnExistingFile)
{
    HKEY key = Create(u"Software\\S\\Inner");
    ASSERT_EQ(SetString(key, u"v", u"text"), ERROR_SUCCESS);
    RegCloseKey(key);
    key = Create(u"Software\\S");
    std::string file = base_ + "/saved.txt";
    ASSERT_EQ(RegSaveKey(key, file.c_str()), ERROR_SUCCESS);
    std::string text = ReadFile(file);
    // Key lines in a saved file are named relative to the saved key, so Software\S\Inner appears
    // as "S\Inner".
    EXPECT_NE(text.find("[S\\Inner]\n\"v\"=\"text\"\n"), std::string::npos) << text;
    // WriteNewFile opens with O_EXCL, so an existing file is refused.
    EXPECT_EQ(RegSaveKey(key, file.c_str()), ERROR_ALREADY_EXISTS);
    RegCloseKey(key);
}

TEST_F(RegistryStore, ThreadsWritingAtOnceLoseNothing)
{
    HKEY key = Create(u"Software\\T");
    std::vector<std::thread> threads;
    // Four threads × 25 names give 100 distinct values, each read back by its own writer right
    // after writing.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([key, t] {
            for (int i = 0; i < 25; ++i) {
                std::u16string name = u"t" + std::u16string(1, char16_t(u'0' + t)) + u"_" +
                    std::u16string(1, char16_t(u'a' + i));
                EXPECT_EQ(SetString(key, name.c_str(), name), ERROR_SUCCESS);
                EXPECT_EQ(QueryString(key, name.c_str()), name);
            }
        });
    for (auto& th : threads)
        th.join();
    // The reload makes the count come from the file, not from memory.
    Reload();
    char16_t name[16];
    uint32_t count = 0;
    for (;; ++count) {
        uint32_t len = 16;
        if (RegEnumValue(key, count, name, &len) != ERROR_SUCCESS)
            break;
    }
    EXPECT_EQ(count, 100u);
    RegCloseKey(key);
}

TEST_F(RegistryStore, TwoProcessesWritingOneKeyLoseNothing)
{
    HKEY key = Create(u"Software\\Shared");
    RegCloseKey(key);
    // Forty values from each process; the names differ by prefix, so a lost write shows as a
    // missing name.
    constexpr int kEach = 40;
    auto writer = [&](char16_t prefix) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
            return false;
        for (int i = 0; i < kEach; ++i) {
            std::u16string name = Numbered(prefix, i);
            if (SetString(k, name.c_str(), name) != ERROR_SUCCESS)
                return false;
        }
        RegCloseKey(k);
        return true;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes with its own lock descriptor, and _exit keeps it from running the parent's
    // test teardown.
    if (child == 0)
        ::_exit(writer(u'c') ? 0 : 1);
    bool parentOk = writer(u'p');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(parentOk);
    // Seen without a reload: the other process's writes bumped the shared counter.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", KEY_READ, &key), ERROR_SUCCESS);
    for (char16_t prefix : {u'c', u'p'})
        for (int i = 0; i < kEach; ++i) {
            std::u16string name = Numbered(prefix, i);
            EXPECT_EQ(QueryString(key, name.c_str()), name);
        }
    RegCloseKey(key);
}

TEST_F(RegistryStore, ReadsAreServedFromMemoryUntilAWriterChangesTheStore)
{
    HKEY key = Create(u"Software\\C");
    ASSERT_EQ(SetString(key, u"v", u"old"), ERROR_SUCCESS);
    std::string path = user_ + "/" + kStoreFileName;
    std::string replaced = StoreText("[Software\\C]\n\"v\"=\"swapped\"\n");
    WriteFile(path + ".new", replaced);
    // The swap changes the file without touching the counter.
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    // With a counter present and the last load successful, UpToDate trusts the counter alone, so
    // the swap goes unseen.
    EXPECT_EQ(QueryString(key, u"v"), u"old") << "the read went to the disk";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY k = nullptr;
        // Write compares the file's identity as well as the counter, so the child loads the
        // swapped file before adding its value.
        bool ok = RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\C", KEY_ALL_ACCESS, &k) == ERROR_SUCCESS &&
            SetString(k, u"w", u"new") == ERROR_SUCCESS;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The child's save moved the counter, so the parent reloads and sees both the swapped value
    // and the new one.
    EXPECT_EQ(QueryString(key, u"w"), u"new");
    EXPECT_EQ(QueryString(key, u"v"), u"swapped");
    RegCloseKey(key);
}

} // namespace
