// Commit of the open production to the web service: what changed since the last commit goes
// to the service, the production file becomes the committed copy, newcomers are invited with
// their codes and everybody else gets a summary of the changes. A commit being sent is kept in a
// file of its own until its answer is kept.
#pragma once

#include <memory>

#include "store/ExchangeScreens.h"
#include "store/Notifications.h"
#include "store/OpenProductionView.h"
#include "store/ProductionList.h"
#include "store/ProductionRecord.h"
#include "store/ServiceCopy.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
} // namespace ZEP

// What a commit sends, whom it invites and what it tells the others (ProductionCommit.cpp).
struct CommitPlan;

// The open production's shared parts are those of its view, read at each call.
class ProductionCommit : private OpenProductionView {
public:
    // open: the open production (the application gives the request queue and the stored lists);
    // screens shows the questions and failures (read at each telling); productions takes the
    // production's code; notifications mails the cast and crew; serviceCopy is offered when the
    // service holds a newer version.
    ProductionCommit(OpenProductionView const& open, ExchangeScreens* const& screens,
                     ProductionList& productions, Notifications& notifications, ServiceCopy& serviceCopy);
    ~ProductionCommit();
    ProductionCommit(ProductionCommit const&) = delete;
    ProductionCommit& operator=(ProductionCommit const&) = delete;

    // Obtains the code of a new production first (written into the production file), sends what
    // changed since the committed file to the web service, makes the production file the
    // committed one and e-mails everybody: newcomers and persons with a changed address get an
    // invitation with the codes, the others a summary of the changes. committed is true only when
    // all of that ran; an error when the request failed (the service's refusal by its reason; any
    // other failure as the translated saving problem with its cause), when the reply lacks a crew
    // code for an invited person (nothing local changes) or when the committed file could not be
    // written (the file, its cause and what to do). E-mail failures are told in an OK box per
    // person (Screens); a failed invitation waits for the next commit. A commit the service refuses
    // as made on an older version than its own (committed elsewhere since) asks whether to take
    // the service's copy (ServiceCopy::TakeServiceCopy) and gives the outcome as the error to tell.
    [[nodiscard]] ZEP::ErrorInfo* CommitProduction(bool& committed);
    // A commit of the open production sent from this computer whose answer never came (lost, or
    // the program stopped): sent again as the same commit, which the service takes once, and
    // ended as the answer says, invitations and all. One the service refuses for its version was
    // never stored: it is given up, and the commits made elsewhere are the service's copy's to
    // tell. The request's failure as CommitProduction tells it; the commit then still waits.
    [[nodiscard]] ZEP::ErrorInfo* SettleSentCommit();
    // The file that keeps a commit being sent, with its identity, until its answer is kept.
    ZEP::String SentCommitPath() const { return productionXmlPath + u".sending"; }
    // The persons of the open production whose invitation failed to go and waits for the next
    // commit.
    ZEP::VArray<ZEP::String> WaitingInvitations() const;
    // The reply's "CrewCodes": per element with two attributes, the first the person's name, the
    // second the crew code (trimmed); the first element of a name counts.
    static ZEP::Map<ZEP::String, ZEP::String> ReadCrewCodes(ZEP::XML const& reply);
    // The reply's "ProductionCode", trimmed; empty when missing or not only letters and digits.
    static ZEP::String ReadProductionCode(ZEP::XML const& reply);
    // The product's web address quoted in invitations.
    ZEP::String productWebAddress;

private:
    // The code of a production that has none, from the web service, written into the production
    // file; written is false when that write failed (told in an OK box, then the office report).
    [[nodiscard]] ZEP::ErrorInfo* ObtainProductionCode(bool& written);
    // The service's refusal of a commit made on an older version told, with the question whether
    // to take the service's copy; the outcome to tell as an error, null when the program quits.
    [[nodiscard]] ZEP::ErrorInfo* OfferServiceCopy(ZEP::String const& refusal);
    // Sends the commit of the record sent under its identity (kept in SentCommitPath) and, when
    // the service answers, makes it the committed copy, gives the open production its version and
    // mails the invitations and the summary. A refusal for the version gives the refusal's text in
    // versionRefusal, with no error; the commit is then given up, as on any other refusal.
    [[nodiscard]] ZEP::ErrorInfo* SendCommit(ProductionRecord const& sent, ZEP::String const& id,
                                             bool& committed, ZEP::String& versionRefusal);

    // The steps of SendCommit. The committed copy's record, null when there is no committed copy;
    // the error of a committed copy that cannot be read.
    [[nodiscard]] ZEP::ErrorInfo*
    ReadCommittedRecord(std::unique_ptr<ProductionRecord>& committedRecord) const;
    // Sends the plan's request, once more at once when its answer was lost; the failure.
    [[nodiscard]] ZEP::ErrorInfo* SendCommitRequest(CommitPlan const& plan, ZEP::SoapHandle& request);
    // Mails the invitations and then the summary of the changes (before is the committed copy's
    // record), telling each failure; an invitation that went leaves pending. False when the
    // program quits at a failure's box.
    bool MailCommit(ProductionRecord const& record, ProductionRecord const* before, CommitPlan const& plan,
                    ZEP::Map<ZEP::String, ZEP::String> const& crewCodes, ZEP::String const& pendingMark,
                    ZEP::VArray<ZEP::String>& pending);
    // The open production's list entry takes its code when it has none yet.
    void ListCommittedCode();
    ExchangeScreens& Screens() const { return screens ? *screens : ExchangeScreens::Silent(); }

    ExchangeScreens* const& screens;
    ProductionList& productions;
    Notifications& notifications;
    ServiceCopy& serviceCopy;
};
