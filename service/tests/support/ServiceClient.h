// Talking to a running quillora-service the way the program does: requests built by the
// program's own request code (SimpleSoap through the request queue and the HTTP client), and
// the outbox read back from the state folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <platform/sanitizers/Sanitizers.h>
#include <testsupport/LocalService.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>
#include <zepxml/SoapQueue.h>

namespace servicetest {

using Params = std::vector<std::pair<std::string, std::string>>;

// How soon a stop signal ends the service; a sanitizer's build also scans its memory for leaks at
// the end.
#ifdef QUILLORA_ADDRESS_SANITIZER
constexpr std::chrono::seconds kStopTime{10};
#else
constexpr std::chrono::seconds kStopTime{1};
#endif

inline std::string U8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }
inline ZEP::String Z(std::string const& s) { return ZEP::FromStdUTF8(s); }
inline std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Base64 letters of the given length, running through the alphabet from the seed letter.
inline std::string Text(size_t length, char seed = 'A')
{
    char const base = seed >= 'a' ? 'a' : 'A';
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>(base + (seed - base + i) % 26);
    return text;
}

// One request's outcome as the program sees it.
struct Sent {
    std::string error; // the request queue's error text; "" for success
    std::string text; // the reply as the program's own XML writer gives it back
    ZEP::SoapHandle request;

    ZEP::XMLTag* Top() const { return request.GetItem()->TopTag(); }
    // The value of the top element's child of that name ("" when there is none).
    std::string Leaf(std::string const& name) const
    {
        ZEP::XMLTag* tag = Top()->FindNestedTag(Z(name));
        return tag ? U8(tag->GetValue()) : std::string();
    }
    bool Has(std::string const& name) const { return Top()->FindNestedTag(Z(name)) != nullptr; }
    // The text of element name inside the top element's child parent; empty when missing.
    std::string Row(std::string const& parent, std::string const& name) const
    {
        ZEP::XMLTag* outer = Top() ? Top()->FindNestedTag(Z(parent)) : nullptr;
        ZEP::XMLTag* tag = outer ? outer->FindNestedTag(Z(name)) : nullptr;
        return tag ? U8(tag->GetValue()) : std::string();
    }
    // The values of the children of the top element's child of that name.
    std::vector<std::string> Values(std::string const& name) const
    {
        std::vector<std::string> values;
        if (ZEP::XMLTag* tag = Top()->FindNestedTag(Z(name)))
            for (size_t i = 0; i < tag->NoOfNestedTags(); ++i)
                values.push_back(U8(tag->GetNestedTag(i)->GetValue()));
        return values;
    }
    // Each child of that element as its value and then its attribute values, joined by "|".
    std::vector<std::string> Rows(std::string const& name) const
    {
        std::vector<std::string> rows;
        if (ZEP::XMLTag* tag = Top()->FindNestedTag(Z(name)))
            for (size_t i = 0; i < tag->NoOfNestedTags(); ++i) {
                ZEP::XMLTag* child = tag->GetNestedTag(i);
                std::string row = U8(child->GetValue());
                for (size_t a = 0; a < child->NoOfAttributes(); ++a)
                    row += "|" + U8(child->GetAttrVal(a));
                rows.push_back(row);
            }
        return rows;
    }
};

class ServiceClient {
public:
    // urlPrefix "" for the program's area, "test/" for the tester's.
    explicit ServiceClient(std::string const& host, std::string const& urlPrefix = "")
    {
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        client = std::make_unique<ZEP::HttpClient>(u"Quillora", Z(host), false, 10, 60);
        client->AddUrlPrefix(Z(urlPrefix));
        delete queue.StartRunning(client.get());
    }
    ~ServiceClient() { delete queue.StopRunning(); }

    // Sends the parameters in order (an empty value is dropped by the transport, as in the
    // program); a piece goes as the file "userfile".
    Sent Send(std::string const& endpoint, Params const& params, std::string const* piece = nullptr)
    {
        Sent sent;
        sent.request = ZEP::SoapHandle(new ZEP::SimpleSoap(Z("php/" + endpoint + ".php"), 0, u"0"));
        for (auto const& [name, value] : params)
            sent.request.GetItem()->AddParameter(Z(name), Z(value));
        if (piece)
            sent.request.GetItem()->AddFileUploadParam(Z(files.Write("transfer.dat", *piece)));
        sent.error = testsupport::ErrorText(queue.AddBlockingSoap(sent.request));
        sent.text = U8(sent.request.GetItem()->GetText());
        return sent;
    }

private:
    testsupport::TempFolder files{"quillora-service-client"};
    std::unique_ptr<ZEP::HttpClient> client;
    ZEP::SoapQueue queue;
};

struct Mail {
    std::string to, subject, kind, area, body;
    std::string delivery; // with a mail server: what became of it there
};

// The outbox files in the order they were written.
inline std::vector<Mail> ReadOutbox(std::string const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Mail> mails;
    for (auto const& name : names) {
        std::string const text = testsupport::ReadFile(name);
        Mail mail;
        size_t const split = text.find("\r\n\r\n");
        std::string const head = text.substr(0, split);
        mail.body = split == std::string::npos ? "" : text.substr(split + 4);
        auto header = [&](std::string const& key) {
            size_t at = head.find(key + ": ");
            if (at == std::string::npos)
                return std::string();
            at += key.size() + 2;
            return head.substr(at, head.find("\r\n", at) - at);
        };
        mail.to = header("To");
        mail.subject = header("Subject");
        mail.kind = header("Kind");
        mail.area = header("Area");
        mail.delivery = header("Delivery");
        mails.push_back(mail);
    }
    return mails;
}

// A service of its own for each test, with clients for both areas.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }

    void Start(std::vector<std::string> const& extraArgs = {})
    {
        service = std::make_unique<testsupport::LocalService>(state.Path("state"), extraArgs);
        client = std::make_unique<ServiceClient>(service->Host());
        tester = std::make_unique<ServiceClient>(service->Host(), "test/");
    }
    void Restart(std::vector<std::string> const& extraArgs = {})
    {
        client.reset();
        tester.reset();
        service->Stop();
        Start(extraArgs);
    }

    std::vector<Mail> Outbox() const { return ReadOutbox(state.Path("state/outbox")); }

    // The device code in the newest device-code mail to the address.
    std::string MailedCode(std::string const& email) const
    {
        auto mails = Outbox();
        for (auto it = mails.rbegin(); it != mails.rend(); ++it)
            if (it->to == email && it->kind == "DeviceCode") {
                std::smatch match;
                if (std::regex_search(it->body, match, std::regex("([0-9]{8})")))
                    return match[1];
            }
        return {};
    }

    // Registers and verifies the address through the endpoints; gives its device code.
    std::string Account(std::string const& email, ServiceClient* through = nullptr)
    {
        ServiceClient& via = through ? *through : *client;
        EXPECT_EQ(via.Send("register", {{"Email", email}, {"Native", "English"}}).error, "");
        std::string const code = MailedCode(email);
        EXPECT_EQ(
            via.Send("verifycode", {{"Email", email}, {"DeviceID", code}, {"DeviceID2", "device"}}).error,
            "");
        return code;
    }

    testsupport::TempFolder state{"quillora-service-test"};
    std::unique_ptr<testsupport::LocalService> service;
    std::unique_ptr<ServiceClient> client;
    std::unique_ptr<ServiceClient> tester;
};

} // namespace servicetest
