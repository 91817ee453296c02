// The store against the project's local web service on a free loopback port: accounts seeded
// through the service's test hook, productions committed as the director's program commits them.
#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/ServiceEndpoints.h"
#include "support/StoreFixture.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "zepxml/XML.h"

namespace storetest {

using Params = std::vector<std::pair<std::string, std::string>>;

class StoreServiceFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        service = std::make_unique<testsupport::LocalService>(
            state.Path("state"),
            std::vector<std::string>{"--test-hooks", "--data",
                                     testsupport::Env("QUILLORA_SOURCE_DIR") + "/web/translations"});
        ConnectTo(service->Host());
        Seed(kDirector, kDirectorCode);
        Seed(kActor, kActorCode);
        As(kDirector, kDirectorCode);
    }

    // The program's connection goes first, so that the service has no open connection to wait for.
    void TearDown() override
    {
        app.ShutDownHttp();
        service->Stop();
        StoreFixture::TearDown();
    }

    // A verified account of that address and device code.
    void Seed(std::string const& email, std::string const& code)
    {
        httplib::Client client("127.0.0.1", service->Port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        auto reply =
            client.Post("/hooks/seed?email=" + email + "&code=" + code + "&name=Someone", "", "text/plain");
        ASSERT_TRUE(reply && reply->status == 200) << email;
    }

    void As(std::string const& email, std::string const& code)
    {
        userEmail = Z(email);
        deviceCode = Z(code);
    }

    // Sends the request as the user; the error text ("" for success) and the reply.
    std::string Send(char16_t const* endpoint, Params const& params, ZEP::SoapHandle& request)
    {
        request = MakeServiceRequest(endpoint, {{u"Rg", userEmail}, {u"DeviceID", deviceCode}});
        for (auto const& [name, value] : params)
            request.GetItem()->AddParameter(Z(name), Z(value));
        return testsupport::ErrorText(SendServiceRequest(app, request));
    }

    // Commits a production as the director; the crew codes by person.
    std::map<std::string, std::string> Commit(std::string const& originalName, Params const& changes,
                                              std::string const& name = "")
    {
        As(kDirector, kDirectorCode);
        Params params = {{"OriginalName", originalName},
                         {"Name", name.empty() ? originalName : name},
                         {"Writer", "W. Writer"},
                         {"Book", "First Folio"}};
        params.insert(params.end(), changes.begin(), changes.end());
        ZEP::SoapHandle request;
        std::map<std::string, std::string> codes;
        EXPECT_EQ(Send(endpoint::kCommitProduction, params, request), "");
        if (ZEP::XMLTag* list = request.GetItem()->TopTag()->FindNestedTag(u"CrewCodes"))
            for (size_t i = 0; i < list->NoOfNestedTags(); ++i) {
                ZEP::XMLTag* person = list->GetNestedTag(i);
                codes[U8(person->GetAttrVal(0))] = U8(person->GetAttrVal(1));
            }
        return codes;
    }

    // The latest mail the service sent to the address; "" when none.
    std::string MailTo(std::string const& address)
    {
        httplib::Client client("127.0.0.1", service->Port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        auto reply = client.Get("/hooks/outbox?to=" + address);
        return reply && reply->status == 200 ? reply->body : std::string();
    }

    // The production code that the service gave the director's production.
    std::string CodeOf(std::string const& originalName)
    {
        As(kDirector, kDirectorCode);
        ZEP::SoapHandle request;
        EXPECT_EQ(Send(endpoint::kGetProduction, {{"OriginalName", originalName}}, request), "");
        ZEP::XMLTag* production = request.GetItem()->TopTag()->FindNestedTag(u"Production");
        ZEP::XMLTag* code = production ? production->FindNestedTag(u"ProductionCode") : nullptr;
        return code ? U8(code->GetValue()) : std::string();
    }

    // Hamlet with Ann as principal of Hamlet and Ophelia and stage manager, Bob understudy.
    Params Company() const
    {
        return {{"AddedCharacters", "Hamlet,Ophelia,Horatio"},
                {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com"},
                {"UpdatedCrewRoles", "Ann,yes,no,no,no,no]Bob,no,no,no,no,no"},
                {"UpdatedActingRoles", "Ann,Ophelia,p]Ann,Hamlet,p]Bob,Horatio,u"},
                {"UpdatedScenes", "Act 1,Act 2"}};
    }

    static constexpr char kDirector[] = "dir@example.com";
    static constexpr char kDirectorCode[] = "11111111";
    static constexpr char kActor[] = "actor@example.com";
    static constexpr char kActorCode[] = "22222222";

    testsupport::TempFolder state{"quillora-store-service"};
    std::unique_ptr<testsupport::LocalService> service;
};

} // namespace storetest
