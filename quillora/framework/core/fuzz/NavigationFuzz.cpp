// Feeds arbitrary addresses to the navigation parser, and arbitrary pages to the secret stamp:
// no address without the secret may read as carrying it, and a stamped page's addresses read
// back with the secret and otherwise as before.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/Navigation.h"

namespace {

ZEP::String const kFolder = u"/home/ann/.local/share/Quillora/Local Web";
ZEP::String const kSecret = u"5f0e1d2c3b4a59687766554433221100";

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Contains(ZEP::String const& text, ZEP::String const& part) { return text.Find(part) >= 0; }

// An address written as a page's author writes a placeholder: http://<name>.htm, then "/" or "?".
bool IsPlainPlaceholder(ZEP::String const& text, ZEP::String const& key)
{
    int star = key.Find(u"*");
    ZEP::String action = key.Left(static_cast<size_t>(star < 0 ? 0 : star));
    if (action.Len() <= 4 || action.Right(4) != u".htm" || action.Left(4) == u"www.")
        return false;
    for (size_t i = 0; i < action.Len(); ++i) {
        char16_t c = action[i];
        bool name = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'_' || c == u'.' || c == u'-';
        if (!name)
            return false;
    }
    ZEP::String start = ZEP::String(u"http://") + action;
    return text.Len() > start.Len() && text.Left(start.Len()) == start &&
        (text[start.Len()] == u'?' || text[start.Len()] == u'/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > 4096)
        return 0;
    using ZEP::Navigation;
    ZEP::String text = ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data), size));

    Navigation nav = ZEP::ParseNavigation(text, kFolder);
    bool submits = nav.kind == Navigation::Kind::Submission || nav.kind == Navigation::Kind::AskAnswer ||
        nav.kind == Navigation::Kind::Popup;
    Check(!submits || (Contains(nav.key, u"*") && nav.fields.Find(ZEP::String(u"src")) >= 0));
    Check(submits || nav.key.IsEmpty());
    Check(nav.kind != Navigation::Kind::ProgramPage || text.Left(5) == u"file:");
    Check(nav.tempPage < 0 || nav.kind == Navigation::Kind::ProgramPage || submits);
    Check(nav.secret.IsEmpty() || nav.secret.Len() == 32);
    // A secret is read only from what the address holds (decoded or not).
    Check(!ZEP::SameSecret(nav.secret, kSecret) || Contains(text, kSecret) || Contains(text, u"%") ||
          Contains(text, u"+"));
    // The secret is taken out of the address's path (the query stays as it came).
    if (nav.kind == Navigation::Kind::Submission && !nav.secret.IsEmpty()) {
        int query = nav.target.Find(u"?");
        ZEP::String path = query < 0 ? nav.target : nav.target.Left(static_cast<size_t>(query));
        Check(!Contains(path, ZEP::String(u"/~") + nav.secret));
    }

    // The same text as a page of the program: stamping twice changes nothing more, and the
    // address (when it is one) keeps its meaning with the secret added.
    ZEP::String stamped = ZEP::StampPageSecret(text, kSecret);
    Check(ZEP::StampPageSecret(stamped, kSecret) == stamped);
    if (submits && nav.secret.IsEmpty() && IsPlainPlaceholder(text, nav.key)) {
        size_t host = 7 + static_cast<size_t>(nav.key.Find(u"*"));
        ZEP::String expected = text.Left(host);
        expected << u"/~" << kSecret << text.Mid(host);
        // Only the address itself is stamped when its query holds no address of its own.
        if (stamped == expected) {
            Navigation again = ZEP::ParseNavigation(stamped, kFolder);
            Check(again.kind == nav.kind && again.key == nav.key && again.target == nav.target &&
                  ZEP::SameSecret(again.secret, kSecret));
        }
    }
    return 0;
}
