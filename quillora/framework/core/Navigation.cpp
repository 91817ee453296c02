// Reading the addresses of navigations, and the page secret in the program's own addresses.
#include "framework/Navigation.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

constexpr size_t kSecretDigits = 32;
constexpr char16_t kSecretMark[] = u"/~";
constexpr size_t kSecretMarkLen = 2;

bool BeginsWith(String const& text, char16_t const* start)
{
    String s(start);
    return text.Len() >= s.Len() && text.Left(s.Len()) == s;
}

bool IsSecretDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// A character of a placeholder page's name.
bool IsNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
        c == u'.' || c == u'-';
}

// True when a secret's digits start at pos of text.
bool SecretDigitsAt(String const& text, size_t pos)
{
    if (pos + kSecretDigits > text.Len())
        return false;
    for (size_t i = 0; i < kSecretDigits; ++i) {
        if (!IsSecretDigit(text[pos + i]))
            return false;
    }
    return true;
}

// The position of the first secret segment "/~<digits>" of an address's page part that ends the
// page part or a path segment; -1 for none.
int SecretSegment(String const& page)
{
    String mark(kSecretMark);
    for (int at = page.Find(mark); at >= 0; at = page.Find(mark, static_cast<size_t>(at) + 1)) {
        size_t digits = static_cast<size_t>(at) + kSecretMarkLen;
        size_t end = digits + kSecretDigits;
        if (SecretDigitsAt(page, digits) && (end == page.Len() || page[end] == u'/' || page[end] == u'#'))
            return at;
    }
    return -1;
}

// The part before the first "?" and the query behind it; true when there is a "?".
bool SplitQuery(String const& url, String& page, String& query)
{
    int q = url.Find(String(u"?"));
    page = q < 0 ? url : url.Left(static_cast<size_t>(q));
    query = q < 0 ? String() : url.Mid(static_cast<size_t>(q) + 1);
    return q >= 0;
}

// The local path of a decoded file address: scheme, host and fragment dropped.
String FileUrlPath(String page)
{
    int hash = page.Find(String(u"#"));
    if (hash >= 0)
        page.Truncate(static_cast<size_t>(hash));
    String path = page.Mid(5); // behind "file:"
    if (BeginsWith(path, u"//")) {
        int slash = path.Find(String(u"/"), 2);
        path = slash < 0 ? String() : path.Mid(static_cast<size_t>(slash));
    }
    return path;
}

// The number of a temporary page "tmp<n>.htm".
bool TempPageNumber(String const& name, int& n)
{
    if (!BeginsWith(name, u"tmp") || name.Len() < 8 || name.Right(4) != u".htm")
        return false;
    String digits = name.Mid(3, name.Len() - 7);
    if (digits.Len() > 9)
        return false;
    for (size_t i = 0; i < digits.Len(); ++i) {
        if (digits[i] < u'0' || digits[i] > u'9')
            return false;
    }
    digits >> n;
    return true;
}

bool EndsWithSeparator(String const& text)
{
    return text.Len() > 0 && (text[text.Len() - 1] == u'/' || text[text.Len() - 1] == u'\\');
}

// The action page of a submission address (without scheme): the part before "?", trimmed,
// without one trailing separator, then the text behind its last separator (one in the first
// position does not count).
String ActionPage(String const& address)
{
    String action;
    String query;
    SplitQuery(address, action, query);
    action.TrimAll();
    if (EndsWithSeparator(action))
        action.Truncate(action.Len() - 1);
    for (size_t i = action.Len(); i > 1; --i) {
        if (action[i - 1] == u'/' || action[i - 1] == u'\\')
            return action.Mid(i);
    }
    return action;
}

// True when a relative address starts at start: behind a slash, in a script's single-quoted
// text, or as the double-quoted value of an action or href attribute (never a field's value).
bool StartsLocalAddress(String const& html, size_t start)
{
    if (start == 0)
        return false;
    char16_t before = html[start - 1];
    if (before == u'/' || before == u'\'')
        return true;
    if (before != u'"')
        return false;
    for (char16_t const* attribute : {u"action=", u"href="}) {
        String a(attribute);
        if (start - 1 >= a.Len() && html.Mid(start - 1 - a.Len(), a.Len()).AsLower() == a)
            return true;
    }
    return false;
}

