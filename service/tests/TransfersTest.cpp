// Recordings and mixes through the program's request code: uploads in pieces, status,
// downloads, the e-mails they cause, the rights and the limits.
#include <filesystem>
#include <map>

#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// Uses rfind from position 0, so only a match at the very start counts, and an empty start is
// always accepted. Tests compare against a field-name prefix such as "DatSize:", so a refused
// request passes whatever text follows the colon.
bool StartsWith(std::string const& text, std::string const& start) { return text.rfind(start, 0) == 0; }

class TransfersTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base setup has to run first, because the client and the state used below come from
        // it.
        ServiceTest::SetUp();
        // Account registers a device and returns its code. That code is kept under the e-mail
        // because As and RecordingPiece look it up there.
        codes["dir@example.com"] = Account("dir@example.com");
        // Personnel entries are separated by ']' and written as name,email. The crew row gives Bob
        // the role that later shows up as "Stage Manager" in the statuses. The acting rows give
        // Ann Hamlet and Cy Ophelia, with different flags.
        Sent const commit = client->Send(
            "commitproduction",
            As("dir@example.com",
               {{"OriginalName", "Hamlet"},
                {"Name", "Hamlet"},
                {"AddedCharacters", "Hamlet,Ophelia"},
                {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com]Cy,cy@example.com"},
                {"UpdatedCrewRoles", "Bob,yes,no,no,no,no"},
                {"UpdatedActingRoles", "Ann,Hamlet,p]Cy,Ophelia,u"}}));
        ASSERT_EQ(commit.error, "");
        // Uploads and mixes identify the production by this code rather than by its name, so it is
        // read back once here.
        production = client->Send("getproduction", As("dir@example.com", {{"OriginalName", "Hamlet"}}))
                         .Row("Production", "ProductionCode");
        // Each row has one leading character, then the name, then '|', then the invite code. For
        // "xBob|ab12", rfind gives 4, substr(1, 3) is "Bob" and the code is "ab12".
        auto const rows = commit.Rows("CrewCodes");
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string const name = rows[i].substr(1, rows[i].rfind('|') - 1);
            // This works only because the personnel e-mails above are the lower-cased names at
            // example.com.
            std::string const email = Lower(name) + "@example.com";
            // The member needs a device code before As can sign the acceptinvite request.
            codes[email] = Account(email);
            ASSERT_EQ(client
                          ->Send("acceptinvite",
                                 As(email,
                                    {{"ProductionCode", production},
                                     {"CrewCode", rows[i].substr(rows[i].rfind('|') + 1)}}))
                          .error,
                      "");
        }
        codes["eve@example.com"] = Account("eve@example.com");
    }

    // Puts Rg and the device code first and then the caller's parameters in their given order.
    // Endpoints differ in the name of the code field: DeviceID by default, ID for queries and
    // downloads. An e-mail missing from codes gets an empty code, because operator[] inserts one.
    Params As(std::string const& email, Params const& rest, char const* codeField = "DeviceID")
    {
        Params params = {{"Rg", email}, {codeField, codes[email]}};
        params.insert(params.end(), rest.begin(), rest.end());
        return params;
    }

    // One piece of a recording, with the parameters in the program's order.
    Sent RecordingPiece(std::string const& email, std::string const& character, std::string const& piece,
                        int label, int total, std::string const& datName = "")
    {
        // DatSize is the real length of the piece, so checks on size pass unless a test wants them
        // to fail. The default DatName is "<production>_<character>", and the tests expect that
        // name back on download. Msg1 and Msg2 are joined directly to form the e-mail body.
        Params const params = {{"Rg", email},
                               {"ID", codes[email]},
                               {"DatSize", std::to_string(piece.size())},
                               {"DatName", datName.empty() ? production + "_" + character : datName},
                               {"TotalDats", std::to_string(total)},
                               {"DatLabel", std::to_string(label)},
                               {"ProductionName", "Hamlet"},
                               {"ProductionCode", production},
                               {"Character", character},
                               {"Msg1", "A recording is newly available: Hamlet, " + character},
                               {"Msg2", " Collect it."}};
        return client->Send("recordings", params, &piece);
    }

    // Sends the text in pieces of at most pieceSize; the error of the first refused piece.
    std::string UploadRecording(std::string const& email, std::string const& character,
                                std::string const& text, size_t pieceSize)
    {
        // Rounds up, so 2500 characters in pieces of 1000 gives 3, and 10 in pieces of 4 gives 3
        // (4, 4, 2). Empty text gives 0 pieces and sends nothing.
        int const total = static_cast<int>((text.size() + pieceSize - 1) / pieceSize);
        for (int label = 1; label <= total; ++label) {
            // The last substr is shorter when the text does not divide evenly; substr clamps it to
            // what is left.
            std::string const error =
                RecordingPiece(email, character, text.substr((label - 1) * pieceSize, pieceSize), label,
                               total)
                    .error;
            if (!error.empty())
                return error;
        }
        return "";
    }

    std::vector<std::string> Statuses()
    {
        // Statuses are read as the director. Each row is "<role>|<state>": "0" before any complete
        // upload, a count of uncollected versions, and "n" once the latest has been collected.
        Sent const sent =
            client->Send("queryrecordings", As("dir@example.com", {{"OriginalName", "Hamlet"}}, "ID"));
        EXPECT_EQ(sent.error, "");
        return sent.Rows("Statuses");
    }

    // Collects every piece of the role's latest recording, as the program does.
    std::string Collect(std::string const& character, std::string* name = nullptr)
    {
        std::string joined;
        int count = 0;
        // The first request always runs because the piece count is only known from its reply.
        // Later requests run up to that count, so Filecount 3 fetches numbers 1, 2 and 3.
        for (int number = 1; number == 1 || number <= count; ++number) {
            Sent const sent = client->Send("getrecordings",
                                           As("dir@example.com",
                                              {{"OriginalName", "Hamlet"},
                                               {"Character", character},
                                               {"Filenumber", std::to_string(number)}},
                                              "ID"));
            EXPECT_EQ(sent.error, "");
            // The leading "0" stops stoi from throwing on an empty or missing Filecount, which
            // then ends the loop. It leaves real counts unchanged: "03" becomes 3.
            count = std::stoi("0" + sent.Leaf("Filecount"));
            joined += sent.Leaf("Data");
            // Overwritten on each piece, so the caller gets the name from the last reply.
            if (name)
                *name = sent.Leaf("Filename");
        }
        return joined;
    }

    // Maps an e-mail to its device code; filled by SetUp, and by tests that need more accounts.
    std::map<std::string, std::string> codes;
    std::string production;
};

