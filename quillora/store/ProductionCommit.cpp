// Commit of the open production to the web service: what changed since the last commit goes
// to the service, the production file becomes the committed copy, newcomers are invited with
// their codes and everybody else gets a summary of the changes.
#include "store/ProductionCommit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/BasicApplication.h"
#include "rules/CommitIds.h"
#include "rules/MailTexts.h"
#include "store/FileSafeName.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::HtmlEscape;
using ZEP::NATIVE;
using ZEP::newline;
using ZEP::String;
using ZEP::VArray;

namespace {

constexpr char16_t kSavingProblem[] = u"Problem saving production data. Please try again.";

char16_t const* YesNo(bool on) { return on ? u"yes" : u"no"; }

void Append(String& list, char16_t const* separator, String const& entry)
{
    if (!list.IsEmpty())
        list << separator;
    list << entry;
}

String Join(VArray<String> const& items, char16_t const* separator)
{
    String joined;
    for (size_t i = 0; i < items.Size(); ++i)
        Append(joined, separator, items[i]);
    return joined;
}

// The items joined by ", ", each placed in the mail as text.
String JoinAsText(VArray<String> const& items)
{
    String joined;
    for (size_t i = 0; i < items.Size(); ++i)
        Append(joined, u", ", HtmlEscape(items[i]));
    return joined;
}

bool SameCrew(PersonnelEntry const& a, PersonnelEntry const& b)
{
    return a.SM == b.SM && a.ASM == b.ASM && a.Lights == b.Lights && a.Sound == b.Sound && a.Props == b.Props;
}

bool AnyCrew(PersonnelEntry const& p) { return p.SM || p.ASM || p.Lights || p.Sound || p.Props; }

char16_t const* RoleKind(ActingRole const& role)
{
    return role.Principal ? u"p" : role.Understudy ? u"u" : u"a";
}

ActingRole const* RoleFor(PersonnelEntry const& person, String const& character)
{
    int const at = person.Roles.Find(character);
    return at < 0 ? nullptr : &person.Roles.ValueAt(static_cast<size_t>(at));
}

bool IsPrincipalOfAny(ProductionRecord const& record, PersonnelEntry const& person)
{
    for (size_t i = 0; i < record.Characters.Size(); ++i) {
        ActingRole const* role = RoleFor(person, record.Characters[i]);
        if (role && role->Principal)
            return true;
    }
    return false;
}

bool SameScenes(ProductionRecord const& a, ProductionRecord const& b)
{
    if (a.Scenes.Size() != b.Scenes.Size())
        return false;
    for (size_t i = 0; i < a.Scenes.Size(); ++i)
        if (a.Scenes[i] != b.Scenes[i])
            return false;
    return true;
}

} // namespace

// What a commit sends, whom it invites and what it tells the others.
struct CommitPlan {
    std::vector<std::pair<char16_t const*, String>> parameters;
    // Names, in ascending order.
    VArray<String> invited;
    String newName, newWriter, newBook;
    VArray<String> addedCharacters, removedCharacters, joined, departed, changedCrew, changedActors;
    // In play order.
    VArray<String> scenes;

    void Add(char16_t const* name, String value) { parameters.emplace_back(name, std::move(value)); }
    bool NothingToTell() const
    {
        return newName.IsEmpty() && newWriter.IsEmpty() && newBook.IsEmpty() && addedCharacters.Size() == 0 &&
            removedCharacters.Size() == 0 && joined.Size() == 0 && departed.Size() == 0 &&
            changedCrew.Size() == 0 && changedActors.Size() == 0 && scenes.Size() == 0;
    }
};

