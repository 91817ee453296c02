// scripts/local-service.sh started by a second user of the machine while the first user's local
// service runs: the program is started on that service, and the message names its owner, says
// that only the owner opens its outbox and how the second user gets the mails from the owner.
// The first user is "nobody", so the test needs root to start the service as that user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/BuildRun.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"

namespace {

TEST(LocalServiceScript, ASecondUserIsToldWhoseServiceItIsAndHowToGetTheMails)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting the first user's service as another user needs root";
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    char const* service = std::getenv("QUILLORA_SERVICE");
    ASSERT_TRUE(source && service);
    testsupport::TempFolder tree("second user ü");
    std::string const state = tree.Path("first user's state");
    std::filesystem::create_directories(state);
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    // A copy of the service and of the project's libraries beside it, so that the first user needs
    // no way into the checkout (a fresh clone's folder may be its owner's alone).
    std::string const copy = tree.Path("quillora-service");
    std::filesystem::copy_file(service, copy);
    std::string const libraries = tree.Path("lib");
    std::filesystem::copy(std::filesystem::path(service).parent_path().parent_path() / "lib", libraries,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    std::string const asNobody =
        tree.Write("as nobody",
                   "#!/bin/sh\nexport LD_LIBRARY_PATH='" + libraries +
                       "'\nexec setpriv --reuid=65534 --regid=65534 --clear-groups '" + copy + "' \"$@\"\n");
    ::chmod(asNobody.c_str(), 0755);
    ::chmod(tree.Path("").c_str(), 0755);
    testsupport::LocalService first(state, {}, asNobody);

    buildrun::Outcome const done =
        buildrun::Run({"env", "QUILLORA_LOCAL_SERVICE_PORT=" + std::to_string(first.Port()),
                       std::string(source) + "/scripts/local-service.sh", "echo", "the program ran"},
                      std::chrono::seconds(60));
    ASSERT_EQ(done.status, 0) << done.output;
    std::string const told = buildrun::Flat(done.output);
    for (std::string const said :
         {"the program ran", "Using the Quillora local service that nobody runs on 127.0.0.1:",
          "which only nobody can open: ask nobody for your device code and your invitation"})
        EXPECT_NE(told.find(said), std::string::npos) << said << "\n" << done.output;
    EXPECT_EQ(told.find("read them there"), std::string::npos) << done.output;
}

} // namespace
