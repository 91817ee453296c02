/*
 * Checks RealRegistryTree, which works on a path of keys under the user or machine root of the
 * settings registry: opening it, reading and writing values, listing and deleting values and
 * subkeys, and exporting. The RegistryTestFolder fixture gives each test empty roots in a
 * temporary folder, so keys made here land in files and a second tree on the same path finds them.
 * ErrorText turns each returned error into its message, empty on success. CheckExists opens an
 * existing path, EnsureExists also makes what is missing, and reads before the path is open give
 * an empty string.
 */
#include "zeputil/RegistrySubtree.h"

#include "RegistryTestFolder.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

using testsupport::ErrorText;
using ZEP::RealRegistryTree;
using ZEP::String;
using ZEP::VArray;

namespace {

// Turns a list of names into UTF-8 strings so gtest can compare it with a vector literal.
std::vector<std::string> Names(VArray<String> const& names)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < names.Size(); ++i)
        out.push_back(ZEP::ToStdUTF8(names[i]));
    return out;
}

class RegistrySubtree : public RegistryTestFolder {
protected:
    // Writes the machine root's store file directly, as the read-only machine root refuses keys
    // made through a tree.
    void WriteMachineStore(std::string const& text)
    {
        testsupport::WriteFile(machine + "/" + reg::kStoreFileName, text);
    }
};

TEST_F(RegistrySubtree, OpeningAndCreatingThePath)
{
    WriteMachineStore("; Quillora settings store 2\n[SOFTWARE\\Voices\\Anna]\n\"Name\"=\"Anna\"\n"
                      "; end of settings store\n");
    RealRegistryTree machineTree(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                                 u"SOFTWARE\\Missing\\Key");
    // The message names the first key that failed to open, SOFTWARE\\Missing, not the full path,
    // and ends with the system text for ENOENT.
    EXPECT_EQ(ErrorText(machineTree.CheckExists(true)),
              "Couldn't open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing;  Error code = 000000x2. " +
                  std::string(std::strerror(ENOENT)));
    // SOFTWARE stayed open from the check; the read-only root refuses to make Missing.
    EXPECT_EQ(ErrorText(machineTree.EnsureExists(false)),
              "Couldn't open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing: ");

    RealRegistryTree voices(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                            u"SOFTWARE\\Voices\\Anna");
    // No path is open yet, so GetData gives an empty string; the CheckExists below opens it.
    EXPECT_EQ(voices.GetData(u"Name"), u"") << "read before the path is open";
    ASSERT_EQ(ErrorText(voices.CheckExists(true)), "");
    EXPECT_EQ(voices.GetData(u"Name"), u"Anna");
    EXPECT_EQ(voices.GetData(u"Absent"), u"");

    RealRegistryTree user(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                          u"Software\\Missing\\Key");
    // With false the check still fails on a missing user path; EnsureExists then makes Missing and
    // Key there.
    EXPECT_NE(ErrorText(user.CheckExists(false)), "");
    EXPECT_EQ(ErrorText(user.EnsureExists(false)), "");
    RealRegistryTree again(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                           u"Software\\Missing\\Key");
    EXPECT_EQ(ErrorText(again.CheckExists(true)), "");
}

TEST_F(RegistrySubtree, EnsureExistsAfterAFailedReadOnlyCheckCreatesTheRest)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                          u"Software\\Missing\\Key");
    EXPECT_NE(ErrorText(tree.CheckExists(true)), ""); // leaves Software open for reading only
    // EnsureExists still makes Missing and Key and opens them for writing, as the value written
    // next shows.
    ASSERT_EQ(ErrorText(tree.EnsureExists(false)), "");
    EXPECT_EQ(ErrorText(tree.WriteProfileStr(u"v", u"written")), "");
    RealRegistryTree again(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                           u"Software\\Missing\\Key");
    ASSERT_EQ(ErrorText(again.CheckExists(true)), "");
    EXPECT_EQ(again.GetData(u"v"), u"written");
}