namespace {

void PlanCharacters(ProductionRecord const& record, ProductionRecord const* committed, CommitPlan& plan)
{
    if (!committed) {
        plan.Add(u"AddedCharacters", Join(record.Characters, u","));
        return;
    }
    String added, removed;
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        if (committed->Characters.Find(record.Characters[i]) < 0) {
            Append(added, u",", record.Characters[i]);
            plan.addedCharacters.AddWithSort(record.Characters[i]);
        }
    for (size_t i = 0; i < committed->Characters.Size(); ++i)
        if (record.Characters.Find(committed->Characters[i]) < 0) {
            Append(removed, u",", committed->Characters[i]);
            plan.removedCharacters.AddWithSort(committed->Characters[i]);
        }
    plan.Add(u"AddedCharacters", added);
    plan.Add(u"RemovedCharacters", removed);
}

// The personnel maps are kept in ascending order of Name, so their lookups are binary searches.
PersonnelEntry const* HeldBy(ProductionRecord const* committed, String const& name)
{
    if (!committed)
        return nullptr;
    int const at = committed->Personnel.Find(name);
    return at < 0 ? nullptr : &committed->Personnel.ValueAt(static_cast<size_t>(at));
}

void PlanPersonnel(ProductionRecord const& record, ProductionRecord const* committed, CommitPlan& plan)
{
    String updated;
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        PersonnelEntry const* before = HeldBy(committed, person.Name);
        String const email = person.Email.AsLower();
        if (committed && !before)
            plan.joined.AddWithSort(person.Name);
        // A changed address gets the invitation again: the one sent before may never have come.
        if (!before || before->Email.AsLower() != email) {
            Append(updated, u"]", person.Name + u"," + email);
            plan.invited.AddWithSort(person.Name);
        }
    }
    plan.Add(u"UpdatedPersonnel", updated);
    if (!committed)
        return;
    String removed;
    for (size_t i = 0; i < committed->Personnel.Size(); ++i) {
        String const& name = committed->Personnel.KeyAt(i);
        if (record.Personnel.Find(name) < 0) {
            Append(removed, u",", name);
            plan.departed.AddWithSort(name);
        }
    }
    plan.Add(u"RemovedPersonnel", removed);
}

void PlanCrew(ProductionRecord const& record, ProductionRecord const* committed, CommitPlan& plan)
{
    String updated, removed;
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        PersonnelEntry const* before = HeldBy(committed, person.Name);
        if (before && SameCrew(person, *before))
            continue;
        if (committed && (before || AnyCrew(person)))
            plan.changedCrew.AddWithSort(person.Name);
        if (before && !AnyCrew(person)) {
            Append(removed, u",", person.Name);
            continue;
        }
        String entry = person.Name;
        for (bool flag : {person.SM, person.ASM, person.Lights, person.Sound, person.Props})
            entry << u"," << YesNo(flag);
        Append(updated, u"]", entry);
    }
    plan.Add(u"UpdatedCrewRoles", updated);
    plan.Add(u"RemovedCrewNames", removed);
}

void PlanActing(ProductionRecord const& record, ProductionRecord const* committed, CommitPlan& plan)
{
    String updated, revoked, removed;
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        PersonnelEntry const* before = HeldBy(committed, person.Name);
        if (person.Roles.Size() == 0) {
            if (before && before->Roles.Size() > 0) {
                Append(revoked, u",", person.Name);
                plan.changedActors.AddWithSort(person.Name);
            }
            continue;
        }
        for (size_t c = 0; c < record.Characters.Size(); ++c) {
            String const& character = record.Characters[c];
            ActingRole const* role = RoleFor(person, character);
            ActingRole const* had = before ? RoleFor(*before, character) : nullptr;
            if (!role) {
                if (had) {
                    Append(removed, u"]", person.Name + u"," + character + u",");
                    plan.changedActors.AddWithSort(person.Name);
                }
                continue;
            }
            if (had && String(RoleKind(*had)) == RoleKind(*role))
                continue;
            Append(updated, u"]", person.Name + u"," + character + u"," + RoleKind(*role));
            plan.changedActors.AddWithSort(person.Name);
        }
    }
    plan.Add(u"UpdatedActingRoles", updated);
    plan.Add(u"AllActingRevoked", revoked);
    plan.Add(u"RemovedActingRoles", removed);
}

CommitPlan PlanCommit(ProductionRecord const& record, ProductionRecord const* committed, String const& email,
                      String const& device, String const& id)
{
    CommitPlan plan;
    plan.Add(u"Rg", email);
    plan.Add(u"DeviceID", device);
    plan.Add(u"OriginalName", record.OriginalName);
    plan.Add(u"Name", record.Name);
    plan.Add(u"ProductionCode", record.ProductionCode);
    // The version the changes are made on: the service refuses them when it holds a later one.
    plan.Add(u"Version", BaseVersion(record));
    // The commit's own identity: sent again, it is taken once.
    plan.Add(u"CommitID", id);
    if (committed)
        plan.Add(u"PreviousName", committed->Name);
    if (!committed || record.Name != committed->Name || record.Writer != committed->Writer ||
        record.Book != committed->Book) {
        plan.Add(u"Writer", record.Writer);
        plan.Add(u"Book", record.Book);
    }
    if (committed) {
        if (record.Name != committed->Name)
            plan.newName = record.Name;
        if (record.Writer != committed->Writer)
            plan.newWriter = record.Writer;
        if (record.Book != committed->Book)
            plan.newBook = record.Book;
    }
    PlanCharacters(record, committed, plan);
    PlanPersonnel(record, committed, plan);
    PlanCrew(record, committed, plan);
    PlanActing(record, committed, plan);
    if (!committed || !SameScenes(record, *committed)) {
        plan.Add(u"UpdatedScenes", Join(record.Scenes, u","));
        if (committed)
            plan.scenes = record.Scenes;
    }
    return plan;
}

