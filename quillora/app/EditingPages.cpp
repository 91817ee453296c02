// The pages of the production wizard and the office page that leads into them.
#include "app/EditingPages.h"

#include <string>

#include "app/TessaryApp.h"
#include "app/WizardNeighbours.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Html.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::String;
using StringMap = ZEP::WebFormHandler::StringMap;

namespace {

// Marker where InsertSelectOptions puts the drop-down lists of characters, personnel and scenes.
constexpr char16_t kSelectMarker[] = u"<div class=\"select-style\">";

// Puts text right after the opening value quote of the input named field; false when the page
// has no such input.
bool InsertAtValue(String& page, char16_t const* field, String const& text)
{
    // Only the first input with that name is used. The value quote searched for is the first one
    // after the name, which could belong to a later tag if that input has none. For example,
    // name="Person" value="" becomes value="Alice".
    int at = page.Find(String(u"name=\"") + field + u"\"");
    if (at < 0)
        return false;
    String const value(u"value=\"");
    int v = page.Find(value, static_cast<size_t>(at));
    if (v < 0)
        return false;
    ZEP::InsertMarkup(page, static_cast<size_t>(v) + value.Len(), ZEP::PageWriter() << text);
    return true;
}

// The text for a query value: letters, digits and "-._~" as they are, every other byte of its
// UTF-8 form as %XX, so that "&", "=", "?", "+" and "%" arrive as typed.
String PercentEncoded(String const& text)
{
    // Each byte is written as its high and low hex digit. "Tom & Jerry" becomes
    // "Tom%20%26%20Jerry", and "é", two bytes in UTF-8, becomes "%C3%A9".
    static char const digits[] = "0123456789ABCDEF";
    std::string const bytes = ZEP::ToStdUTF8(text);
    String out;
    for (unsigned char c : bytes) {
        bool const plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out << static_cast<char16_t>(c);
        } else {
            out << u'%' << static_cast<char16_t>(digits[c >> 4]) << static_cast<char16_t>(digits[c & 15]);
        }
    }
    return out;
}

// A direction of search, +1 or -1, from the index given and the index kept before (which the
// given one replaces): backwards for a step back, and from the first to the last.
int SearchDirection(int given, int& kept, int count)
{
    // A kept index out of range, such as one from a production with more entries, starts again at
    // 0.
    if (kept < 0 || kept >= count)
        kept = 0;
    // An index out of range searches forward and leaves kept as it was.
    if (given < 0 || given >= count)
        return 1;
    // With count 5: kept 2 and given 1 searches backwards; kept 0 and given 4 is a step back
    // across the wrap; kept 4 and given 0 searches forward.
    bool const back = given < kept || (kept == 0 && given == count - 1);
    kept = given;
    return back ? -1 : 1;
}

// The first index from start, moving by direction and wrapping, at most once round, that
// passes; start when none does.
template <typename Passes> int FirstFrom(int start, int direction, int count, Passes passes)
{
    for (int k = 0; k < count; ++k) {
        // The double modulo wraps negative values. With start 0, direction -1 and count 5, k = 1
        // gives index 4.
        int const i = ((start + direction * k) % count + count) % count;
        if (passes(i))
            return i;
    }
    // The returned start may itself fail the test, so callers can get an index that does not pass.
    return start;
}

} // namespace

EditingPages::EditingPages(TessaryApp& app, ProductionStore& productionStore)
    : app(app)
    , productionStore(productionStore)
{
}

void EditingPages::ShowCreateProductionPage(bool first, StringMap const* values)
{
    // Recording "Production" makes ShowOfficePage open the production rather than the job next
    // time.
    productionStore.settings.WriteProfile(u"LastViewed", u"Production");
    app.DisableTab(app.tabStates[0]);
    String page(first ? u"createfirstproduction_" : u"createproduction_");
    app.ShowLocalTemplatePage(page + app.language + u".htm", values);
}

void EditingPages::ShowEditProductionPage()
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    // Without a current production nothing is shown.
    if (!record)
        return;
    productionStore.settings.WriteProfile(u"LastViewed", u"Production");
    app.DisableTab(app.tabStates[0]);
    StringMap values("param_name_value_pairs 16");
    values.SetCapacityIncrease(61);
    values.Add(u"ProductionName", record->Name);
    values.Add(u"Writer", record->Writer);
    values.Add(u"BookDetails", record->Book);
    app.ShowLocalTemplatePage(String(u"editproduction_") + app.language + u".htm", &values);
}