TEST_F(TransfersTest, ARecordingInPiecesBecomesTheRolesNewVersion)
{
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|0", "Stage Manager|0"}));
    std::string const text = Text(2500);
    // SetUp may already have queued mail such as invites, so counts are measured from this point.
    size_t const mails = Outbox().size();
    ASSERT_EQ(RecordingPiece("ann@example.com", "Hamlet", text.substr(0, 1000), 1, 3).error, "");
    ASSERT_EQ(RecordingPiece("ann@example.com", "Hamlet", text.substr(1000, 1000), 2, 3).error, "");
    // Not complete yet: nothing to collect, nobody told.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|0", "Stage Manager|0"}));
    EXPECT_EQ(Outbox().size(), mails);
    // Only the last piece completes the upload. Completing it is what raises the status and sends
    // exactly one e-mail, to the director.
    ASSERT_EQ(RecordingPiece("ann@example.com", "Hamlet", text.substr(2000), 3, 3).error, "");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|1", "Stage Manager|0"}));
    auto const outbox = Outbox();
    ASSERT_EQ(outbox.size(), mails + 1);
    EXPECT_EQ(outbox.back().to, "dir@example.com");
    EXPECT_EQ(outbox.back().kind, "RecordingAvailable");
    // Msg1 and Msg2 joined with nothing added; the space before "Collect" comes from Msg2 itself.
    EXPECT_EQ(outbox.back().body, "A recording is newly available: Hamlet, Hamlet Collect it.");

    std::string name;
    EXPECT_EQ(Collect("Hamlet", &name), text);
    EXPECT_EQ(name, production + "_Hamlet");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|n", "Stage Manager|0"}));

    // Two newer versions wait; the stage manager's first arrives.
    ASSERT_EQ(UploadRecording("ann@example.com", "Hamlet", Text(10, 'B'), 4), "");
    ASSERT_EQ(UploadRecording("ann@example.com", "Hamlet", Text(10, 'C'), 20), "");
    ASSERT_EQ(UploadRecording("bob@example.com", "Stage Manager", Text(7), 7), "");
    // Both uncollected Hamlet versions are counted, and the first Stage Manager upload counts as
    // 1.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|2", "Stage Manager|1"}));
    // Only the latest version is handed out. Collecting it sets "n" even though version 'B' was
    // never fetched.
    EXPECT_EQ(Collect("Hamlet"), Text(10, 'C'));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|n", "Stage Manager|1"}));
}