String InvitationMsg1(ProductionRecord const& record, PersonnelEntry const& person)
{
    String msg = MailText(rules::mailtext::kInvitationWelcome);
    msg << newline;
    if (person.Roles.Size() > 0) {
        msg << MailText(rules::mailtext::kInvitationActor) << newline;
        if (IsPrincipalOfAny(record, person))
            msg << MailText(rules::mailtext::kInvitationPrincipal);
        msg << newline;
    }
    if (person.SM)
        msg << MailText(rules::mailtext::kInvitationStageManager);
    return msg;
}

// Each line of the summary ends in a break: the mail is HTML, where a line end alone runs a name into
// the next sentence.
String SummaryMsg2(CommitPlan const& plan)
{
    String msg;
    struct Line {
        char const* heading;
        String const& text;
    } const lines[] = {{rules::mailtext::kChangedName, plan.newName},
                       {rules::mailtext::kChangedWriter, plan.newWriter},
                       {rules::mailtext::kChangedBook, plan.newBook}};
    for (auto const& line : lines)
        if (!line.text.IsEmpty())
            msg << MailText(line.heading) << HtmlEscape(line.text) << u"<br />" << newline;
    return msg;
}

String SummaryMsg3(CommitPlan const& plan)
{
    String msg;
    struct List {
        char const* heading;
        VArray<String> const& items;
    } const lists[] = {{rules::mailtext::kCharactersAdded, plan.addedCharacters},
                       {rules::mailtext::kCharactersRemoved, plan.removedCharacters},
                       {rules::mailtext::kPersonnelJoined, plan.joined},
                       {rules::mailtext::kPersonnelLeft, plan.departed},
                       {rules::mailtext::kCrewChanged, plan.changedCrew},
                       {rules::mailtext::kActorsChanged, plan.changedActors}};
    for (auto const& list : lists)
        if (list.items.Size() > 0)
            msg << MailText(list.heading) << JoinAsText(list.items) << u"<br />" << newline;
    if (plan.scenes.Size() > 0) {
        msg << MailText(rules::mailtext::kScenesChanged);
        for (size_t i = 0; i < plan.scenes.Size(); ++i)
            msg << static_cast<int>(i + 1) << u". " << HtmlEscape(plan.scenes[i]) << u"<br />" << newline;
    }
    msg << MailText(rules::mailtext::kUpdateJob) << u"<br />" << newline;
    return msg;
}

// A failed write of the committed copy, with its cause (taken).
[[nodiscard]] ErrorInfo* CommittedCopyProblem(ErrorInfo* error)
{
    String const text = String(*error);
    delete error;
    return ZEP::MakeError(NATIVE(u"Cannot copy the production file to the committed file:"), text);
}

// "<production code> <person name>" of each invitation whose mail failed.
constexpr char16_t kPendingInvitations[] = u"PendingInvitations";

void KeepPending(ZEP::BasicApplication& app, VArray<String> const& pending)
{
    if (ErrorInfo* error = app.WriteStringList(kPendingInvitations, pending))
        ZEP::LogAndResetError(error);
}

// A commit that failed: the saving problem, then its cause (taken), with what to do when a write
// failed for a cause the user can mend.
[[nodiscard]] ErrorInfo* SavingProblem(ErrorInfo* cause)
{
    String text = NATIVE(kSavingProblem);
    String const remedy = DamagedFiles::WriteProblemText(*cause);
    if (!remedy.IsEmpty())
        text << u"\n" << remedy;
    text << u"\n" << cause->Text();
    ZEP::LogAndResetError(cause);
    return ZEP::MakeError(text);
}

