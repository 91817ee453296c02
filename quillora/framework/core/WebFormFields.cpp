// The fields of a submitted URL.
#include "framework/WebFormHandler.h"

#include "zeputil/TextUtils.h"

namespace ZEP {

void WebFormHandler::ParseQueryParameters(String url, StringMap& out)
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

} // namespace ZEP