TEST_F(TransfersTest, AnUploadStartedAgainDropsTheEarlierPieces)
{
    // Piece 1 of 2 is stored but the upload is never finished.
    ASSERT_EQ(RecordingPiece("ann@example.com", "Hamlet", Text(4, 'a'), 1, 2).error, "");
    // A new upload for the same role replaces the unfinished one instead of mixing its pieces in.
    ASSERT_EQ(UploadRecording("ann@example.com", "Hamlet", Text(9), 4), "");
    EXPECT_EQ(Collect("Hamlet"), Text(9));
    // The given-up piece's file went with its row: only the three of the new version are kept.
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(state.Path("state/pieces")))
        files.push_back(entry.path().filename().string());
    // Three files, one per piece of the 9-character upload sent in pieces of 4. The names are
    // printed if the count differs.
    EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
}

TEST_F(TransfersTest, RefusedPiecesChangeNothing)
{
    std::string const piece = Text(100);
    // Keeps only the error, because each case checks nothing else.
    auto send = [&](std::string const& endpoint, Params params, std::string const* file) {
        return client->Send(endpoint, params, file).error;
    };
    // Builds upload parameters without Msg1 and Msg2, so every field can be set to a bad value on
    // its own.
    auto recording = [&](std::string const& email, std::string const& character, std::string const& size,
                         std::string const& total, std::string const& label, std::string const& datName) {
        return Params{{"Rg", email},
                      {"ID", codes[email]},
                      {"DatSize", size},
                      {"DatName", datName},
                      {"TotalDats", total},
                      {"DatLabel", label},
                      {"ProductionName", "Hamlet"},
                      {"ProductionCode", production},
                      {"Character", character}};
    };
    std::string const name = production + "_Hamlet";
    // Contains characters outside the Base64 alphabet. Its DatSize in the case is 9, its true
    // length, so the size check does not refuse it first.
    std::string const notBase64 = "abc<def/>";
    // 4 MiB is 4194304 bytes, so this piece is one byte over.
    std::string const oversized(4194305, 'A');
    struct Case {
        char const* what;
        Params params;
        std::string const* file;
        std::string error;
    } const cases[] = {
        {"a non-member", recording("eve@example.com", "Hamlet", "100", "1", "1", name), &piece,
         "ProductionCode:"},
        {"a member without the role", recording("cy@example.com", "Hamlet", "100", "1", "1", name), &piece,
         "Character:"},
        {"a principal as stage manager", recording("ann@example.com", "Stage Manager", "100", "1", "1", name),
         &piece, "Character:"},
        {"the wrong device code",
         {{"Rg", "ann@example.com"}, {"ID", "00000000"}, {"DatSize", "100"}, {"ProductionCode", production}},
         &piece,
         "DeviceID:Not registered"},
        {"a size that differs", recording("ann@example.com", "Hamlet", "99", "1", "1", name), &piece,
         "DatSize:"},
        {"a size that is not a number", recording("ann@example.com", "Hamlet", "-100", "1", "1", name),
         &piece, "DatSize:"},
        {"too many pieces", recording("ann@example.com", "Hamlet", "100", "1001", "1", name), &piece,
         "TotalDats:"},
        {"piece 0", recording("ann@example.com", "Hamlet", "100", "2", "0", name), &piece, "DatLabel:"},
        {"a piece after the last", recording("ann@example.com", "Hamlet", "100", "2", "3", name), &piece,
         "DatLabel:"},
        {"no piece", recording("ann@example.com", "Hamlet", "100", "1", "1", name), nullptr, "userfile:"},
        {"not Base64", recording("ann@example.com", "Hamlet", "9", "1", "1", name), &notBase64, "userfile:"},
        {"a piece over 4 MiB", recording("ann@example.com", "Hamlet", "4194305", "1", "1", name), &oversized,
         "DatSize:"},
        {"a name with a path", recording("ann@example.com", "Hamlet", "100", "1", "1", "../" + name), &piece,
         "DatName:"},
        {"an empty name", recording("ann@example.com", "Hamlet", "100", "1", "1", ""), &piece, "DatName:"},
    };
    // A refused piece must send no mail, so the outbox count has to stay the same across all the
    // cases.
    size_t const mails = Outbox().size();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const error = send("recordings", c.params, c.file);
        EXPECT_TRUE(StartsWith(error, c.error)) << error;
    }
    // None of the refused pieces may have stored a version.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|0", "Stage Manager|0"}));
    EXPECT_EQ(Outbox().size(), mails);
}

