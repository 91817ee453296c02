// The page at the service's own address ("/"), which the program shows in its page footers and
// its e-mails: a user who follows it learns what answers there.
#pragma once

#include <string>

namespace service {

std::string HomePage();

} // namespace service
