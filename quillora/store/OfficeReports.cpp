// The office reports: the open production's state before a commit with its action buttons, and
// the open job's roles, recordings and scenes, written through the page writer: every text from a
// record, a file, the web service or a downloaded translation goes in escaped.
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::PageWriter;
using ZEP::String;

namespace {

String Tr(char16_t const* english) { return ZEP::NATIVE(english); }

// A date as the status files keep it ("Tuesday Dec 15 2026 - 20:31") in the interface
// language: its weekday, day, month and year in the language's order and words; a date of
// another shape has only its words translated.
String DateInLanguage(String const& date)
{
    String told;
    String word;
    auto flush = [&] {
        if (!word.IsEmpty())
            told << ZEP::NATIVE(word);
        word.SetEmpty();
    };
    ZEP::VArray<String> parts;
    size_t end = 0;
    // The last pass, at i equal to the length, closes the last part. When the date has exactly
    // four parts, end passes the length and nothing is appended.
    for (size_t i = 0; i <= date.Len() && parts.Size() < 4; ++i) {
        if (i == date.Len() || date[i] == u' ') {
            parts.Add(date.Mid(end, i - end));
            end = i + 1;
        }
    }
    // True only for a non-empty text of ASCII digits.
    auto digits = [](String const& text) {
        bool any = false;
        for (size_t i = 0; i < text.Len(); ++i) {
            if (text[i] < u'0' || text[i] > u'9')
                return false;
            any = true;
        }
        return any;
    };
    if (parts.Size() == 4 && digits(parts[2]) && digits(parts[3])) {
        String day = parts[2];
        // Leading zeros go, but one digit stays: "05" becomes "5" and "0" stays "0".
        while (day.Len() > 1 && day[0] == u'0')
            day = day.Mid(1);
        String const pattern = ZEP::NATIVE(u"{weekday} {month} {day} {year}");
        String const fields[][2] = {{u"{weekday}", ZEP::NATIVE(parts[0])},
                                    {u"{month}", ZEP::NATIVE(parts[1])},
                                    {u"{day}", day},
                                    {u"{year}", parts[3]}};
        // Each field name in the pattern is replaced by its value; other characters are copied one
        // at a time.
        for (size_t i = 0; i < pattern.Len();) {
            bool replaced = false;
            for (auto const& field : fields) {
                if (pattern.Mid(i, field[0].Len()) == field[0]) {
                    told << field[1];
                    i += field[0].Len();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                told << pattern.Mid(i, 1);
                ++i;
            }
        }
        if (end < date.Len())
            told << u" " << date.Mid(end);
        return told;
    }
    // Fallback: each run of ASCII letters is translated as one word; every other character is
    // copied as it is.
    for (size_t i = 0; i < date.Len(); ++i) {
        char16_t const c = date[i];
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            word << c;
        } else {
            flush();
            told << c;
        }
    }
    flush();
    return told;
}

// Every button submits under the name Decision, with its translated label as the value.
PageWriter Button(char16_t const* label)
{
    PageWriter button;
    button
        << u"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" autocorrect=\"off\" value=\""
        << Tr(label) << u"\" />" << u" &nbsp; &nbsp;" << ZEP::newline;
    return button;
}

// Puts the button of label in front of buttons.
void PutFirst(PageWriter& buttons, char16_t const* label)
{
    // The new button is built first and the existing ones are appended, then the whole row is
    // copied back.
    PageWriter first = Button(label);
    first << buttons;
    buttons = first;
}

// "<p>", a line break, the body, a line break, the closing ("</p>" or "</p> ") and a line break.
void Paragraph(PageWriter& text, PageWriter const& body, bool blankAfter = false)
{
    text << u"<p>" << ZEP::newline << body << ZEP::newline << u"</p>";
    if (blankAfter)
        text << u" ";
    text << ZEP::newline;
}

void Paragraph(PageWriter& text, String const& body, bool blankAfter = false)
{
    Paragraph(text, PageWriter() << body, blankAfter);
}

// True only when the file opens without error; the error is discarded.
bool CanOpen(String const& path)
{
    ZEP::ReadableFile in(path, nullptr);
    ErrorInfo* error = in.Open();
    bool const opened = !error;
    delete error;
    return opened;
}

ActingRole const* RoleFor(PersonnelEntry const& person, String const& character)
{
    int const at = person.Roles.Find(character);
    return at < 0 ? nullptr : &person.Roles.ValueAt(static_cast<size_t>(at));
}

// The labels of the crew flags set, translated, in the order SM, ASM, Lights, Sound, Props.
ZEP::NonSortableVArray<String> CrewLabels(PersonnelEntry const& person)
{
    ZEP::NonSortableVArray<String> labels;
    bool const flags[] = {person.SM, person.ASM, person.Lights, person.Sound, person.Props};
    char16_t const* const names[] = {u"Stage Manager", u"ASM", u"Lights", u"Sound", u"Props"};
    for (size_t i = 0; i < 5; ++i)
        if (flags[i])
            labels.Add(Tr(names[i]));
    return labels;
}

// The three summary paragraphs: cast by character, crew by person, the scenes.
void AppendSummary(PageWriter& text, ProductionRecord const& record)
{
    text << u"<p>" << ZEP::newline;
    for (size_t c = 0; c < record.Characters.Size(); ++c) {
        String const& character = record.Characters[c];
        String principal;
        record.GetPrincipalOfCharacter(principal, character);
        text << u"<b>" << character << u":</b> " << principal;
        ZEP::NonSortableVArray<PersonnelEntry> actors;
        record.GetActorsOfCharacter(actors, character);
        for (size_t a = 0; a < actors.Size(); ++a) {
            ActingRole const* role = RoleFor(actors[a], character);
            if (role && !role->Principal && !role->Understudy)
                text << u" & " << actors[a].Name;
        }
        for (size_t a = 0; a < actors.Size(); ++a) {
            ActingRole const* role = RoleFor(actors[a], character);
            if (role && role->Understudy)
                text << u" + (" << actors[a].Name << u")";
        }
        text << u". &nbsp;";
    }
    text << ZEP::newline << u"</p>" << ZEP::newline << u"<p>";
    for (size_t p = 0; p < record.Personnel.Size(); ++p) {
        PersonnelEntry const& person = record.Personnel.ValueAt(p);
        ZEP::NonSortableVArray<String> labels = CrewLabels(person);
        if (labels.Size() == 0)
            continue;
        text << u"<b>" << person.Name << u":</b> ";
        for (size_t i = 0; i < labels.Size(); ++i)
            text << (i ? u", " : u"") << labels[i];
        text << u". &nbsp;";
    }
    text << ZEP::newline << u"</p>" << ZEP::newline;
    text << u"<p>" << ZEP::newline << u"<b>" << Tr(u"Scenes") << u": </b>";
    for (size_t s = 0; s < record.Scenes.Size(); ++s)
        text << (s ? u" / " : u"") << record.Scenes[s];
    text << ZEP::newline << u"</p>" << ZEP::newline;
}

// The checks of what is missing before a commit, each told with the button that mends it; false
// when anything is missing.
bool TellWhatIsMissing(PageWriter& text, PageWriter& buttons, ProductionRecord const& record)
{
    buttons << Button(u"Add More Characters");
    String const addCharacters = Tr(u"Press the Add More Characters button below to add characters.");
    if (record.Characters.Size() == 0) {
        Paragraph(text, Tr(u"No characters have been added to the production. ") + addCharacters);
        return false;
    }
    if (record.Characters.Size() == 1) {
        Paragraph(text,
                  Tr(u"Only one character has been added to the production. Quillora is not suitable for "
                     u"monologues or one-person plays. ") +
                      addCharacters,
                  true);
        return false;
    }

    buttons << Button(u"Add More Personnel");
    if (record.Personnel.Size() == 0) {
        Paragraph(text,
                  Tr(u"No actors or backstage personnel have been added to the production. ") +
                      Tr(u"Press the Add More Personnel button to add them."));
        return false;
    }

    buttons << Button(u"Assign Roles and Principals");
    bool ready = true;
    for (size_t p = 0; p < record.Personnel.Size(); ++p) {
        PersonnelEntry const& person = record.Personnel.ValueAt(p);
        if (person.Roles.Size() == 0 && person.CountCrewRoles() == 0) {
            Paragraph(text,
                      Tr(u"Some personnel have not yet been assigned a role. ") +
                          Tr(u"Press the Assign Roles and Principals button below to assign them."),
                      true);
            ready = false;
            break;
        }
    }
    String const assignCharacters =
        Tr(u"Press the Assign Roles and Principals button below to assign the character roles to actors.");
    if (static_cast<size_t>(record.CountCastCharacters()) < record.Characters.Size()) {
        Paragraph(text,
                  Tr(u"Some script characters have not yet had actors assigned to them. ") +
                      assignCharacters);
        ready = false;
    } else {
        for (size_t c = 0; c < record.Characters.Size(); ++c) {
            String principal;
            record.GetPrincipalOfCharacter(principal, record.Characters[c]);
            if (principal.IsEmpty()) {
                // Only reached when every character has an actor but some principal is missing.
                buttons << Button(u"Assign Principals");
                Paragraph(text,
                          Tr(u"Some script characters have not yet had principal actors assigned to them. ") +
                              assignCharacters);
                ready = false;
                break;
            }
        }
    }

    buttons << Button(u"Add More Scenes");
    if (record.CountCrewRoles() == 0) {
        Paragraph(
            text,
            Tr(u"No non-acting roles assigned. At least one non-acting role, such as the Stage "
               u"Manager, must be assigned. ") +
                Tr(u"Press the Assign Roles and Principals button below to assign the backstage roles to "
                   u"personnel."));
        return false;
    }
    if (record.Scenes.Size() == 0) {
        Paragraph(text, Tr(u"No scenes added. At least one scene must be added. "));
        return false;
    }
    return ready;
}

// The state of the cast's recordings on the service and whether the production file differs from
// its committed copy (true without a committed copy).
bool TellRecordingsAndChanges(ProductionStore& store, PageWriter& text, PageWriter& buttons)
{
    // Without a readable committed copy, it returns true at once and no statuses are asked for.
    bool changed = true;
    if (!CanOpen(store.committedXmlPath))
        return changed;
    ZEP::VArray<String> notSupplied, upToDate, updated;
    if (ErrorInfo* error = store.QueryRecordingStatuses(notSupplied, upToDate, updated)) {
        // The status line tells why there is none; collecting may be tried again.
        text << u"<p>" << Tr(u"The state of the cast recordings could not be read:") << u"<br />"
             << ZEP::Lines{error->Text()} << u"</p>" << ZEP::newline;
        PutFirst(buttons, u"Get Recordings And Send Reminders");
        ZEP::LogAndResetError(error);
    } else if (notSupplied.Size() == 0 && updated.Size() == 0) {
        text << u"<p>" << Tr(u"All requested cast recordings have been collected and are up to date.")
             << u"</p>" << ZEP::newline;
    } else {
        text << u"<p>" << Tr(u"Some cast recordings are either not yet supplied or are not fully up to date.")
             << u"</p>" << ZEP::newline;
        PutFirst(buttons, u"Get Recordings And Send Reminders");
    }
    String committed, current;
    // An unreadable committed copy leaves changed true; an unreadable production file makes it
    // false.
    if (ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(store.committedXmlPath, committed)) {
        ZEP::LogAndResetError(error);
    } else if (ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(store.productionXmlPath, current)) {
        ZEP::LogAndResetError(error);
        changed = false;
    } else {
        changed = committed != current;
    }
    return changed;
}

// The invitations that wait for the next commit; true when there are any.
bool TellWaitingInvitations(ProductionStore const& store, PageWriter& text)
{
    ZEP::VArray<String> const waiting = store.commit.WaitingInvitations();
    if (waiting.Size() == 0)
        return false;
    PageWriter names;
    names << Tr(u"These invitations have not gone yet and go with the next commit:");
    for (size_t i = 0; i < waiting.Size(); ++i)
        names << (i == 0 ? u" " : u", ") << waiting[i];
    Paragraph(text, names);
    return true;
}

} // namespace

