// The director collects the cast's recordings into the production's mixings folder and reminds
// the principals of the roles that have sent nothing.
#include <algorithm>
#include <vector>

#include "framework/BasicApplication.h"
#include "rules/MailTexts.h"
#include "store/CharacterFiles.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "store/TransferPackage.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

constexpr char16_t kStageManager[] = u"Stage Manager";

// The value of prefix followed by n; false when the form has no such field.
bool Numbered(ZEP::Map<String, String> const& form, char16_t const* prefix, int n, String& value)
{
    int const at = form.Find(String(prefix) << n);
    if (at < 0)
        return false;
    value = form.ValueAt(static_cast<size_t>(at));
    return true;
}

// Whom a reminder for the role goes to: its principal, or for the stage directions the
// person holding the stage-manager flag; empty when there is none.
String PersonOfRole(ProductionRecord const& production, String const& role)
{
    String person;
    if (role == kStageManager) {
        for (size_t i = 0; i < production.Personnel.Size(); ++i)
            if (production.Personnel.ValueAt(i).SM)
                return production.Personnel.ValueAt(i).Name;
        return person;
    }
    production.GetPrincipalOfCharacter(person, role);
    return person;
}

} // namespace

void ProductionStore::GetRecordingsAndSendReminders(ZEP::Map<String, String> const& parameters)
{
    ExchangeScreens& shown = Screens();
    shown.BeginWait(
        ZEP::NATIVE(u"Downloading recordings and / or sending reminders. This may take some time."));
    String folder;
    GetMixingsFolder(folder);
    ErrorInfo* failure = currentProduction ? nullptr : ZEP::MakeError(String(u"No production is open"));
    String role;
    for (int n = 1; !failure && Numbered(parameters, u"updated", n, role); ++n) {
        shown.SetWaitMessage(String(u"Download of script audio for ") + role);
        if (folder.IsEmpty()) {
            failure = ZEP::MakeError(String(u"The production has no mixings folder"));
            break;
        }
        // Only the role's own transfer may land here, so that no reply can overwrite another
        // role's recording or the mix.
        // It lands under the role's name among this folder's files, whichever of the role's names
        // the sender's files bear.
        String const code = MakeFileSafeName(currentProduction->ProductionCode);
        String const expected = code + u"_" + CharacterFiles(currentProduction.get(), folder, code)(role);
        std::vector<String> const names = CharacterFiles::PossibleNames(role);
        String received;
        failure = TransferPackage::Receive(
            app,
            [&](uint32_t number) {
                return MakeServiceRequest(endpoint::kGetRecordings,
                                          {{u"Rg", userEmail},
                                           {u"ID", deviceCode},
                                           {u"OriginalName", currentProduction->OriginalName},
                                           {u"Character", role},
                                           {u"Filenumber", String() << number},
                                           {u"ProductionCode", currentProduction->ProductionCode}});
            },
            nullptr, folder, received);
        bool const ours = std::any_of(names.begin(), names.end(),
                                      [&](String const& name) { return received == code + u"_" + name; });
        if (!failure && !ours)
            failure =
                ZEP::MakeError(String(u"The received recording is not of the role asked for:"), received);
        if (!failure)
            failure = TransferPackage::Unpack(folder, received + u".dat", expected);
    }
    for (int n = 1; !failure && Numbered(parameters, u"outstanding", n, role); ++n) {
        shown.SetWaitMessage(ZEP::NATIVE(u"Reminder email for ") + role);
        String const person = PersonOfRole(*currentProduction, role);
        ErrorInfo* error = notifications.Send(
            person, MailText(rules::mailtext::kReminder) + ZEP::HtmlEscape(role) + u". ",
            MailText(rules::mailtext::kReminderHow),
            // The production's name on a line of its own, not run into the sentence before.
            String(u"<br />\r\n") + MailText(rules::mailtext::kReminderProduction) +
                ZEP::HtmlEscape(currentProduction->Name));
        if (!error)
            continue;
        ZEP::LogAndResetError(error);
        if (shown.AskBox(
                ZEP::NATIVE(u"There was a problem emailing cast member: ") + person +
                    ZEP::NATIVE(u". Go to MORE tab, and hit the 'Email Personnel' button to check and edit "
                                u"the email as necessary."),
                true) < 0) {
            shown.EndWait();
            return;
        }
    }
    shown.EndWait();
    String message = ZEP::NATIVE(u"All recording retrievals and / or reminders done.");
    if (failure) {
        message = DownloadProblemText(*failure);
        ZEP::LogAndResetError(failure);
    }
    if (shown.AskBox(message, true) >= 0)
        shown.ShowCustomisePage();
}