// Where a placeholder address ends in html when the ".htm" at dot closes one: the run of name
// characters before it follows "http://" (and is no "www." host), or begins with "local_" where
// a relative address starts. 0 when it closes none.
size_t PlaceholderEnd(String const& html, size_t dot)
{
    size_t end = dot + 4;
    if (end < html.Len() && IsNameChar(html[end]))
        return 0; // ".html", ".htm2": not a placeholder page
    size_t start = dot;
    while (start > 0 && IsNameChar(html[start - 1]))
        --start;
    String name = html.Mid(start, end - start);
    String http(u"http://");
    bool afterHttp = start >= http.Len() && html.Mid(start - http.Len(), http.Len()) == http;
    if (afterHttp)
        return BeginsWith(name, u"www.") || name.Len() == 4 ? 0 : end;
    return BeginsWith(name, u"local_") && StartsLocalAddress(html, start) ? end : 0;
}

Navigation Loads(Navigation& nav, bool programPage)
{
    nav.kind = programPage ? Navigation::Kind::ProgramPage : Navigation::Kind::OtherPage;
    nav.key.SetEmpty();
    nav.fields.RemoveAll();
    if (!programPage)
        nav.target.SetEmpty();
    return nav;
}

} // namespace

void ParseQueryFields(String const& url, Map<String, String>& out)
{
    int q = url.Find(String(u"?"));
    if (q < 0)
        return;
    // Split into fields first, then decode each part once: a typed "&", "=" or "+" arrives
    // escaped and stays inside its value.
    size_t pos = static_cast<size_t>(q) + 1;
    while (pos <= url.Len()) {
        int amp = url.Find(String(u"&"), pos);
        size_t end = amp < 0 ? url.Len() : static_cast<size_t>(amp);
        String field = url.Mid(pos, end - pos);
        int eq = field.Find(String(u"="));
        if (eq >= 0) {
            String name = field.Left(static_cast<size_t>(eq));
            String value = field.Mid(static_cast<size_t>(eq) + 1);
            UrlDecode(name);
            UrlDecode(value);
            name.TrimAll();
            value.TrimAll();
            int at = out.Find(name);
            if (at >= 0) {
                String joined = out.ValueAt(static_cast<size_t>(at));
                joined << u"/" << value;
                out.ValueAt(static_cast<size_t>(at)) = joined;
            } else {
                out.Add(name, value);
            }
        }
        if (amp < 0)
            break;
        pos = end + 1;
    }
}

