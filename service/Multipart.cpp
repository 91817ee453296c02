/*
 * Parses a multipart/form-data request body into a Form that holds text fields in the order they
 * were sent, plus at most one file. BoundaryOf takes the boundary from the Content-Type header.
 * Parse walks the body one delimiter at a time, reads each part's header block through
 * ReadPartHead and ParameterOf, and refuses bad framing, repeated names, a second file and text
 * fields that are not UTF-8. Any refusal empties the form. The ParseMultipart overload that takes
 * the body by rvalue avoids copying the file: the file stays inside the moved body and is recorded
 * by offset and length, while the other overload copies the file out.
 */
#include "service/Multipart.h"

#include <algorithm>
#include <cctype>

#include "rules/TextRules.h"

namespace service {

namespace {

// Form::Get returns this by reference when a field is absent, so it needs static storage duration;
// callers tell absent from empty only through Has.
std::string const kEmpty;

// Compares ASCII letters without regard to case, and only when the lengths match: "Name" matches
// "name", but "name" does not match "names". The cast to unsigned char keeps tolower defined for
// bytes above 127.
bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of one parameter (name="x" or name=x) of a header value such as
// form-data; name="a"; filename="b". found tells whether it was there.
std::string ParameterOf(std::string_view header, std::string_view key, bool& found)
{
    // Cleared first, so a value the caller left in found never survives a miss.
    found = false;
    size_t at = 0;
    while (at < header.size()) {
        // Parameters start after a ";" outside quotes.
        size_t next = at;
        bool quoted = false;
        // A ';' inside double quotes does not end the item, so filename="a;b" stays one item. An
        // unclosed quote runs the item to the end of the header.
        while (next < header.size() && (quoted || header[next] != ';')) {
            if (header[next] == '"')
                quoted = !quoted;
            ++next;
        }
        // The first item is whatever comes before the first ';'. In "form-data; name=x" that is
        // form-data, which has no '=' and is passed over.
        std::string_view item = rules::TrimBlanks(header.substr(at, next - at));
        size_t const eq = item.find('=');
        // The key is compared without regard to case, and blanks around it are ignored, so " NAME
        // = x" matches the key name.
        if (eq != std::string_view::npos && SameLetters(rules::TrimBlanks(item.substr(0, eq)), key)) {
            std::string_view value = rules::TrimBlanks(item.substr(eq + 1));
            // A quote pair is removed only when it wraps the whole value, and nothing inside is
            // unescaped: name="a b" gives a b, while name="x keeps "x as it stands.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            found = true;
            // The first matching item wins; a repeated key later in the header is never reached.
            return std::string(value);
        }
        // Past the last item next equals the size, so at becomes one more than the size and the
        // loop stops.
        at = next + 1;
    }
    return {};
}

// The part's field name, whether a filename parameter was present at all, and that filename. An
// empty filename="" still marks the part as a file.
struct PartHead {
    std::string name;
    bool isFile = false;
    std::string fileName;
};

// Reads the header lines of one part; false when there is no usable Content-Disposition.
bool ReadPartHead(std::string_view head, PartHead& out, std::string& error)
{
    bool disposition = false;
    size_t at = 0;
    // "<=" lets the loop read the last line even though no CR LF follows it, and it reads one
    // empty line when the head is empty.
    while (at <= head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view const line = head.substr(at, end - at);
        size_t const colon = line.find(':');
        if (colon != std::string_view::npos &&
            SameLetters(rules::TrimBlanks(line.substr(0, colon)), "content-disposition")) {
            // A second disposition header is refused rather than silently overriding the first
            // one's name.
            if (disposition) {
                error = "A part has two Content-Disposition headers";
                return false;
            }
            disposition = true;
            std::string_view const value = line.substr(colon + 1);
            bool found = false;
            out.name = ParameterOf(value, "name", found);
            // The name parameter must be present and non-empty. A part without it cannot be stored
            // under any field.
            if (!found || out.name.empty()) {
                error = "A part has no name";
                return false;
            }
            // out.isFile records only whether filename appeared; its value may be empty.
            out.fileName = ParameterOf(value, "filename", out.isFile);
        }
        // The +2 skips the CR LF. After the last line end equals the size, so at goes past it and
        // the loop ends.
        at = end + 2;
    }
    if (!disposition)
        error = "A part has no Content-Disposition header";
    return disposition;
}

} // namespace

// Returns the first field of that name by a linear scan. Parse never stores a name twice, so one
// match is the only match.
std::string const& Form::Get(std::string_view name) const
{
    for (auto const& field : fields)
        if (field.first == name)
            return field.second;
    return kEmpty;
}

bool Form::Has(std::string_view name) const
{
    return std::any_of(fields.begin(), fields.end(), [&](auto const& field) { return field.first == name; });
}

// Appends without checking for duplicates; Parse refuses a repeated name before it calls this.
void Form::AddField(std::string name, std::string value)
{
    fields.emplace_back(std::move(name), std::move(value));
}

// The whole string is the file: this delegates to the five-argument form with start 0 and the full
// length.
void Form::SetFile(std::string field, std::string name, std::string data)
{
    size_t const length = data.size();
    SetFile(std::move(field), std::move(name), std::move(data), 0, length);
}

// The file is the slice [start, start + length) of body. Only one file is held, and a later call
// replaces every file member.
void Form::SetFile(std::string field, std::string name, std::string body, size_t start, size_t length)
{
    hasFile = true;
    fileField = std::move(field);
    fileName = std::move(name);
    fileSource = std::move(body);
    fileStart = start;
    fileLength = length;
}

// The media type must come before a ';' and must equal multipart/form-data apart from case. A bare
// "multipart/form-data" with no parameters therefore yields an empty boundary, and Parse refuses
// an empty boundary.
std::string BoundaryOf(std::string_view contentType)
{
    size_t const semicolon = contentType.find(';');
    if (semicolon == std::string_view::npos ||
        !SameLetters(rules::TrimBlanks(contentType.substr(0, semicolon)), "multipart/form-data"))
        return {};
    bool found = false;
    std::string boundary = ParameterOf(contentType.substr(semicolon + 1), "boundary", found);
    // A boundary longer than 70 bytes is returned as empty, so the form is refused as having none.
    if (boundary.size() > 70)
        return {};
    return boundary;
}

namespace {

// Reads the body; the file is copied out of it, or, with an owner, stays in the owned body.
MultipartResult Parse(std::string_view body, std::string_view boundary, std::string* owner)
{
    MultipartResult result;
    // These record where the file's content lies inside body, so that with an owner the file can
    // be kept as a slice of the moved body.
    size_t fileStart = 0, fileLength = 0;
    // Every refusal goes through here. It resets the form so that a failed result carries no
    // partly read fields.
    auto fail = [&](std::string error) {
        result.ok = false;
        result.error = std::move(error);
        result.form = Form();
        return std::move(result);
    };
    if (boundary.empty())
        return fail("The form has no boundary");
    // With boundary xy, delimiter is "--xy" and inner is "\r\n--xy". A part's content ends where
    // inner begins, so the line break before a delimiter belongs to the delimiter and not to the
    // content.
    std::string const delimiter = "--" + std::string(boundary);
    std::string const inner = "\r\n" + delimiter;

    // The first delimiter starts the body or follows a line break of the preamble.
    size_t at;
    // The body either opens with the delimiter, or a preamble comes first and the delimiter
    // follows a line break. In the second case +2 places at on the dashes, past that CR LF.
    if (body.compare(0, delimiter.size(), delimiter) == 0) {
        at = 0;
    } else {
        size_t const found = body.find(inner);
        if (found == std::string_view::npos)
            return fail("The form has no boundary line");
        at = found + 2;
    }
    size_t parts = 0;
    while (true) {
        // at: the start of a delimiter line.
        size_t pos = at + delimiter.size();
        // "--" straight after the delimiter closes the form; anything after it is ignored. With an
        // owner the moved body becomes the file's source, and the field and name are copied into
        // locals first because SetFile overwrites the members they come from.
        if (body.compare(pos, 2, "--") == 0) {
            result.ok = true;
            if (owner && result.form.HasFile()) {
                std::string const field = result.form.FileField(), name = result.form.FileName();
                result.form.SetFile(field, name, std::move(*owner), fileStart, fileLength);
            }
            return result;
        }
        // Spaces and tabs may pad the delimiter line before its CR LF.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.compare(pos, 2, "\r\n") != 0)
            return fail("A boundary line does not end with a line break");
        // Parts are counted before they are read, so part number kMaxParts + 1 is refused before
        // any work is done on it.
        if (++parts > kMaxParts)
            return fail("The form has too many parts");
        // The header block ends with an empty line; an empty block is just that line.
        size_t const headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos || headEnd - pos > kMaxPartHeader)
            return fail("A part's headers do not end");
        // The head excludes the delimiter line's own CR LF; when headEnd is pos or pos + 2 its
        // length is 0.
        std::string_view const head = body.substr(pos + 2, headEnd > pos + 2 ? headEnd - pos - 2 : 0);
        size_t const contentStart = headEnd + 4;
        // The content runs to the next "\r\n--boundary", whether that is an inner delimiter or the
        // closing one.
        size_t const contentEnd = body.find(inner, contentStart);
        if (contentEnd == std::string_view::npos)
            return fail("The form is cut short");
        std::string_view const content = body.substr(contentStart, contentEnd - contentStart);

        PartHead part;
        std::string error;
        if (!ReadPartHead(head, part, error))
            return fail(error);
        // A name is refused when it repeats any earlier text field or the earlier file field.
        if (result.form.Has(part.name) || (result.form.HasFile() && result.form.FileField() == part.name))
            return fail("A field is sent twice");
        if (part.isFile) {
            if (result.form.HasFile())
                return fail("The form has more than one file");
            // These offsets are positions in body and are used only on the owner path at the
            // close.
            fileStart = contentStart;
            fileLength = content.size();
            // With an owner nothing is copied here. The form holds an empty file until the closing
            // delimiter swaps in the whole body as the file's source.
            result.form.SetFile(part.name, part.fileName, owner ? std::string() : std::string(content));
        } else {
            // Only text fields are checked for UTF-8, in both name and content; file bytes and
            // file names pass unchecked.
            if (!rules::IsUtf8(part.name) || !rules::IsUtf8(content))
                return fail("A field is not UTF-8 text");
            result.form.AddField(part.name, std::string(content));
        }
        // The +2 skips the CR LF that inner starts with, leaving at on the next delimiter's
        // dashes.
        at = contentEnd + 2;
    }
}

} // namespace

// Without an owner the file is copied into the form, so body need only live for the duration of
// the call.
MultipartResult ParseMultipart(std::string_view body, std::string_view boundary)
{
    return Parse(body, boundary, nullptr);
}

// The view is taken before Parse can move the body. Parse moves *owner only at the closing
// delimiter, after its last read through the view. The body is moved only on success with a file;
// in every other case it is left unchanged.
MultipartResult ParseMultipart(std::string&& body, std::string_view boundary)
{
    std::string_view const view(body);
    return Parse(view, boundary, &body);
}

} // namespace service
