// The production mix between the director and cast and crew: sent from the production's
// Mixings folder, received into the job's Playbacks folder as its playback description.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "framework/BasicApplication.h"
#include "framework/ProxyApp.h"
#include "rules/MailTexts.h"
#include "store/CharacterFiles.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "store/TransferPackage.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace fs = std::filesystem;

namespace {

// The path is built from the UTF-8 form of the string.
fs::path PathOf(String const& path) { return fs::path(ZEP::ToStdUTF8(path)); }

// Moves the files of the received mix from staging into folder, the description last, so that
// the description names waves that are there.
[[nodiscard]] ErrorInfo* MoveIntoPlace(fs::path const& staging, fs::path const& folder,
                                       std::string const& description)
{
    std::vector<fs::path> files;
    std::error_code failed;
    // A listing that cannot be opened sets failed instead of throwing, and it is reported below;
    // subfolders and the description are skipped here.
    for (auto const& entry : fs::directory_iterator(staging, failed))
        if (entry.is_regular_file() && entry.path().filename() != description)
            files.push_back(entry.path());
    if (failed)
        return ZEP::MakeError(String(u"The received mix cannot be listed: "),
                              ZEP::FromStdUTF8(failed.message()));
    // The description is added after every wave, so once it is in place the waves it names are
    // there too.
    files.push_back(staging / description);
    // The first failed move stops the loop, and files already moved stay in folder.
    for (fs::path const& file : files)
        if (ErrorInfo* error = ZEP::MoveFileIntoPlace(ZEP::FromStdUTF8(file.string()),
                                                      ZEP::FromStdUTF8((folder / file.filename()).string())))
            return error;
    return nullptr;
}

} // namespace

// This needs an open job, since currentJob is read without a check; the mix counts as there when
// "<production code>.xml", for example "AB12.xml", opens in the Playbacks folder.
bool ProductionStore::HasDownloadedMix()
{
    String folder;
    GetPlaybacksFolder(folder);
    if (folder.IsEmpty())
        return false;
    ZEP::DiscDirectory directory(folder);
    DiscardError(directory.EnsureExists()); // a folder not made holds no mix: found below
    ZEP::ReadableFile description(
        folder + ZEP::BaseFile::GetDirSeparator() + currentJob->ProductionCode + u".xml", nullptr);
    // Only whether Open succeeds matters, so the error is freed and not logged.
    ErrorInfo* error = description.Open();
    bool const there = !error;
    delete error;
    return there;
}