// The service refused the commit for the version it was made on.
bool RefusedForVersion(ZEP::SoapHandle const& request)
{
    ZEP::XMLTag const* top = request.GetItem() ? request.GetItem()->TopTag() : nullptr;
    ZEP::XMLTag const* prefix = top ? top->FindNestedTag(u"ErrorPrefix") : nullptr;
    return prefix && prefix->GetValue().Find(String(u"Version:")) == 0;
}

// A refusal of the service is told with its reason alone, as trying again would not help; any
// other failure of the request as a saving problem with its cause.
[[nodiscard]] ErrorInfo* SavingProblem(ZEP::BasicApplication const& app, ErrorInfo* error,
                                       ZEP::SoapHandle const& request)
{
    bool refused = false;
    ErrorInfo* told = RequestFailure(app, error, request, &refused);
    return refused ? told : SavingProblem(told);
}

} // namespace

ProductionCommit::ProductionCommit(OpenProductionView const& open, ExchangeScreens* const& screens,
                                   ProductionList& productions, Notifications& notifications,
                                   ServiceCopy& serviceCopy)
    : OpenProductionView(open)
    , screens(screens)
    , productions(productions)
    , notifications(notifications)
    , serviceCopy(serviceCopy)
{
}

ProductionCommit::~ProductionCommit() = default;

ZEP::VArray<String> ProductionCommit::WaitingInvitations() const
{
    ZEP::VArray<String> waiting;
    if (!production || production->ProductionCode.IsEmpty())
        return waiting;
    ProductionRecord const& record = *production;
    ZEP::VArray<String> pending;
    app.ReadStringList(kPendingInvitations, pending);
    String const mark = record.ProductionCode + u" ";
    for (size_t i = 0; i < pending.Size(); ++i)
        if (pending[i].Find(mark) == 0) {
            String const name = pending[i].Mid(mark.Len());
            if (record.Personnel.Find(name) >= 0 && waiting.Find(name) < 0)
                waiting.AddWithSort(name);
        }
    return waiting;
}

ZEP::Map<String, String> ProductionCommit::ReadCrewCodes(ZEP::XML const& reply)
{
    ZEP::Map<String, String> codes("crewcodesmap");
    codes.SetCapacityIncrease(61);
    ZEP::XMLTag const* list = reply.TopTag()->FindNestedTag(u"CrewCodes");
    for (size_t i = 0; list && i < list->NoOfNestedTags(); ++i) {
        ZEP::XMLTag const* entry = list->GetNestedTag(i);
        if (entry->NoOfAttributes() >= 2 && codes.Find(entry->GetAttrVal(0)) < 0)
            codes.Add(entry->GetAttrVal(0), entry->GetAttrVal(1).TrimAll());
    }
    return codes;
}

String ProductionCommit::ReadProductionCode(ZEP::XML const& reply)
{
    ZEP::XMLTag const* tag = reply.TopTag()->FindNestedTag(u"ProductionCode");
    String code = tag ? tag->GetValue().TrimAll() : String();
    return MakeFileSafeName(code) == code ? code : String();
}

ErrorInfo* ProductionCommit::ObtainProductionCode(bool& written)
{
    written = true;
    ProductionRecord& record = *production;
    if (!record.ProductionCode.IsEmpty())
        return nullptr;
    ZEP::SoapHandle request = MakeServiceRequest(
        endpoint::kProductionCode,
        {{u"Rg", userEmail}, {u"DeviceID", deviceCode}, {u"OriginalName", record.OriginalName}});
    if (ErrorInfo* error = SendServiceRequest(app, request))
        return SavingProblem(app, error, request);
    String const code = ReadProductionCode(*request.GetItem());
    if (code.IsEmpty())
        return SavingProblem(ZEP::MakeError(NATIVE(u"The service gave no production code.")));
    record.ProductionCode = code;
    if (ErrorInfo* error = WriteProductionFile(*production, productionXmlPath)) {
        record.ProductionCode.SetEmpty();
        ErrorInfo* told = SavingProblem(error);
        String const text = told->Text();
        delete told;
        written = false;
        if (Screens().AskBox(text, true) >= 0)
            Screens().ShowOfficeReportPage();
    }
    return nullptr;
}