// Only text is reset here; buttons are appended to what the caller passes in.
PageWriter& ProductionStore::BuildProductionReport(PageWriter& text, PageWriter& buttons)
{
    text = PageWriter();
    if (!currentProduction)
        return text;
    ProductionRecord const& record = *currentProduction;

    if (productions.entries.Size() >= 2) {
        // Named as the productions page lists it: with its code when another has its name.
        int const entry = productions.EntryOf(record);
        String const shown =
            entry >= 0 ? NameShown(productions.entries, static_cast<size_t>(entry)) : record.Name;
        Paragraph(text,
                  PageWriter() << Tr(u"You have created more than one production.") << u"<br />"
                               << Tr(u"The current production is") << u"<br />" << shown << u". <br />"
                               << Tr(u"To change production, go to the More tab."));
    }

    // When something is missing, the report stops here, without the summary.
    if (!TellWhatIsMissing(text, buttons, record))
        return text;
    bool const changed = TellRecordingsAndChanges(*this, text, buttons);
    // Invitations that failed to go wait for a commit, though nothing else changed.
    if (TellWaitingInvitations(*this, text) || changed) {
        PutFirst(buttons, u"Commit Changes");
        Paragraph(text,
                  Tr(u"Project is ready to commit. ") +
                      Tr(u"Unless you wish to make further changes, press the Commit Changes button below to "
                         u"commit."));
    }
    AppendSummary(text, record);
    return text;
}