// The wait page stays up through packing and sending, and the outcome is told in one box; an error
// is returned only when packing failed, since a failed send is told in the box and nullptr is
// returned.
ErrorInfo* ProductionStore::UploadMix()
{
    ExchangeScreens& shown = Screens();
    shown.BeginWait(ZEP::NATIVE(u"Sending audio mix.") + u"\n" +
                    ZEP::NATIVE(u"The upload may take some time."));
    // This tells a failure while packing (false) from one while sending (true), and each is worded
    // differently below.
    bool sending = false;
    String failedLine;
    String failedWave;
    String refusal;
    // The lambda lets every early return still reach EndWait below.
    ErrorInfo* error = [&]() -> ErrorInfo* {
        String folder;
        GetMixingsFolder(folder);
        // An empty folder is taken to mean that no production with a code is open.
        if (folder.IsEmpty())
            return ZEP::MakeError(String(u"No production with a production code is open"));
        String const code = currentProduction->ProductionCode;
        TransferPackage package(folder);
        // When a line fails, the package names that line and its wave, so the box can point to
        // them.
        if (ErrorInfo* packing = PackMix(folder, package)) {
            failedLine = package.FailedLine();
            failedWave = package.FailedWave();
            return packing;
        }
        sending = true;
        ErrorInfo* sent =
            package.Send(app, endpoint::kMixes, code, {},
                         {{u"ProductionName", currentProduction->Name},
                          {u"ProductionCode", code},
                          {u"Rg", userEmail},
                          {u"ID", deviceCode},
                          {u"Msg1", MailText(rules::mailtext::kMixAvailable)},
                          // The service puts the name between the two: the next sentence starts a line.
                          {u"Msg2", String(u"<br />\r\n") + MailText(rules::mailtext::kMixCollect)}});
        // The refusal is read here, before the package is destroyed at the end of the lambda.
        refusal = package.Refusal();
        return sent;
    }();
    shown.EndWait();
    if (!sending && error) {
        // Told here: the mixer leaves the wait page on the word of this box.
        String const text = error->Text();
        // The copy is taken before error goes to LogAndResetError, and it is the copy that the
        // caller receives.
        ErrorInfo* returned = error->CopyError();
        ZEP::LogAndResetError(error);
        shown.AskBox(failedLine.IsEmpty()
                         ? ZEP::NATIVE(u"The mix could not be prepared for sending:") + u"\n" + text
                         : ZEP::NATIVE(u"A line of the mix cannot be read, so the mix was not sent. Replace "
                                       u"the line in the mixer, then send the mix again.") +
                             LineAndFile(failedLine, failedWave),
                     true);
        return returned;
    }
    // After a send, failed or not, the outcome is told only in the box.
    if (error) {
        String const text = FailedRequestText(refusal, *error, NoAnswerText(app),
                                              ZEP::NATIVE(u"The mix could not be uploaded:"));
        ZEP::LogAndResetError(error);
        shown.AskBox(text, true);
    } else {
        shown.AskBox(
            ZEP::NATIVE(u"Mix uploaded successfully. The cast and crew will be informed by email that a "
                        u"new production audio mix is available for download."),
            true);
    }
    return nullptr;
}

// The mix description is read, and each line's wave is added to the package under "<character
// file>_<wave>"; the character file "Ophelia" with wave "L3" gives "Ophelia_L3". The description
// itself is packed last.
ErrorInfo* ProductionStore::PackMix(String const& folder, TransferPackage& package)
{
    String mixPath;
    GetMixXmlPath(mixPath);
    // The lines packed are those of the description sent.
    ZEP::XML mix;
    if (ErrorInfo* unreadable = mix.ReadFile(mixPath))
        return unreadable;
    String const code = currentProduction->ProductionCode;
    CharacterFiles names(currentProduction.get(), folder, code);
    XMLTag const* scenes = mix.TopTag()->FindNestedTag(u"Scenes");
    // A description without Scenes adds no waves but is still packed; each nested tag of Scenes is
    // a scene, and each of its nested tags is a line.
    for (size_t s = 0; scenes && s < scenes->NoOfNestedTags(); ++s) {
        XMLTag const* scene = scenes->GetNestedTag(s);
        for (size_t l = 0; l < scene->NoOfNestedTags(); ++l) {
            XMLTag const* line = scene->GetNestedTag(l);
            // Attribute 0 names the character and attribute 1 the wave, and a wave name that is
            // not non-empty letters and digits stops the packing.
            if (line->NoOfAttributes() < 2 || !IsFileSafeName(line->GetAttrVal(1)))
                return ZEP::MakeError(String(u"A mixed line names no wave of the Mixings folder in "),
                                      scene->NoOfAttributes() ? scene->GetAttrVal(0) : String());
            String const character = line->GetAttrVal(0);
            String const file = line->GetAttrVal(1);
            // The character's file name comes from names, which was built for this production,
            // folder and code.
            String const characterFile = names(character);
            package.AddLine(characterFile + u"_" + file, ExchangeWavePath(folder, code, characterFile, file));
        }
    }
    return package.Pack(mixPath);
}

// Two lines are added for the box, each starting on a line of its own: "Line: …" and then "File:
// …".
String ProductionStore::LineAndFile(String const& line, String const& wave)
{
    return String(u"\n") + ZEP::NATIVE(u"Line: ") + line + u"\n" + ZEP::NATIVE(u"File: ") + wave;
}