void EditingPages::ShowAddCharacterPage(StringMap const* values)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    if (!record)
        return;
    app.DisableTab(app.tabStates[0]);
    String page;
    // Each page shown from here on is shown only when LoadPageWithSubtitle returns a non-empty
    // string.
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"addcharacter"), record).IsEmpty())
        return;
    page = ZEP::WebFormHandler::InsertSelectOptions(page, kSelectMarker, record->Characters, true,
                                                    u"character_selector", nullptr);
    app.ShowFormattedPage(page, values);
}

void EditingPages::ShowAddCastAndCrewPage(StringMap const* values)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    if (!record)
        return;
    app.DisableTab(app.tabStates[0]);
    String page;
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"addcastandcrew"), record).IsEmpty())
        return;
    ZEP::VArray<String, String> options;
    for (size_t i = 0; i < record->Personnel.Size(); ++i) {
        PersonnelEntry const& person = record->Personnel.ValueAt(i);
        // Each option reads "Name-Email".
        options.Add(person.Name + u"-" + person.Email);
    }
    // With no personnel the select marker is left untouched.
    if (options.Size() > 0)
        page =
            ZEP::WebFormHandler::InsertSelectOptions(page, kSelectMarker, options, true, String(), nullptr);
    app.ShowFormattedPage(page, values);
}

void EditingPages::ShowAssignRolesPage(int personIndex)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    if (!record || personIndex < 0 || static_cast<size_t>(personIndex) >= record->Personnel.Size())
        return;
    // Kept before the page is loaded, so the choice of person stays even when loading fails.
    selectedRolesPerson = personIndex;
    app.DisableTab(app.tabStates[0]);
    String page;
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"assignroles"), record).IsEmpty())
        return;
    PersonnelEntry const& person = record->Personnel.ValueAt(static_cast<size_t>(personIndex));
    InsertAtValue(page, u"Person", person.Name);

    for (PersonnelEntry::CrewFlag const& crew : PersonnelEntry::kCrewFlags) {
        // kCrewFlags pairs a flag member with an input name; "person.*crew.flag" reads that member
        // of this person.
        if (!(person.*crew.flag))
            continue;
        int at = page.Find(String(u"name=\"") + crew.name + u"\"");
        if (at >= 0)
            ZEP::InsertMarkup(page, static_cast<size_t>(at), ZEP::PageWriter() << u" CHECKED ");
    }

    // The "+ 4" below skips the four characters of "</p>", so the character checkboxes follow that
    // paragraph.
    int const close = ZEP::MarkedClose(page, u"id=\"roles\"", u"</p>");
    if (close >= 0) {
        ZEP::PageWriter lines;
        for (size_t i = 0; i < record->Characters.Size(); ++i) {
            String const& character = record->Characters[i];
            lines << ZEP::newline << u"<label class=\"description\">" << character << u"</label>"
                  << u"<input name=\"" << character << u"\" type=\"checkbox\" value=\"\"";
            if (person.Roles.Find(character) >= 0)
                lines << u" CHECKED ";
            lines
                << u" onclick=\"checkRoleChange('http://rolechange_placeholder.htm?src=assignroles.htm&Name="
                << PercentEncoded(character) << u"')\" /> &nbsp;";
        }
        ZEP::InsertMarkup(page, static_cast<size_t>(close) + 4, lines);
    }
    app.ShowFormattedPage(page);
}

void EditingPages::ShowAssignPrincipalsPage(int characterIndex, int personIndex)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    // Both lists must be non-empty, because the searches below index into them.
    if (!record || record->Characters.Size() == 0 || record->Personnel.Size() == 0)
        return;
    int const characters = static_cast<int>(record->Characters.Size());
    int const persons = static_cast<int>(record->Personnel.Size());
    int const characterStep = SearchDirection(characterIndex, selectedCharacter, characters);
    int const personStep = SearchDirection(personIndex, selectedPrincipalPerson, persons);

    // Picks the first character, in the search direction, that has at least one actor. When no
    // character has one, the kept index stays.
    selectedCharacter = FirstFrom(selectedCharacter, characterStep, characters, [&](int i) {
        ZEP::NonSortableVArray<PersonnelEntry> actors;
        record->GetActorsOfCharacter(actors, record->Characters[static_cast<size_t>(i)]);
        return actors.Size() > 0;
    });
    String const character = record->Characters[static_cast<size_t>(selectedCharacter)];
    // Picks the first person holding the chosen character's role. When nobody holds it, the kept
    // person is shown.
    selectedPrincipalPerson = FirstFrom(selectedPrincipalPerson, personStep, persons, [&](int i) {
        return record->Personnel.ValueAt(static_cast<size_t>(i)).Roles.Find(character) >= 0;
    });
    PersonnelEntry const& person = record->Personnel.ValueAt(static_cast<size_t>(selectedPrincipalPerson));

    app.DisableTab(app.tabStates[0]);
    String page;
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"assignprincipals"), record).IsEmpty())
        return;
    InsertAtValue(page, u"Character", character);
    InsertAtValue(page, u"Person", person.Name);

    StringMap values("param_name_value_pairs 15");
    values.SetCapacityIncrease(61);
    int const role = person.Roles.Find(character);
    ActingRole const* acting = role >= 0 ? &person.Roles.ValueAt(static_cast<size_t>(role)) : nullptr;
    // A person without this role, or with neither flag set, is shown as "Alternate".
    values.Add(u"Status",
               acting && acting->Principal        ? u"Principal"
                   : acting && acting->Understudy ? u"Understudy"
                                                  : u"Alternate");
    app.ShowUnwrappedPage(ZEP::WebFormHandler::FillTemplate(page, values, String()));
}