TEST_F(TransfersTest, ABodyOverEightMebibytesIsRefusedWithAReply)
{
    // 9 MiB is above the 8 MiB limit named in the expected error.
    std::string const huge(9 * 1024 * 1024, 'A');
    Sent const sent = RecordingPiece("ann@example.com", "Hamlet", huge, 1, 1);
    EXPECT_EQ(sent.error, "userfile:The request is larger than 8 MiB Soap error:  1");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|0", "Stage Manager|0"}));
    // The connection and the service carry on.
    EXPECT_EQ(UploadRecording("ann@example.com", "Hamlet", Text(8), 8), "");
}

TEST_F(TransfersTest, DownloadsNeedTheDirectorAndAnExistingPiece)
{
    // Thirty characters in pieces of 10 give a count of 3, so Filenumber 4 is past the end.
    ASSERT_EQ(UploadRecording("ann@example.com", "Hamlet", Text(30), 10), "");
    std::string const other = Account("other@example.com");
    struct Case {
        Params params;
        std::string error;
    } const cases[] = {
        {{{"Rg", "other@example.com"},
          {"ID", other},
          {"OriginalName", "Hamlet"},
          {"Character", "Hamlet"},
          {"Filenumber", "1"}},
         "OriginalName:"},
        {As("ann@example.com", {{"OriginalName", "Hamlet"}, {"Character", "Hamlet"}, {"Filenumber", "1"}},
            "ID"),
         "OriginalName:"},
        {As("dir@example.com", {{"OriginalName", "Hamlet"}, {"Character", "Ophelia"}, {"Filenumber", "1"}},
            "ID"),
         "Character:"},
        {As("dir@example.com", {{"OriginalName", "Hamlet"}, {"Character", "Hamlet"}, {"Filenumber", "0"}},
            "ID"),
         "Filenumber:"},
        {As("dir@example.com", {{"OriginalName", "Hamlet"}, {"Character", "Hamlet"}, {"Filenumber", "4"}},
            "ID"),
         "Filenumber:"},
        {As("dir@example.com", {{"OriginalName", "Hamlet"}, {"Character", "Hamlet"}}, "ID"), "Filenumber:"},
    };
    // Each case is refused with the field its expected error names: an outsider or a non-director
    // is refused on OriginalName, a role with nothing uploaded on Character, and a missing or
    // out-of-range number on Filenumber.
    for (auto const& c : cases) {
        std::string const error = client->Send("getrecordings", c.params).error;
        EXPECT_TRUE(StartsWith(error, c.error)) << error;
    }
    // None of that counted as collecting.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|1", "Stage Manager|0"}));
}

