// The form of one request: a multipart/form-data body read into its text fields and its file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

class Form {
public:
    // A field that was not sent reads as "".
    std::string const& Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::vector<std::pair<std::string, std::string>> const& Fields() const { return fields; }

    bool HasFile() const { return hasFile; }
    std::string const& FileField() const { return fileField; }
    std::string const& FileName() const { return fileName; }
    std::string_view FileData() const { return std::string_view(fileSource).substr(fileStart, fileLength); }

    void AddField(std::string name, std::string value);
    void SetFile(std::string field, std::string name, std::string data);
    // The file is the given stretch of a body that the form keeps, so that it is not copied.
    void SetFile(std::string field, std::string name, std::string body, size_t start, size_t length);

private:
    std::vector<std::pair<std::string, std::string>> fields;
    bool hasFile = false;
    std::string fileField;
    std::string fileName;
    std::string fileSource;
    size_t fileStart = 0;
    size_t fileLength = 0;
};

struct MultipartResult {
    bool ok = false;
    std::string error; // what was wrong with the body when not ok
    Form form;
};

// The boundary of a Content-Type such as multipart/form-data; boundary=xyz ("" when none).
std::string BoundaryOf(std::string_view contentType);

// Reads a body: a preamble before the first delimiter is skipped (the program's body starts
// with CR LF when its first field is empty), every part needs a quoted name, a part with a
// filename is the file (at most one), a text field must be UTF-8 without NUL, a name may not
// come twice, and the body must end with the closing delimiter.
MultipartResult ParseMultipart(std::string_view body, std::string_view boundary);
// The same, keeping the body in the form for its file instead of copying the file out.
MultipartResult ParseMultipart(std::string&& body, std::string_view boundary);

// Limits of one body.
constexpr size_t kMaxParts = 64;
constexpr size_t kMaxPartHeader = 4096;

} // namespace service