ErrorInfo* ProductionCommit::OfferServiceCopy(String const& refusal)
{
    int const answer = Screens().AskBox(
        refusal + u"\n\n" +
            NATIVE(u"Take the service's copy now? Your changes are made again on it, for you to check before "
                   u"you commit."),
        false);
    if (answer < 0)
        return nullptr;
    if (answer == 0)
        return ZEP::MakeError(NATIVE(u"Your changes are kept on this computer; they are not committed."));
    ServiceCopy::CopyTaken taken = ServiceCopy::CopyTaken::no;
    if (ErrorInfo* error = serviceCopy.TakeServiceCopy(true, taken))
        return error;
    if (taken == ServiceCopy::CopyTaken::keptAside)
        return ZEP::MakeError(
            NATIVE(u"The service's copy is open. This computer held no committed copy to tell "
                   u"your changes from those made elsewhere, so they were not made again on "
                   u"it; your copy is kept as:") +
            u"\n" + serviceCopy.KeptCopyPath() + u"\n" +
            NATIVE(u"Make again on the open copy the changes you want to keep, then commit."));
    return ZEP::MakeError(
        NATIVE(u"The service's copy is open, with your changes made again on it. Check them "
               u"on the office report, then commit."));
}

namespace {

// A new commit's identity: 32 digits of lower-case hexadecimal.
String NewCommitId()
{
    static char const digits[] = "0123456789abcdef";
    std::random_device source;
    std::string id;
    while (id.size() < rules::kCommitIdLength) {
        unsigned const bits = source();
        for (int shift = 0; shift < 32 && id.size() < rules::kCommitIdLength; shift += 4)
            id += digits[(bits >> shift) & 15];
    }
    return ZEP::FromStdUTF8(id);
}

// The record as its file holds it, without its version.
String RecordText(ProductionRecord record)
{
    record.Version.SetEmpty();
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return document.GetText();
}

// The commit being sent, with its identity, kept until its answer is kept.
[[nodiscard]] ErrorInfo* KeepSentCommit(String const& path, ProductionRecord const& sent, String const& id)
{
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(sent, document);
    document.TopTag()->NestTag(u"CommitID", id);
    return document.Write(path);
}

void RemoveSentCommit(String const& path)
{
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(ZEP::ToStdUTF8(path)), ignored);
}

// The commit being sent; false when there is none. One that cannot be read (its file is written
// whole or not at all, so only a damaged disc makes one) is set aside as "<file>.damaged", logged
// with its cause, and taken as none: it would stop every commit.
bool ReadSentCommit(String const& path, ProductionRecord& sent, String& id)
{
    if (!PathExists(path))
        return false;
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(path);
    if (!error)
        error = ReadProductionRecord(document, sent);
    if (!error) {
        ZEP::XMLTag const* tag = document.TopTag()->FindNestedTag(u"CommitID");
        id = tag ? tag->GetValue().TrimAll() : String();
        if (rules::IsCommitId(ZEP::ToStdUTF8(id)))
            return true;
        error = ZEP::MakeError(String(u"The commit being sent has no identity"));
    }
    std::error_code moved;
    std::filesystem::rename(std::filesystem::path(ZEP::ToStdUTF8(path)),
                            std::filesystem::path(ZEP::ToStdUTF8(path + u".damaged")), moved);
    ErrorInfo* told = ZEP::MakeError(path + u": " + error->Text());
    delete error;
    ZEP::LogAndResetError(told);
    if (moved)
        RemoveSentCommit(path);
    return false;
}

// An invitation's identity, which the service mails once: the person's crew code and address.
String InvitationId(String const& crewCode, PersonnelEntry const& person)
{
    return crewCode + u" " + person.Email.AsLower();
}

} // namespace

ErrorInfo* ProductionCommit::ReadCommittedRecord(std::unique_ptr<ProductionRecord>& committedRecord) const
{
    if (PathExists(committedXmlPath)) {
        ZEP::XML document;
        committedRecord = std::make_unique<ProductionRecord>();
        if (ErrorInfo* error = document.ReadFile(committedXmlPath))
            return error;
        if (ErrorInfo* error = ReadProductionRecord(document, *committedRecord))
            return error;
    }
    return nullptr;
}

ErrorInfo* ProductionCommit::SendCommitRequest(CommitPlan const& plan, ZEP::SoapHandle& request)
{
    ErrorInfo* failure = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (failure)
            ZEP::LogAndResetError(failure);
        request = MakeServiceRequest(endpoint::kCommitProduction, {});
        for (auto const& [name, value] : plan.parameters)
            request.GetItem()->AddParameter(name, value);
        failure = SendServiceRequest(app, request);
        if (!failure || !ServiceRefusal(request).IsEmpty())
            break;
    }
    return failure;
}