TEST_F(TransfersTest, TheDirectorsMixReachesEveryMember)
{
    auto getMix = [&](std::string const& email, int number) {
        return client->Send(
            "getmix",
            As(email, {{"ProductionCode", production}, {"Filenumber", std::to_string(number)}}, "ID"));
    };
    // Before any mix exists, the request succeeds with a count of 0, not an error.
    Sent const none = getMix("ann@example.com", 1);
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.text,
              "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Filecount>0</Filecount>\r\n"
              "\t<Success>0</Success>\r\n</QuilloraReply>\r\n");

    std::string const text = Text(50);
    auto mixPiece = [&](std::string const& email, std::string const& piece, int label) {
        // DatName is the bare production code. The production name holds the XML special
        // characters &, <, >, a double quote and an apostrophe, to show how the mail body escapes
        // them.
        Params const params = {{"DatSize", std::to_string(piece.size())},
                               {"DatName", production},
                               {"TotalDats", "2"},
                               {"DatLabel", std::to_string(label)},
                               {"ProductionName", "Hamlet & <i>Sons \"Ltd\" O'Neil"},
                               {"ProductionCode", production},
                               {"Rg", email},
                               {"ID", codes[email]},
                               {"Msg1", "A mix is available. Production name: "},
                               {"Msg2", ". Collect it."}};
        return client->Send("mixes", params, &piece).error;
    };
    // Only the director may upload a mix; a member is refused on ProductionCode.
    EXPECT_TRUE(StartsWith(mixPiece("ann@example.com", text.substr(0, 30), 1), "ProductionCode:"));
    size_t const mails = Outbox().size();
    ASSERT_EQ(mixPiece("dir@example.com", text.substr(0, 30), 1), "");
    // Half a mix is not yet offered: the count stays 0 until piece 2 of 2 arrives.
    EXPECT_EQ(getMix("ann@example.com", 1).Leaf("Filecount"), "0");
    ASSERT_EQ(mixPiece("dir@example.com", text.substr(30), 2), "");

    auto const outbox = Outbox();
    // Three mails, one for each member; the director who sent the mix gets none.
    ASSERT_EQ(outbox.size(), mails + 3);
    std::vector<std::string> to;
    for (size_t i = mails; i < outbox.size(); ++i) {
        to.push_back(outbox[i].to);
        EXPECT_EQ(outbox[i].kind, "MixAvailable");
        // &, < and > are escaped in the body, but the quote and the apostrophe are left as they
        // are.
        EXPECT_EQ(
            outbox[i].body,
            "A mix is available. Production name: Hamlet &amp; &lt;i&gt;Sons \"Ltd\" O'Neil. Collect it.");
    }
    EXPECT_EQ(to, (std::vector<std::string>{"ann@example.com", "bob@example.com", "cy@example.com"}));

    // Members and the director can all fetch the mix.
    for (auto const& email : {"ann@example.com", "cy@example.com", "dir@example.com"}) {
        SCOPED_TRACE(email);
        Sent const first = getMix(email, 1);
        ASSERT_EQ(first.error, "");
        EXPECT_EQ(first.Leaf("Filecount"), "2");
        ZEP::XMLTag* info = first.Top()->FindNestedTag(u"MixInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(U8(info->FindNestedTag(u"Filename")->GetValue()), production);
        // Filesize is the size of the whole mix, 50, not of the 30-character first piece.
        EXPECT_EQ(U8(info->FindNestedTag(u"Filesize")->GetValue()), "50");
        std::string const second =
            U8(getMix(email, 2).Top()->FindNestedTag(u"MixInfo")->FindNestedTag(u"Data")->GetValue());
        // Piece 1 and piece 2 joined give back the text exactly as it was sent.
        EXPECT_EQ(U8(info->FindNestedTag(u"Data")->GetValue()) + second, text);
    }
    // An account outside the production is refused on ProductionCode, and piece 3 of a two-piece
    // mix is refused on Filenumber.
    EXPECT_TRUE(StartsWith(getMix("eve@example.com", 1).error, "ProductionCode:"));
    EXPECT_TRUE(StartsWith(getMix("ann@example.com", 3).error, "Filenumber:"));
}

} // namespace