// mixUpdates entries are a text holding the job's code, then a blank, then the date. Only the
// first entry that holds the code is used, even when it has no blank.
PageWriter& ProductionStore::BuildJobReport(PageWriter& text, ZEP::VArray<String, String> const& mixUpdates)
{
    text = PageWriter();
    if (!currentJob)
        return text;
    ProductionRecord const& job = *currentJob;

    if (jobs.entries.Size() >= 2)
        Paragraph(text,
                  PageWriter() << Tr(u"You have more than one job active.") << u"<br />"
                               << Tr(u"The current job is") << u"<br />" << job.Name << u". <br />"
                               << Tr(u"To change between jobs, go to the More tab."));

    text << u"<p>" << Tr(u"Writer: ") << job.Writer << u". <br />" << Tr(u"Book: ") << job.Book
         << u". <br />  <br />" << ZEP::newline;

    for (size_t i = 0; i < mixUpdates.Size(); ++i) {
        if (job.ProductionCode.IsEmpty() || mixUpdates[i].Find(job.ProductionCode) < 0)
            continue;
        int const blank = mixUpdates[i].Find(u" ");
        if (blank >= 0)
            text << u"<p>" << Tr(u"Full audio mix for this job last obtained: ")
                 << DateInLanguage(mixUpdates[i].Mid(static_cast<size_t>(blank) + 1)) << u".</p>"
                 << ZEP::newline;
        break;
    }

    // The recording state of a role: "Recording", the status and the date.
    auto recording = [&](String const& character) {
        String status, date;
        recordings.GetRoleRecordingStatus(character, job.ProductionCode, status, date);
        String told = Tr(u"Recording") + u" " + ZEP::NATIVE(status);
        if (!date.IsEmpty())
            told << u" " << DateInLanguage(date);
        return told;
    };

    // The job's first personnel entry is the one whose roles are reported.
    PersonnelEntry const* user = job.Personnel.Size() > 0 ? &job.Personnel.ValueAt(0) : nullptr;
    if (user && user->Roles.Size() > 0) {
        text << u"<b>" << Tr(u"Acting Roles") << u"</b> <br /> <br />";
        for (size_t r = 0; r < user->Roles.Size(); ++r) {
            ActingRole const& role = user->Roles.ValueAt(r);
            text << role.Character << u": ";
            // Only principal roles show their recording state.
            if (role.Principal)
                text << Tr(u"Principal") << u". " << recording(role.Character) << u".";
            else if (role.Understudy)
                text << Tr(u"Understudy");
            else
                text << Tr(u"Alternate");
            text << u" <br />";
        }
    }
    // Closes the paragraph opened with the writer and book, whether or not acting roles were
    // listed.
    text << ZEP::newline << u"</p>" << ZEP::newline << u"<p>";

    if (user && user->CountCrewRoles() > 0) {
        text << u"<b>" << Tr(u"Backstage Roles") << u"</b> <br /> <br />";
        bool listed = false;
        if (user->SM) {
            // The Stage Manager is the only crew role shown with its recording state. The others
            // are joined by line breaks.
            text << Tr(u"Stage Manager") << u". " << recording(u"Stage Manager");
            listed = true;
        }
        bool const flags[] = {user->ASM, user->Lights, user->Sound, user->Props};
        char16_t const* const names[] = {u"ASM", u"Lights", u"Sound", u"Props"};
        for (size_t i = 0; i < 4; ++i) {
            if (!flags[i])
                continue;
            if (listed)
                text << u"<br/> ";
            text << Tr(names[i]);
            listed = true;
        }
        text << u". &nbsp;";
    }

    text << ZEP::newline << u"</p>" << ZEP::newline << u"<p>" << ZEP::newline << u"<b>" << Tr(u"Scenes")
         << u"</b> <br /> <br />";
    for (size_t s = 0; s < job.Scenes.Size(); ++s)
        text << job.Scenes[s] << u"<br />";
    text << ZEP::newline << u"</p>" << ZEP::newline;
    return text;
}