void EditingPages::ShowAddScenesPage(int sceneIndex, StringMap const* values)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    if (!record)
        return;
    app.DisableTab(app.tabStates[0]);
    String page;
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"addscenes"), record).IsEmpty())
        return;
    // A sceneIndex below zero passes no index, so no scene is marked.
    page =
        ZEP::WebFormHandler::InsertSelectOptions(page, kSelectMarker, record->Scenes, true, u"scene_selector",
                                                 sceneIndex >= 0 ? &sceneIndex : nullptr);
    app.ShowFormattedPage(page, values);
}

void EditingPages::ShowPersonnelEmailPage(String person)
{
    ProductionRecord const* record = productionStore.currentProduction.get();
    if (!record || record->Personnel.Size() == 0)
        return;
    app.DisableTab(app.tabStates[0]);
    // An empty or unknown name shows the first entry.
    int at = person.IsEmpty() ? 0 : record->Personnel.Find(person);
    PersonnelEntry const& shown = record->Personnel.ValueAt(static_cast<size_t>(at < 0 ? 0 : at));
    String page;
    if (app.LoadPageWithSubtitle(page, app.LocalTemplatePath(u"personnelemail"), record).IsEmpty())
        return;
    // The e-mail is filled in only when the page has a "Person" input.
    if (InsertAtValue(page, u"Person", shown.Name))
        InsertAtValue(page, u"Email", shown.Email);
    app.ShowFormattedPage(page);
}

void EditingPages::ShowOfficePage()
{
    app.personalDetailsPage.ReadUserName();
    // The first office page shown after installing turns the "JustInstalled" profile setting off.
    if (app.ReadToggle(u"JustInstalled", u"yes", u"no", u"yes") == u"yes")
        productionStore.settings.WriteProfile(u"JustInstalled", u"no");
    ProductionRecord const* record = productionStore.currentProduction.get();
    bool const job = app.ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") != u"Production";
    // Either the last-viewed job or the production is missing, depending on which one was viewed
    // last.
    if (job ? !productionStore.currentJob : !record) {
        if (app.HasNoProductionOrJob()) {
            // At every start without a production and a job, the what-to-do page leads on.
            app.DisableTab(app.tabStates[0]);
            app.ShowLocalTemplatePage(String(u"whattodonext_") + app.language + u".htm");
            return;
        }
        // Nothing open: the customise page leads to the productions and jobs.
        app.tabsActive = true;
        app.ShowCustomisePage();
        return;
    }
    // A job goes straight to the report. A production goes to the first wizard step whose data is
    // empty or whose "…Finished" entry is still "no".
    if (job) {
        ShowOfficeReport(app);
    } else {
        auto notFinished = [&](char16_t const* entry) {
            // Without an appConfig, every step counts as unfinished.
            return !app.appConfig || app.appConfig->GetString(u"Application", entry, u"no") == u"no";
        };
        app.DisableTab(app.tabStates[0]);
        if (record->Characters.Size() == 0 || productionStore.CharactersNotFinished())
            ShowAddCharacterPage();
        else if (record->Personnel.Size() == 0 || notFinished(u"PersonnelFinished"))
            ShowAddCastAndCrewPage();
        else if (record->CountCastCharacters() == 0 || record->CountCrewRoles() == 0 ||
                 notFinished(u"RolesFinished"))
            ShowAssignRolesPage(0);
        else if (notFinished(u"PrincipalsFinished"))
            ShowAssignPrincipalsPage(0, 0);
        else if (record->Scenes.Size() == 0 || notFinished(u"ScenesFinished"))
            ShowAddScenesPage(-1);
        else
            ShowOfficeReport(app);
    }
    // Not reached on the what-to-do path, which returns with the tab still disabled.
    app.tabsActive = true;
}
