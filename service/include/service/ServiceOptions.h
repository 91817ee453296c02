// The command line of quillora-service.
#pragma once

#include <string>
#include <vector>

#include "service/HttpFront.h"
#include "service/Service.h"

namespace service {

struct ServiceOptions {
    ServiceSettings service;
    FrontSettings front;
    bool help = false;
};

// Reads the arguments (without the program name); false with a message when they are wrong.
// SMTP credentials come from the environment (QUILLORA_SMTP_USER, QUILLORA_SMTP_PASSWORD), never
// from the command line.
bool ReadOptions(std::vector<std::string> const& args, ServiceOptions& options, std::string& message);

std::string UsageText();

} // namespace service
