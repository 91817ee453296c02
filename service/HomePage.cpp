#include "service/HomePage.h"

namespace service {

std::string HomePage()
{
    // A fixed text: nothing of a request is part of it.
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head><meta charset=\"utf-8\"><title>Quillora</title>\n"
           // run.sh knows the service by this line.
           "<meta name=\"generator\" content=\"quillora-service\">\n"
           "<style>body { font-family: Arial, Helvetica, sans-serif; max-width: 40em; margin: 2em auto; "
           "color: #333; }</style></head>\n"
           "<body>\n"
           "<h1>Quillora</h1>\n"
           "<p>This is the Quillora service of this computer. It keeps the productions, the invitations and "
           "the recordings that Quillora programs on this computer exchange, and writes their e-mails.</p>\n"
           "<p>To rehearse, record or direct, open the Quillora program. Its help pages are in the program, "
           "under Help.</p>\n"
           "</body>\n"
           "</html>\n";
}

} // namespace service