bool ProductionCommit::MailCommit(ProductionRecord const& record, ProductionRecord const* before,
                                  CommitPlan const& plan, ZEP::Map<String, String> const& crewCodes,
                                  String const& pendingMark, ZEP::VArray<String>& pending)
{
    String const msg2 = MailText(rules::mailtext::kInvitationInstall) + u" " + HtmlEscape(productWebAddress);
    String const msg3Start =
        MailText(rules::mailtext::kInvitationCodes) + HtmlEscape(SplitCode(record.ProductionCode)) + u" ";
    bool const summary = before && !plan.NothingToTell();
    String summary1;
    if (summary)
        summary1 << MailText(rules::mailtext::kChanges) << HtmlEscape(before->Name) << u"<br />" << newline;
    String const summary2 = summary ? SummaryMsg2(plan) : String();
    String const summary3 = summary ? SummaryMsg3(plan) : String();

    // Every invitation before any summary: a stop at an e-mail problem leaves nobody uninvited.
    for (size_t n = 0; n < 2 * record.Personnel.Size(); ++n) {
        bool const invitations = n < record.Personnel.Size();
        PersonnelEntry const& person = record.Personnel.ValueAt(n % record.Personnel.Size());
        bool const invited = plan.invited.Find(person.Name) >= 0;
        if (invited != invitations || (!invited && !summary))
            continue;
        String const crewCode = crewCodes.Find(person.Name) < 0 ? String() : crewCodes[person.Name];
        ErrorInfo* error = invited ? notifications.Send(person.Name, InvitationMsg1(record, person), msg2,
                                                        msg3Start + HtmlEscape(SplitCode(crewCode)), crewCode,
                                                        InvitationId(crewCode, person))
                                   : notifications.Send(person.Name, summary1, summary2, summary3, crewCode);
        if (invited && !error) {
            int const at = pending.Find(pendingMark + person.Name);
            if (at >= 0)
                pending.Remove(static_cast<size_t>(at));
        }
        if (!error)
            continue;
        ZEP::LogAndResetError(error);
        String text = NATIVE(invited ? u"There was a problem emailing crew member: "
                                     : u"There was a problem emailing cast member: ");
        text << person.Name
             << NATIVE(
                    u". Go to MORE tab, and hit the 'Email Personnel' button to check and edit the email as "
                    u"necessary.");
        if (invited)
            text << u" " << NATIVE(u"The invitation is sent again with the next commit.");
        if (Screens().AskBox(text, true) < 0) {
            KeepPending(app, pending);
            return false;
        }
    }
    return true;
}

void ProductionCommit::ListCommittedCode()
{
    // The list entry takes the code, which tells the production from others of its name.
    ProductionRecord const& open = *production;
    if (int const at = productions.EntryOf(open); at >= 0) {
        if (productions.entries[static_cast<size_t>(at)].code.IsEmpty() &&
            IsFileSafeName(open.ProductionCode)) {
            ProductionEntries listed = productions.entries;
            listed[static_cast<size_t>(at)] = {open.Name, open.OriginalName, open.ProductionCode};
            if (ErrorInfo* error = productions.Write(listed))
                ZEP::LogAndResetError(error);
            else
                productions.entries = listed;
        }
    }
}