Navigation ParseNavigation(String url, String const& localWebFolder)
{
    Navigation nav;
    String page;
    String query;
    bool hasQuery = SplitQuery(url, page, query);
    // Only the page part is decoded here; the fields are decoded one by one when parsed.
    page = HtmlDecode(page);
    int secretAt = SecretSegment(page);
    if (secretAt >= 0) {
        size_t digits = static_cast<size_t>(secretAt) + kSecretMarkLen;
        nav.secret = page.Mid(digits, kSecretDigits);
        page = page.Left(static_cast<size_t>(secretAt)) + page.Mid(digits + kSecretDigits);
    }

    bool isFile = BeginsWith(page, u"file:");
    bool programPage = false;
    if (isFile) {
        String localPath = FileUrlPath(page);
        String name = RemoveLeadPath(localPath);
        programPage = !localWebFolder.IsEmpty() && RemoveTrailName(localPath) == localWebFolder;
        if (programPage) {
            nav.target = localPath;
            TempPageNumber(name, nav.tempPage);
        }
        // A local form is read as if its page were the action placeholder.
        page = String(u"http://") + name;
    }
    String address = page;
    if (hasQuery)
        address << u"?" << query;

    if (address.Find(String(u"about:blank")) >= 0)
        return Loads(nav, false);
    // Web addresses load as they are, before any rule could turn them into submissions.
    if (BeginsWith(address, u"https://") || BeginsWith(address, u"http://www."))
        return Loads(nav, false);
    if (!BeginsWith(address, u"http://"))
        return Loads(nav, false);
    if (!isFile) {
        // A submission names no host but its action page: http://<action page>[/]?...
        String host = page.Mid(7);
        host.TrimAll();
        if (EndsWithSeparator(host))
            host.Truncate(host.Len() - 1);
        if (host.Find(String(u"/")) >= 0 || host.Find(String(u"\\")) >= 0)
            return Loads(nav, false);
    }

    // A local form's action page: the rule looks at the page, never at the fields.
    int local = page.Find(String(u"local_"));
    if (local >= 0)
        address = address.Mid(static_cast<size_t>(local) + 6);
    if (BeginsWith(address, u"http://"))
        address = address.Mid(7);

    ParseQueryFields(address, nav.fields);
    int srcAt = nav.fields.Find(String(u"src"));
    if (srcAt < 0)
        return Loads(nav, programPage);

    String src = nav.fields.ValueAt(static_cast<size_t>(srcAt));
    String popup(u"mypopup.htm");
    String popupArgument;
    int p = src.Find(popup);
    if (p >= 0) {
        popupArgument = src.Mid(static_cast<size_t>(p) + popup.Len());
        src = popup;
    }
    String key = ActionPage(address);
    key << u"*" << src;
    if (BeginsWith(key, u"local_"))
        key = key.Mid(6);

    nav.key = key;
    if (key == u"askbox_placeholder.htm*askbox.htm") {
        nav.kind = Navigation::Kind::AskAnswer;
        nav.target = address;
    } else if (key.Find(popup) >= 0) {
        nav.kind = Navigation::Kind::Popup;
        nav.target = popupArgument;
    } else {
        nav.kind = Navigation::Kind::Submission;
        nav.target = address;
    }
    return nav;
}

bool IsSplashPage(String const& url, String const& localWebFolder)
{
    Navigation nav = ParseNavigation(url, localWebFolder);
    return nav.kind == Navigation::Kind::ProgramPage && RemoveLeadPath(nav.target) == u"splashscreen.htm";
}

String StampPageSecret(String const& html, String const& secret)
{
    String out;
    out.SetBufferIncrementSize(html.Len() + 1024);
    String htm(u".htm");
    size_t copied = 0;
    for (int dot = html.Find(htm); dot >= 0; dot = html.Find(htm, static_cast<size_t>(dot) + 1)) {
        size_t end = PlaceholderEnd(html, static_cast<size_t>(dot));
        if (end == 0)
            continue;
        out.AppendUnits(html.c_str() + copied, end - copied);
        out << kSecretMark << secret;
        copied = end;
        // An earlier secret of the address gives way to this one.
        if (html.Mid(end, kSecretMarkLen) == kSecretMark && SecretDigitsAt(html, end + kSecretMarkLen))
            copied = end + kSecretMarkLen + kSecretDigits;
    }
    // The rest straight from the page: a long page is not copied twice.
    out.AppendUnits(html.c_str() + copied, html.Len() - copied);
    return out;
}

String MakePageSecret()
{
    unsigned char bytes[kSecretDigits / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        std::ifstream urandom("/dev/urandom", std::ios::binary);
        if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes))
            throw std::runtime_error("no random bytes for the page secret");
    }
    static char16_t const digits[] = u"0123456789abcdef";
    String secret;
    for (unsigned char b : bytes)
        secret << digits[b >> 4] << digits[b & 15];
    return secret;
}

bool SameSecret(String const& a, String const& b)
{
    if (a.Len() != kSecretDigits || b.Len() != kSecretDigits)
        return false;
    unsigned difference = 0;
    for (size_t i = 0; i < kSecretDigits; ++i)
        difference |= static_cast<unsigned>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace ZEP
