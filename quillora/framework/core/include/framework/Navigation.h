// The addresses that the browser asks the navigation gate about, read without side effects, and
// the page secret that binds a submission to a page the program wrote.
//
// Every placeholder address in a page the program shows ("http://<page>.htm" and relative
// "local_<page>.htm") carries the secret as a path segment behind the page:
//   http://askbox_placeholder.htm/~<32 hex digits>?src=askbox.htm&Decision=Yes
// A form's GET submission, a link and a script's address all keep it. The parser takes the
// secret out, so the queued address and the fields are those the page's author wrote.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

struct Navigation {
    enum class Kind {
        ProgramPage, // a file of the "Local Web" folder
        OtherPage, // anything else that loads: web addresses, blank and data: pages, other files
        Submission, // a form, link or script address with a "src" field: key names its handler
        AskAnswer, // the answer of the ask box
        Popup, // a form of a pop-up page: key's action page and target go to the application
    };

    Kind kind = Kind::OtherPage;
    // "<action page>*<src>" of a submission, an ask answer or a pop-up.
    String key;
    // The decoded fields of the address (secret excluded).
    Map<String, String> fields{"params2"};
    // Submission: the address to queue (page part decoded, secret removed). ProgramPage: the
    // page's local path. Popup: the pop-up argument (the text of src behind "mypopup.htm").
    String target;
    // The page secret the address carried, "" for none.
    String secret;
    // The number of a temporary page "tmp<n>.htm" of "Local Web", -1 for every other address.
    int tempPage = -1;
};

// Adds the fields of url's query to out: split at "&" and "=" first, then each name and value
// URL-decoded once and trimmed; a repeated name joins its values with "/".
void ParseQueryFields(String const& url, Map<String, String>& out);

// Reads url as the navigation gate does; localWebFolder tells the program's pages from others.
Navigation ParseNavigation(String url, String const& localWebFolder);

// True only for the splash page of "Local Web" itself, which loads without the gate.
bool IsSplashPage(String const& url, String const& localWebFolder);

// The page with every placeholder address carrying secret (an earlier secret is replaced).
String StampPageSecret(String const& html, String const& secret);

// A new secret: 32 hex digits from the system's random source. Throws std::runtime_error when
// the system gives no random bytes (nothing of the program can then be trusted to submit).
String MakePageSecret();

// Compares two secrets in a time that does not depend on where they differ.
bool SameSecret(String const& a, String const& b);

} // namespace ZEP
