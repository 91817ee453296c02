#include "zeputil/RegistrySubtree.h"

#include "RegistryTestFolder.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cerrno>
#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using ZEP::RealRegistryTree;
using ZEP::String;
using ZEP::VArray;

namespace {

std::string Text(ZEP::ErrorInfo* error)
{
    std::string text = error ? ZEP::ToStdUTF8(error->Text()) : std::string("<null>");
    delete error;
    return text;
}

std::vector<std::string> Names(VArray<String> const& names)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < names.Size(); ++i)
        out.push_back(ZEP::ToStdUTF8(names[i]));
    return out;
}

class RegistrySubtree : public RegistryTestFolder {
protected:
    void WriteMachineStore(std::string const& text)
    {
        std::ofstream out(machine + "/" + reg::kStoreFileName, std::ios::binary | std::ios::trunc);
        out << text;
    }
};

TEST_F(RegistrySubtree, OpeningAndCreatingThePath)
{
    WriteMachineStore("[SOFTWARE\\Voices\\Anna]\n\"Name\"=\"Anna\"\n");
    RealRegistryTree machineTree(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                                 u"SOFTWARE\\Missing\\Key");
    EXPECT_EQ(Text(machineTree.CheckExists(true)),
              "Couldn't open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing;  Error code = 000000x2. " +
                  std::string(std::strerror(ENOENT)));
    // SOFTWARE stayed open from the check; the read-only root refuses to make Missing.
    EXPECT_EQ(Text(machineTree.EnsureExists(false)), "Couldn't open HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing: ");

    RealRegistryTree voices(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE",
                            u"SOFTWARE\\Voices\\Anna");
    EXPECT_EQ(voices.GetData(u"Name"), u"") << "read before the path is open";
    ASSERT_EQ(Text(voices.CheckExists(true)), "<null>");
    EXPECT_EQ(voices.GetData(u"Name"), u"Anna");
    EXPECT_EQ(voices.GetData(u"Absent"), u"");

    RealRegistryTree user(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                          u"Software\\Missing\\Key");
    EXPECT_NE(Text(user.CheckExists(false)), "<null>");
    EXPECT_EQ(Text(user.EnsureExists(false)), "<null>");
    RealRegistryTree again(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                           u"Software\\Missing\\Key");
    EXPECT_EQ(Text(again.CheckExists(true)), "<null>");
}

TEST_F(RegistrySubtree, ValuesEnumerationAndDeletion)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\T");
    ASSERT_EQ(Text(tree.EnsureExists(false)), "<null>");
    VArray<String> names;
    EXPECT_EQ(Text(tree.EnumSubKeys(names)), "<null>");
    EXPECT_EQ(names.Size(), 0u);

    String longText;
    for (int i = 0; i < 300; ++i)
        longText << static_cast<char16_t>(u'A' + i % 26);
    ASSERT_EQ(Text(tree.WriteProfileStr(u"long", longText)), "<null>");
    EXPECT_EQ(tree.GetData(u"long"), longText);
    ASSERT_EQ(Text(tree.WriteProfileDWORD(u"count", 0x12345678ul)), "<null>");
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\T", reg::KEY_READ, &key),
              reg::ERROR_SUCCESS);
    uint32_t type = 0, value = 0, size = 4;
    ASSERT_EQ(reg::RegQueryValueEx(key, u"count", &type, &value, &size), reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_DWORD);
    EXPECT_EQ(value, 0x12345678u);
    reg::RegCloseKey(key);

    EXPECT_EQ(tree.GetStringNoDefault(u"Sub", u"x"), u"");
    EXPECT_EQ(tree.GetStringNoDefault(u"Child", u"x"), u"");
    RealRegistryTree grand(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                           u"Software\\T\\Child\\Grand");
    ASSERT_EQ(Text(grand.EnsureExists(false)), "<null>");
    names.DestroyAll();
    EXPECT_EQ(Text(tree.EnumSubKeys(names)), "<null>");
    EXPECT_EQ(Names(names), (std::vector<std::string>{"Child", "Sub"}));
    names.DestroyAll();
    EXPECT_EQ(Text(tree.EnumValueNames(names)), "<null>");
    EXPECT_EQ(Names(names), (std::vector<std::string>{"count", "long"}));

    EXPECT_EQ(Text(tree.DeleteSubKey(u"Child")), "Couldn't delete key Child: ");
    EXPECT_EQ(Text(tree.DeleteSubKey(u"Sub")), "<null>");
    EXPECT_EQ(Text(tree.DeleteValue(u"count")), "<null>");
    EXPECT_EQ(Text(tree.DeleteValue(u"count")), "Did not succeed");
}

TEST_F(RegistrySubtree, EnumerationStopsAtAnOverlongName)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\E");
    ASSERT_EQ(Text(tree.EnsureExists(false)), "<null>");
    String longName(u"b");
    for (int i = 0; i < 500; ++i)
        longName << u"x";
    ASSERT_EQ(Text(tree.WriteProfileStr(u"a", u"1")), "<null>");
    ASSERT_EQ(Text(tree.WriteProfileStr(longName, u"2")), "<null>");
    VArray<String> names;
    EXPECT_EQ(Text(tree.EnumValueNames(names)), "No more items");
    EXPECT_EQ(Names(names), std::vector<std::string>{"a"});

    RealRegistryTree rootOnly(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"");
    names.DestroyAll();
    EXPECT_EQ(Text(rootOnly.EnumValueNames(names)), "<null>");
    EXPECT_EQ(names.Size(), 0u);
}

TEST_F(RegistrySubtree, ReadMultipleValues)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\M");
    ASSERT_EQ(Text(tree.EnsureExists(false)), "<null>");
    RealRegistryTree sub(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\M\\Voice");
    ASSERT_EQ(Text(sub.EnsureExists(false)), "<null>");
    ASSERT_EQ(Text(sub.WriteProfileStr(u"Gender", u"Female")), "<null>");
    ASSERT_EQ(Text(sub.WriteProfileStr(u"Language", u"409")), "<null>");
    VArray<String> names, values;
    names.Add(u"Language");
    names.Add(u"Gender");
    EXPECT_EQ(Text(tree.ReadMultipleValues(u"Voice", names, values)), "<null>");
    EXPECT_EQ(Names(values), (std::vector<std::string>{"409", "Female"}));
    names.Add(u"Age");
    EXPECT_EQ(Text(tree.ReadMultipleValues(u"Voice", names, values)),
              "Problem reading multiple values from registry for key Voice");
    EXPECT_EQ(values.Size(), 2u);
}

TEST_F(RegistrySubtree, ExportReplacesTheFileAndImportDoesNothing)
{
    RealRegistryTree tree(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER", u"Software\\X");
    ASSERT_EQ(Text(tree.EnsureExists(false)), "<null>");
    ASSERT_EQ(Text(tree.WriteProfileStr(u"v", u"exported")), "<null>");
    std::string file = base + "/export.txt";
    {
        std::ofstream(file) << "old content";
    }
    EXPECT_EQ(Text(tree.Export(ZEP::FromStdUTF8(file))), "<null>");
    std::string text = testsupport::ReadFile(file);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_NE(text.find("[X]\n\"v\"=\"exported\"\n"), std::string::npos) << text;
    EXPECT_EQ(Text(tree.Import(ZEP::FromStdUTF8(file))), "<null>");
    EXPECT_EQ(Text(tree.Export(ZEP::FromStdUTF8(base + "/no/such/folder/x.txt")))
                  .rfind("Couldn't save to regfile ", 0),
              0u);
}

} // namespace