ErrorInfo* ProductionCommit::SendCommit(ProductionRecord const& sent, String const& id, bool& committed,
                                        String& versionRefusal)
{
    committed = false;
    std::unique_ptr<ProductionRecord> committedRecord;
    if (ErrorInfo* error = ReadCommittedRecord(committedRecord))
        return error;
    ProductionRecord const* before = committedRecord.get();
    CommitPlan plan = PlanCommit(sent, before, userEmail, deviceCode, id);
    // Invitations whose mail failed before go again with this commit.
    ZEP::VArray<String> const waiting = WaitingInvitations();
    for (size_t i = 0; i < waiting.Size(); ++i)
        if (plan.invited.Find(waiting[i]) < 0 && sent.Personnel.Find(waiting[i]) >= 0)
            plan.invited.AddWithSort(waiting[i]);
    ZEP::VArray<String> pending;
    app.ReadStringList(kPendingInvitations, pending);
    String const pendingMark = sent.ProductionCode + u" ";

    // An answer lost on the way is asked for once more at once: the service takes the commit of
    // one identity once, and answers it again as it did.
    ZEP::SoapHandle request;
    ErrorInfo* failure = SendCommitRequest(plan, request);
    if (failure) {
        // Refused: the service did not store it. Otherwise it may have, and it is sent again as
        // the same commit.
        if (!ServiceRefusal(request).IsEmpty())
            RemoveSentCommit(SentCommitPath());
        if (!RefusedForVersion(request))
            return SavingProblem(app, failure, request);
        ZEP::LogAndResetError(failure);
        versionRefusal = ServiceRefusal(request);
        return nullptr;
    }

    // Nothing is kept as committed unless every invited person has a code to be sent.
    ZEP::Map<String, String> const crewCodes = ReadCrewCodes(*request.GetItem());
    String missing;
    for (size_t i = 0; i < plan.invited.Size(); ++i)
        if (crewCodes.Find(plan.invited[i]) < 0 || crewCodes[plan.invited[i]].IsEmpty())
            Append(missing, u", ", plan.invited[i]);
    if (!missing.IsEmpty())
        return SavingProblem(ZEP::MakeError(NATIVE(u"The service gave no crew code for:") + u" " + missing));

    // Every invitation waits until its mail has gone, from before the committed copy is written:
    // a stop after it leaves nobody uninvited.
    for (size_t i = 0; i < plan.invited.Size(); ++i)
        if (pending.Find(pendingMark + plan.invited[i]) < 0)
            pending.Add(pendingMark + plan.invited[i]);
    KeepPending(app, pending);

    // The record sent, with the version the service gave, becomes the committed copy; the
    // production file keeps that version too, which the next commit names.
    ZEP::XMLTag const* versionTag = request.GetItem()->TopTag()->FindNestedTag(u"Version");
    String const version = versionTag ? versionTag->GetValue().TrimAll() : String();
    ProductionRecord record = sent;
    record.Version = version;
    production->Version = version;
    // The commit sent is given up only once both files hold its version: a stop before leaves it
    // to be sent again, and answered as it was.
    ErrorInfo* copyError = WriteProductionFile(record, committedXmlPath);
    if (copyError)
        copyError = CommittedCopyProblem(copyError);
    if (ErrorInfo* unsaved = WriteProductionFile(*production, productionXmlPath)) {
        if (copyError)
            ZEP::LogAndResetError(unsaved);
        else
            copyError = unsaved;
    }
    if (!copyError)
        RemoveSentCommit(SentCommitPath());

    if (!MailCommit(record, before, plan, crewCodes, pendingMark, pending)) {
        delete copyError;
        return nullptr;
    }
    KeepPending(app, pending);

    // The committed copy is what the next commit compares with: without it, these changes would
    // be sent again.
    if (copyError)
        return SavingProblem(copyError);
    committed = true;
    ListCommittedCode();
    return nullptr;
}

ErrorInfo* ProductionCommit::SettleSentCommit()
{
    ProductionRecord sent;
    String id;
    if (!production || !ReadSentCommit(SentCommitPath(), sent, id))
        return nullptr;
    bool committed = false;
    String versionRefusal;
    return SendCommit(sent, id, committed, versionRefusal);
}

ErrorInfo* ProductionCommit::CommitProduction(bool& committed)
{
    committed = false;
    if (!production)
        return ZEP::MakeError(String(u"No production is open"));
    bool written = false;
    if (ErrorInfo* error = ObtainProductionCode(written))
        return error;
    if (!written)
        return nullptr;

    // A commit sent before whose answer never came is ended first, as the service had it or not;
    // what changed after it is then committed on it.
    String versionRefusal;
    ProductionRecord unanswered;
    String unansweredId;
    if (ReadSentCommit(SentCommitPath(), unanswered, unansweredId)) {
        if (ErrorInfo* error = SendCommit(unanswered, unansweredId, committed, versionRefusal))
            return error;
        if (!versionRefusal.IsEmpty())
            return OfferServiceCopy(versionRefusal);
        if (!committed || RecordText(unanswered) == RecordText(*production))
            return nullptr;
        committed = false;
    }

    ProductionRecord const sent = *production;
    String const id = NewCommitId();
    if (ErrorInfo* error = KeepSentCommit(SentCommitPath(), sent, id))
        return SavingProblem(error);
    if (ErrorInfo* error = SendCommit(sent, id, committed, versionRefusal))
        return error;
    return versionRefusal.IsEmpty() ? nullptr : OfferServiceCopy(versionRefusal);
}
