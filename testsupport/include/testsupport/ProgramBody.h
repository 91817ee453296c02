// The exact multipart body that the program's HTTP client sends for a form, for tests and
// benchmarks of what receives it. Needs zepxml.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <zepxml/HttpClient.h>

namespace testsupport {

// The fields in order (an empty value is left out, as the client does) and, when a path is
// given, that file as the part "userfile".
inline std::string ProgramBody(std::vector<std::pair<std::string, std::string>> const& fields,
                               std::string const& filePath = "")
{
    static bool const started = (delete ZEP::HttpClient::InitialiseHttp(), true);
    (void)started;
    ZEP::HttpClient builder(u"Quillora", u"127.0.0.1:1", false, 30, 15);
    for (auto const& [name, value] : fields) {
        builder.fieldNames.Add(ZEP::FromStdUTF8(name));
        builder.fieldValues.Add(ZEP::FromStdUTF8(value));
    }
    if (!filePath.empty()) {
        builder.uploadFilePath = ZEP::FromStdUTF8(filePath);
        builder.uploadFieldName = u"userfile";
    }
    unsigned char const* buffer = nullptr;
    size_t length = 0;
    delete builder.GetRequestBuffer(ZEP::String(u"gc0p4Jq0M2Yt08jU534c0p"), buffer, length);
    std::string body = buffer ? std::string(reinterpret_cast<char const*>(buffer), length) : std::string();
    delete[] buffer;
    return body;
}

} // namespace testsupport
