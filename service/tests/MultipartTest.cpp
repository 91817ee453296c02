// The service's multipart reader: the program's own bodies (built by its HTTP client) read
// back field for field, and broken bodies refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <testsupport/ProgramBody.h>
#include <testsupport/TempFolder.h>

#include "service/Multipart.h"

using service::Form;
using service::ParseMultipart;

namespace {

// The boundary passed to ParseMultipart for every body that ProgramBody builds and for every
// hand-written one.
std::string const B = "gc0p4Jq0M2Yt08jU534c0p";
using Fields = std::vector<std::pair<std::string, std::string>>;

using testsupport::ProgramBody;

TEST(MultipartTest, TheProgramsBodiesReadBackFieldForField)
{
    // expected differs from fields only where a value is empty, because such fields are not sent
    // at all.
    struct Case {
        char const* what;
        Fields fields;
        Fields expected; // what the service reads: empty values are not sent at all
    } const cases[] = {
        {"two fields",
         {{"Rg", "ann@example.com"}, {"DeviceID", "12345678"}},
         {{"Rg", "ann@example.com"}, {"DeviceID", "12345678"}}},
        {"an empty first field: the body begins with CR LF",
         {{"Rg", ""}, {"DeviceID", "1"}},
         {{"DeviceID", "1"}}},
        {"an empty last field", {{"Rg", "a"}, {"Writer", ""}}, {{"Rg", "a"}}},
        {"no fields at all", {}, {}},
        {"line breaks, quotes and dashes in values",
         {{"Msg1", "<br /> line\r\nnext \"quoted\"\r\n--"}, {"Comments", "\r\n\r\n"}},
         {{"Msg1", "<br /> line\r\nnext \"quoted\"\r\n--"}, {"Comments", "\r\n\r\n"}}},
        {"UTF-8 text", {{"Name", "Zoë Ångström 日本"}}, {{"Name", "Zoë Ångström 日本"}}},
    };
    // Each body is built without a file, so HasFile must stay false.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const result = ParseMultipart(ProgramBody(c.fields), B);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.form.Fields(), c.expected);
        EXPECT_FALSE(result.form.HasFile());
    }
}

TEST(MultipartTest, TheProgramsFileArrivesByteForByte)
{
    testsupport::TempFolder folder;
    // The piece is 8 characters of base64 text followed by 100000 'x', which makes the 100008
    // given as DatSize.
    std::string const piece = "QUJD+/==" + std::string(100000, 'x');
    std::string const path = folder.Write("transfer.dat", piece);
    // The file is checked both alone and after ordinary fields, so that fields before it do not
    // shift its bytes.
    for (Fields const& fields : {Fields{}, Fields{{"DatSize", "100008"}, {"DatName", "P1_Hamlet"}}}) {
        auto const result = ParseMultipart(ProgramBody(fields, path), B);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.form.Fields(), fields);
        ASSERT_TRUE(result.form.HasFile());
        EXPECT_EQ(result.form.FileField(), "userfile");
        EXPECT_EQ(result.form.FileName(), "transfer.dat");
        EXPECT_EQ(result.form.FileData(), piece);
    }
}

// Get gives "" for an absent field, so only Has can tell an absent field from an empty one.
TEST(MultipartTest, AMissingFieldReadsAsEmpty)
{
    auto const result = ParseMultipart(ProgramBody({{"Rg", "a"}}), B);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.form.Get("Rg"), "a");
    EXPECT_EQ(result.form.Get("DeviceID"), "");
    EXPECT_FALSE(result.form.Has("DeviceID"));
}

// Builds one part: delimiter line, head, blank line, value and CR LF; the closing line is left to
// the caller.
std::string Part(std::string const& head, std::string const& value)
{
    return "--" + B + "\r\n" + head + "\r\n\r\n" + value + "\r\n";
}
std::string Named(std::string const& name, std::string const& value)
{
    return Part("Content-Disposition: form-data; name=\"" + name + "\"", value);
}

// Every broken body must fail with a reason, and no fields may be kept from the part that was read
// before the fault.
TEST(MultipartTest, BrokenBodiesAreRefusedWithAReason)
{
    std::string const end = "--" + B + "--";
    struct Case {
        char const* what;
        std::string body;
        std::string boundary;
    } const cases[] = {
        {"no boundary", Named("a", "1") + end, ""},
        {"another boundary", Named("a", "1") + end, "other"},
        {"empty body", "", B},
        {"cut short before the closing line", Named("a", "1"), B},
        {"cut short in a value", "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", B},
        {"headers that never end", "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n", B},
        {"a part without a name", Part("Content-Disposition: form-data", "1") + end, B},
        {"a part with an empty name", Part("Content-Disposition: form-data; name=\"\"", "1") + end, B},
        {"a part without a disposition", Part("Content-Type: text/plain", "1") + end, B},
        {"a field sent twice", Named("a", "1") + Named("a", "2") + end, B},
        {"two files",
         Part("Content-Disposition: form-data; name=\"f\"; filename=\"x\"", "1") +
             Part("Content-Disposition: form-data; name=\"g\"; filename=\"y\"", "2") + end,
         B},
        {"a value that is not UTF-8", Named("a", "\xff\xfe") + end, B},
        {"a value with a NUL", Named("a", std::string("x\0y", 3)) + end, B},
        {"a boundary line with junk after it", "--" + B + "junk\r\n" + end, B},
        {"too many parts",
         [] {
             std::string body;
             // The loop runs kMaxParts + 1 times (i from 0 to kMaxParts inclusive), one part over
             // the limit.
             for (size_t i = 0; i <= service::kMaxParts; ++i)
                 body += Named("f" + std::to_string(i), "v");
             return body + "--" + B + "--";
         }(),
         B},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const result = ParseMultipart(c.body, c.boundary);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(result.form.Fields().empty());
    }
}

// Besides the program's own bodies, the reader accepts a preamble, spaces after the boundary, a
// lowercase header, an unquoted name and an epilogue.
TEST(MultipartTest, OrdinaryFormsFromOtherClientsAreReadToo)
{
    // A preamble of any text, padding after the boundary, unquoted names, an epilogue.
    std::string const body = "preamble text\r\n--" + B +
        "  \r\ncontent-disposition: form-data; name=Rg\r\n\r\nann\r\n" + Named("DeviceID", "1") + "--" + B +
        "--\r\nepilogue";
    auto const result = ParseMultipart(body, B);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.form.Fields(), (Fields{{"Rg", "ann"}, {"DeviceID", "1"}}));
}

// The media type and parameter names match in any case, and quotes around the boundary are taken
// off. A type that is not multipart, a missing boundary, or one of 71 characters (over the 70
// allowed by RFC 2046) all give "".
TEST(MultipartTest, TheBoundaryComesFromTheContentType)
{
    struct Case {
        std::string contentType, boundary;
    } const cases[] = {
        {"multipart/form-data; boundary=gc0p4Jq0M2Yt08jU534c0p", B},
        {"Multipart/Form-Data; charset=utf-8; Boundary=\"a b\"", "a b"},
        {"multipart/form-data", ""},
        {"text/plain; boundary=x", ""},
        {"multipart/form-data; boundary=" + std::string(71, 'x'), ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(service::BoundaryOf(c.contentType), c.boundary) << c.contentType;
}

} // namespace