String ProductionStore::DownloadProblemText(ErrorInfo const& error) const
{
    // A write the disk refused is told by its cause, never as a connection problem.
    String const refused = DamagedFiles::WriteProblemText(error);
    // A non-empty text means the disk refused a write; any other failure is worded as a failed
    // download.
    if (!refused.IsEmpty())
        return refused;
    return FailedRequestText(String(), error, NoAnswerText(app),
                             ZEP::NATIVE(u"The download from the Quillora service failed:"));
}

// The mix is fetched into folder/incoming, checked to be of this job's production, unpacked, and
// moved into folder. ready must come in true, because only the no-piece case sets it false.
ErrorInfo* ProductionStore::ReceiveJobMix(String const& folder, bool& ready)
{
    String const code = currentJob->ProductionCode;
    String const staging = folder + ZEP::BaseFile::GetDirSeparator() + u"incoming";
    // The mix is received aside, so that a download that fails leaves the one there was.
    std::error_code ignored;
    // This clears what an interrupted earlier download left behind, and any error here is ignored.
    fs::remove_all(PathOf(staging), ignored);
    String received;
    bool noPiece = false;
    // The request maker is called with each piece's number, sent as a decimal Filenumber; received
    // is compared below with the job's code.
    ErrorInfo* error = TransferPackage::Receive(
        app,
        [&](uint32_t number) {
            return MakeServiceRequest(endpoint::kGetMix,
                                      {{u"Rg", userEmail},
                                       {u"ID", deviceCode},
                                       {u"ProductionCode", code},
                                       {u"Filenumber", String() << static_cast<int>(number)}});
        },
        u"MixInfo", staging, received, &noPiece);
    // When no piece came and there was no error, the service has no mix yet, which is not an
    // error.
    if (!error && noPiece)
        ready = false;
    else if (!error && received != code)
        error = ZEP::MakeError(String(u"The received mix is not of this job's production: "), received);
    // The pack is named after the received code, for example "AB12.dat".
    if (!error && ready)
        error = UnpackMixFile(staging, received + u".dat");
    // The description is named "<code>.xml", the name HasDownloadedMix looks for.
    if (!error && ready)
        error = MoveIntoPlace(PathOf(staging), PathOf(folder), ZEP::ToStdUTF8(code) + ".xml");
    // This runs on every path, whether the download succeeded or not.
    fs::remove_all(PathOf(staging), ignored);
    return error;
}

// Without an open job, nothing is shown and false is returned; otherwise the result is true only
// when a mix was downloaded, after one box has told the outcome.
bool ProductionStore::DownloadJobMix()
{
    if (!currentJob)
        return false;
    ExchangeScreens& shown = Screens();
    shown.BeginWait(ZEP::NATIVE(u"Downloading audio mix for job. This may take some time."));
    String folder;
    GetPlaybacksFolder(folder);
    bool ready = true;
    // An empty Playbacks folder is taken to mean the job has no production code.
    ErrorInfo* error = folder.IsEmpty() ? ZEP::MakeError(String(u"The job has no production code"))
                                        : ReceiveJobMix(folder, ready);
    shown.EndWait();
    damagedFiles.TellSetAsideLinks(); // a link in place of the Playbacks folder, set aside above
    if (error) {
        String const text = DownloadProblemText(*error);
        ZEP::LogAndResetError(error);
        shown.AskBox(text, true);
        return false;
    }
    if (!ready) {
        shown.AskBox(
            ZEP::NATIVE(u"The audio mix for this production is not ready yet. Contact the director to find "
                        u"out when it might be ready."),
            true);
        return false;
    }
    // This optional callback is given the production code after a success, before the closing box.
    if (mixDownloaded)
        mixDownloaded(currentJob->ProductionCode);
    shown.AskBox(ZEP::NATIVE(u"The audio mix has been sucessfully downloaded to your Quillora app."), true);
    return true;
}