TEST_F(RegistrySubtree, ValuesEnumerationAndDeletion)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\T");
    ASSERT_EQ(ErrorText(tree.EnsureExists(false)), "");
    VArray<String> names;
    EXPECT_EQ(ErrorText(tree.EnumSubKeys(names)), "");
    EXPECT_EQ(names.Size(), 0u);

    String longText;
    for (int i = 0; i < 300; ++i)
        longText << static_cast<char16_t>(u'A' + i % 26);
    ASSERT_EQ(ErrorText(tree.WriteProfileStr(u"long", longText)), "");
    EXPECT_EQ(tree.GetData(u"long"), longText);
    ASSERT_EQ(ErrorText(tree.WriteProfileDWORD(u"count", 0x12345678ul)), "");
    // Reads the value through the registry functions directly to check it was stored with the
    // DWORD type.
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\T", reg::KEY_READ, &key),
              reg::ERROR_SUCCESS);
    uint32_t type = 0, value = 0, size = 4;
    ASSERT_EQ(reg::RegQueryValueEx(key, u"count", &type, &value, &size), reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_DWORD);
    EXPECT_EQ(value, 0x12345678u);
    reg::RegCloseKey(key);

    // Reading from a missing subkey gives an empty string. The listing below shows Sub among the
    // subkeys afterward, though nothing else here names it.
    EXPECT_EQ(tree.GetStringNoDefault(u"Sub", u"x"), u"");
    EXPECT_EQ(tree.GetStringNoDefault(u"Child", u"x"), u"");
    RealRegistryTree grand(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                           u"Software\\T\\Child\\Grand");
    ASSERT_EQ(ErrorText(grand.EnsureExists(false)), "");
    names.DestroyAll();
    EXPECT_EQ(ErrorText(tree.EnumSubKeys(names)), "");
    // Both lists come back in name order, not in the order the keys and values were made.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"Child", "Sub"}));
    names.DestroyAll();
    EXPECT_EQ(ErrorText(tree.EnumValueNames(names)), "");
    EXPECT_EQ(Names(names), (std::vector<std::string>{"count", "long"}));

    // Child still holds Grand, so deleting it fails; Sub has nothing under it and goes.
    EXPECT_EQ(ErrorText(tree.DeleteSubKey(u"Child")), "Couldn't delete key Child: ");
    EXPECT_EQ(ErrorText(tree.DeleteSubKey(u"Sub")), "");
    EXPECT_EQ(ErrorText(tree.DeleteValue(u"count")), "");
    // The value is already gone, so the second delete fails.
    EXPECT_EQ(ErrorText(tree.DeleteValue(u"count")), "Did not succeed");
}

TEST_F(RegistrySubtree, EnumerationStopsAtAnOverlongName)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\E");
    ASSERT_EQ(ErrorText(tree.EnsureExists(false)), "");
    // A name of 501 characters, b then 500 x, so it lists after a.
    String longName(u"b");
    for (int i = 0; i < 500; ++i)
        longName << u"x";
    ASSERT_EQ(ErrorText(tree.WriteProfileStr(u"a", u"1")), "");
    ASSERT_EQ(ErrorText(tree.WriteProfileStr(longName, u"2")), "");
    VArray<String> names;
    // Enumeration stops with an error at the overlong name but keeps the names listed before it.
    EXPECT_EQ(ErrorText(tree.EnumValueNames(names)), "No more items");
    EXPECT_EQ(Names(names), std::vector<std::string>{"a"});

    // An empty path is the root itself; listing its values gives none and no error.
    RealRegistryTree rootOnly(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"");
    names.DestroyAll();
    EXPECT_EQ(ErrorText(rootOnly.EnumValueNames(names)), "");
    EXPECT_EQ(names.Size(), 0u);
}

TEST_F(RegistrySubtree, ReadMultipleValues)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\M");
    ASSERT_EQ(ErrorText(tree.EnsureExists(false)), "");
    RealRegistryTree sub(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\M\\Voice");
    ASSERT_EQ(ErrorText(sub.EnsureExists(false)), "");
    ASSERT_EQ(ErrorText(sub.WriteProfileStr(u"Gender", u"Female")), "");
    ASSERT_EQ(ErrorText(sub.WriteProfileStr(u"Language", u"409")), "");
    VArray<String> names, values;
    names.Add(u"Language");
    names.Add(u"Gender");
    // Values come back in the order the names were asked for, Language then Gender, not in the
    // order they were written.
    EXPECT_EQ(ErrorText(tree.ReadMultipleValues(u"Voice", names, values)), "");
    EXPECT_EQ(Names(values), (std::vector<std::string>{"409", "Female"}));
    names.Add(u"Age");
    // One absent name makes the call fail with a message naming the subkey.
    EXPECT_EQ(ErrorText(tree.ReadMultipleValues(u"Voice", names, values)),
              "Problem reading multiple values from registry for key Voice");
    EXPECT_EQ(values.Size(), 2u);
}

TEST_F(RegistrySubtree, ExportReplacesTheFileAndImportDoesNothing)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\X");
    ASSERT_EQ(ErrorText(tree.EnsureExists(false)), "");
    ASSERT_EQ(ErrorText(tree.WriteProfileStr(u"v", u"exported")), "");
    std::string file = base + "/export.txt";
    testsupport::WriteFile(file, "old content");
    // Export writes the tree over the file, dropping what was there, and heads the section [X]
    // rather than with the full path.
    EXPECT_EQ(ErrorText(tree.Export(ZEP::FromStdUTF8(file))), "");
    std::string text = testsupport::ReadFile(file);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_NE(text.find("[X]\n\"v\"=\"exported\"\n"), std::string::npos) << text;
    EXPECT_EQ(ErrorText(tree.Import(ZEP::FromStdUTF8(file))), "");
    // rfind from position 0 checks that the message for a path in a missing folder starts with the
    // fixed text.
    EXPECT_EQ(ErrorText(tree.Export(ZEP::FromStdUTF8(base + "/no/such/folder/x.txt")))
                  .rfind("Couldn't save to regfile ", 0),
              0u);
}

} // namespace
