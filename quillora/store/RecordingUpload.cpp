// The user's recordings of one character sent to the web service for the director.
#include "framework/BasicApplication.h"
#include "rules/MailTexts.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "store/TransferPackage.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

// Packs the wave of every line listed in the open role recording, sends the package to the
// recordings endpoint and tells the user the outcome. Returns null on success, or a copy of the
// error for the caller.
ErrorInfo* ProductionStore::UploadRecordings()
{
    String const character = AudioEntry(u"AudioCharacter");
    ExchangeScreens& shown = Screens();
    shown.BeginWait(ZEP::NATIVE(u"Upload of recordings for character: ") + character + u".\n" +
                    ZEP::NATIVE(u"This may take some time."));
    // These are filled inside the lambda so that the message after EndWait can tell which stage
    // failed: reading a line, packing or sending.
    bool sending = false;
    String failedLine;
    String failedWave;
    String refusal;
    // Running the work in a lambda lets every early return still reach EndWait below.
    ErrorInfo* error = [&]() -> ErrorInfo* {
        XMLTag const* name =
            recordings.document ? recordings.document->TopTag()->FindNestedTag(u"CharacterName") : nullptr;
        // The open role recording must belong to the character chosen for audio; otherwise nothing
        // is packed.
        if (!currentJob || !name || name->GetValue() != character)
            return ZEP::MakeError(String(u"No role recording is open for the character"), character);
        String fileName;
        String folder;
        recordings.GetRoleRecordingFileName(fileName, character);
        GetRecordingsFolder(folder);
        if (folder.IsEmpty())
            return ZEP::MakeError(String(u"The job has no recordings folder"));
        TransferPackage package(folder);
        // The mail is HTML: its names go in escaped.
        String message1 = MailText(rules::mailtext::kRecordingAvailable) + ZEP::HtmlEscape(currentJob->Name) +
            u", " + ZEP::HtmlEscape(character);
        // Each scene's first attribute goes into the mail text. Each nested value is taken as a
        // wave name in the recordings folder.
        if (XMLTag const* scenes = recordings.document->TopTag()->FindNestedTag(u"Scenes"))
            for (size_t i = 0; i < scenes->NoOfNestedTags(); ++i) {
                XMLTag const* scene = scenes->GetNestedTag(i);
                if (scene->NoOfAttributes() > 0)
                    message1 << u", " << ZEP::HtmlEscape(scene->GetAttrVal(0));
                for (size_t j = 0; j < scene->NoOfNestedTags(); ++j) {
                    String const line = scene->GetNestedTag(j)->GetValue();
                    package.AddLine(line, folder + ZEP::BaseFile::GetDirSeparator() + line + u".wav");
                }
            }
        // The package is written next to the role recording file, under the role recording's file
        // name.
        if (ErrorInfo* packing = package.Pack(folder + ZEP::BaseFile::GetDirSeparator() + fileName)) {
            failedLine = package.FailedLine();
            failedWave = package.FailedWave();
            return packing;
        }
        // From here on a failure counts as a sending failure and is reported with the service's
        // refusal text.
        sending = true;
        ErrorInfo* sent =
            package.Send(app, endpoint::kRecordings, fileName.Left(fileName.Len() - 4),
                         {{u"Rg", userEmail}, {u"ID", deviceCode}},
                         {{u"ProductionName", currentJob->Name},
                          {u"ProductionCode", currentJob->ProductionCode},
                          {u"Character", character},
                          {u"Msg1", message1},
                          {u"Msg2", String(u"<br />\r\n") + MailText(rules::mailtext::kRecordingCollect)}});
        refusal = package.Refusal();
        return sent;
    }();
    shown.EndWait();
    if (!error) {
        shown.AskBox(
            character +
                ZEP::NATIVE(u": upload successful. To upload recordings for another role, first select "
                            u"Change Scene or Character"),
            true);
        return nullptr;
    }
    // The error is copied before LogAndResetError disposes of it, so that the copy can be returned
    // and its text shown.
    ErrorInfo* returned = error->CopyError();
    String const text = error->Text();
    ZEP::LogAndResetError(error);
    // Messages are chosen by stage: an unreadable line comes first, then a failure before sending,
    // and otherwise a failed upload.
    if (!failedLine.IsEmpty())
        shown.AskBox(ZEP::NATIVE(u"A recorded line cannot be read, so nothing was sent. Record the line "
                                 u"again, then send the recordings again.") +
                         LineAndFile(failedLine, failedWave),
                     true);
    else if (!sending)
        shown.AskBox(ZEP::NATIVE(u"The recordings could not be prepared for sending:") + u"\n" + text, true);
    else
        shown.AskBox(FailedRequestText(refusal, *returned, NoAnswerText(app),
                                       ZEP::NATIVE(u"The recordings could not be uploaded:")),
                     true);
    return returned;
}
