// Voice registrations found only in the first voice tree of the machine's settings.
#include "zepspeech/TTS.h"

#include "SpeechTestSupport.h"
#include "testsupport/ZepText.h"
#include "zeputil/RegistrySubtree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ZEP;

namespace {

char16_t const firstTree[] = u"SOFTWARE\\Microsoft\\Speech_OneCore\\Voices\\Tokens";
char16_t const secondTree[] = u"SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens";

void Register(String tree, String token, String name)
{
    RealRegistryTree key(RealRegistryTree::CurrentUserRoot(), u"HKEY_CURRENT_USER",
                         tree + u"\\" + token + u"\\Attributes");
    ASSERT_EQ(testsupport::ErrorText(key.EnsureExists(false)), "");
    EXPECT_EQ(testsupport::ErrorText(key.WriteProfileStr(u"Name", name)), "");
    EXPECT_EQ(testsupport::ErrorText(key.WriteProfileStr(u"SayAsSupport", u"x")), "");
}

bool MachineHas(String path)
{
    RealRegistryTree key(RealRegistryTree::LocalMachineRoot(), u"HKEY_LOCAL_MACHINE", path);
    return testsupport::ErrorText(key.CheckExists(true)).empty();
}

} // namespace

TEST(VoiceRegistrations, NamesTheTokensOfTheFirstTreeOnlyAndStopsWhereTheMachineIsReadOnly)
{
    SpeechTestFolder folder;
    // The machine's settings are read-only to the program: they are made as the user's
    // settings and then moved into the machine's folder.
    ::mkdir(folder.Path("user").c_str(), 0700);
    ::mkdir(folder.Path("machine").c_str(), 0700);
    ::setenv("QUILLORA_REGISTRY_USER_DIR", folder.Path("user").c_str(), 1);
    ::setenv("QUILLORA_REGISTRY_MACHINE_DIR", folder.Path("machine").c_str(), 1);

    VArray<String, String> names;
    CheckRegistryForNewVoices(names); // no trees at all
    EXPECT_EQ(names.Size(), 0u);

    Register(firstTree, u"VoiceC", u"Carol");
    Register(firstTree, u"VoiceA", u"Alice");
    Register(firstTree, u"VoiceB", u"Bob");
    Register(secondTree, u"VoiceB", u"Bob");
    Register(secondTree, u"VoiceD", u"Dan");
    folder.Write("machine/registry.txt", folder.Read("user/registry.txt"));
    ASSERT_TRUE(MachineHas(String(firstTree) + u"\\VoiceA\\Attributes"));

    CheckRegistryForNewVoices(names);
    ASSERT_EQ(names.Size(), 2u);
    EXPECT_EQ(ToStdUTF8(names[0]), "VoiceA");
    EXPECT_EQ(ToStdUTF8(names[1]), "VoiceC");
    // The copy stopped silently at the first write.
    EXPECT_FALSE(MachineHas(String(secondTree) + u"\\VoiceA"));
    EXPECT_TRUE(MachineHas(String(secondTree) + u"\\VoiceD\\Attributes"));
    EXPECT_EQ(folder.Log(), "");
}
