// Tests of the program on the X server whose users already have their accounts on the local
// service: the director's and Ann's of the headless flows. The headless users read the page
// templates from the source tree and keep their settings in the test's own folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../DownloadedMix.h"
#include "../ServiceUser.h"
#include "ProgramUnderX.h"
#include "store/ProductionStore.h"
#include "zepxml/XML.h"

namespace windowtest {

class ServiceUnderX : public apptest::ServiceFlowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RequireProgramAndScreen());
        if (!ServiceBuilt())
            GTEST_SKIP() << "the local service is not built";
        setenv("QUILLORA_SOURCE_DIR", QUILLORA_SOURCE, 1);
        setenv("XDG_CONFIG_HOME", homes.Path("config").c_str(), 1);
        // The translations the programs load at their start, in every language.
        serviceArguments.insert(serviceArguments.end(), {"--data", QUILLORA_SOURCE "/web/translations"});
        ServiceFlowTest::SetUp();
    }

    // A registered user whose first run is over, in the home given, with simulated sound devices
    // (this machine may have none) and the entries of the section "Application" given.
    static void Prepare(std::filesystem::path const& home, std::string const& serviceHost,
                        std::string const& email, std::string const& device, std::string const& name,
                        std::vector<std::pair<char16_t const*, std::string>> const& entries)
    {
        testsupport::WriteFile((home / "devices.cfg").string(),
                               "[capture Mic]\nafter = noise\n[playback Speakers]\n");
        ProgramSettings settings = FirstRunDone(serviceHost, email, device, name);
        for (auto const& [entry, value] : entries)
            settings.emplace_back(u"Application", entry, value);
        WriteSettings(home, settings);
    }

    // The entries of a production whose set-up steps are over.
    static std::vector<std::pair<char16_t const*, std::string>> SetUpDone()
    {
        std::vector<std::pair<char16_t const*, std::string>> entries;
        for (char16_t const* flag : {u"CharactersFinished", u"PersonnelFinished", u"RolesFinished",
                                     u"PrincipalsFinished", u"ScenesFinished"})
            entries.emplace_back(flag, "yes");
        return entries;
    }

    // The director (home `director`) commits Hamlet with the scene "Act 1", Ann playing Hamlet and
    // Ophelia; Ann accepts in the data folder given, which then holds her mix of Act 1 as
    // downloaded: Ophelia, Hamlet, Ophelia. The production code, or "" when a step failed.
    std::string AnnHoldsTheMixOfAct1(std::string const& director, std::filesystem::path const& data)
    {
        std::string const code = CommitHamlet(director, [](ProductionStore& store) {
            store.editing.ToggleRole(u"Ophelia", 0);
            store.editing.AddScene(u"Act 1");
        });
        if (code.empty() || !AcceptFirstInvitation(data.string()))
            return "";
        apptest::WriteDownloadedMix(data, code, "Act 1", {"Ophelia", "Hamlet", "Ophelia"});
        return code;
    }

    // Hamlet set up in the data folder given, not committed yet, first of its list: Hamlet and
    // Ophelia, Ann (Hamlet) and Bob (Ophelia, Stage Manager), the scene "Act 1".
    static void WriteHamlet(std::filesystem::path const& data)
    {
        ProductionRecord hamlet(u"Hamlet", u"Hamlet", u"W. Shakespeare", u"First Folio");
        for (char16_t const* character : {u"Hamlet", u"Ophelia"})
            hamlet.Characters.AddWithSort(character);
        hamlet.AddPerson(u"Ann", u"ann@example.com").SetActingRole(u"Hamlet", true, false);
        PersonnelEntry& bob = hamlet.AddPerson(u"Bob", u"bob@example.com");
        bob.SM = true;
        bob.SetActingRole(u"Ophelia", true, false);
        hamlet.AppendScene(u"Act 1");
        ZEP::XML document(u"QuilloraProduction");
        WriteProductionRecord(hamlet, document);
        ASSERT_EQ(document.Write(ZEP::FromStdUTF8((data / "Hamlet_Production.xml").string())), nullptr);
        testsupport::WriteFile((data / "ProductionNames.cfg").string(), "Hamlet+Hamlet\n");
    }
};

} // namespace windowtest
