// The install step of run.sh, test.sh and bench.sh on a copy of the checkout, as a fresh Debian
// machine meets it: the package database is a stand-in one (read by the real dpkg-query), where
// packages never seen, removed with their configuration kept, half-installed or unpacked count as
// missing and a held one as there; apt-get, sudo and cmake are stand-ins that write down their
// calls, cmake failing so that each script ends right after its install step. Each script runs
// as root and as a user with sudo (nobody, when the test runs as root; root in a user namespace
// of its own otherwise).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/BuildRun.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct Script {
    char const* name;
    std::vector<std::string> missing; // what it needs of the packages missing below
};

// Missing from the machine: packages of the build, the tests and the benchmarks.
std::map<std::string, std::string> const kMissing = {
    {"libsoxr-dev", ""}, // never seen
    {"espeak-ng", ""},
    {"zlib1g-dev", "deinstall ok config-files"},
    {"libflac-dev", "deinstall ok config-files"},
    {"libgmock-dev", "install reinstreq half-installed"},
    {"xdotool", "install ok unpacked"},
};

Script const kScripts[] = {
    {"run.sh", {"libgmock-dev", "libsoxr-dev", "zlib1g-dev"}},
    {"test.sh", {"espeak-ng", "libflac-dev", "libgmock-dev", "libsoxr-dev", "xdotool", "zlib1g-dev"}},
    {"bench.sh", {"espeak-ng", "libflac-dev", "libgmock-dev", "libsoxr-dev", "zlib1g-dev"}},
};

// How a script is started: as root, or as a user that installs through sudo.
struct User {
    char const* name;
    std::vector<std::string> prefix;
    bool root;
};

std::vector<std::string> Words(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> Sorted(std::vector<std::string> words)
{
    std::sort(words.begin(), words.end());
    return words;
}

void Executable(std::string const& path, std::string const& text)
{
    testsupport::WriteFile(path, text);
    ::chmod(path.c_str(), 0755);
}

// One call of the stand-in apt-get: who ran it and with what.
struct AptCall {
    std::string uid, sudoUser, frontend;
    std::vector<std::string> args;
};

class InstallStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        ASSERT_TRUE(source);
        for (char const* real : {"/usr/bin/dpkg-query", "/usr/bin/dpkg"})
            ASSERT_TRUE(fs::exists(real)) << real;
        ::chmod(tree.Root().c_str(), 0755);
        fs::create_directories(tree.Path("checkout"));
        for (char const* file : {"run.sh", "test.sh", "bench.sh"})
            fs::copy_file(fs::path(source) / file, tree.Path(std::string("checkout/") + file));
        fs::copy(fs::path(source) / "scripts", tree.Path("checkout/scripts"), fs::copy_options::recursive);

        // The system's programs but those the scripts must meet only as stand-ins.
        fs::create_directories(tree.Path("system"));
        for (auto const& entry : fs::directory_iterator("/usr/bin")) {
            std::string const name = entry.path().filename();
            if (name != "sudo" && name != "apt-get" && name != "dpkg" && name != "dpkg-query" &&
                name != "cmake")
                fs::create_symlink(entry.path(), tree.Path("system/" + name));
        }
        for (char const* tool : {"dpkg-query", "dpkg"})
            Executable(tree.Path(std::string("bin/") + tool),
                       std::string("#!/bin/sh\nexec /usr/bin/") + tool + " --admindir='" + tree.Path("dpkg") +
                           "' \"$@\"\n");
        Executable(tree.Path("bin/cmake"),
                   "#!/bin/sh\necho \"cmake $*\" >>'" + calls +
                       "'\necho 'the cmake stand-in ends the script here' >&2\nexit 3\n");
        // sudo clears the environment as the real one does, and tells whose call it was.
        Executable(tree.Path("sudo/sudo"),
                   "#!/bin/sh\nexec env -i PATH=\"$PATH\" SUDO_USER=\"$(id -un)\" \"$@\"\n");
        fs::create_directories(tree.Path("dpkg/info"));
        fs::create_directories(tree.Path("dpkg/updates"));

        buildrun::Outcome const lists =
            buildrun::Run({"bash", "-c",
                           "source \"$0\"; printf '%s\\n' \"${BUILD_PACKAGES[@]}\" \"${TEST_PACKAGES[@]}\" "
                           "\"${BENCH_PACKAGES[@]}\"",
                           tree.Path("checkout/scripts/packages.sh")},
                          std::chrono::seconds(30));
        ASSERT_EQ(lists.status, 0) << lists.output;
        needed = Sorted(Words(lists.output));
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        for (auto const& [name, status] : kMissing)
            ASSERT_NE(std::find(needed.begin(), needed.end(), name), needed.end()) << name;

        users.push_back({"this user", {}, ::geteuid() == 0});
        if (::geteuid() == 0)
            users.push_back(
                {"nobody", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, false});
        else if (buildrun::Run({"unshare", "-r", "true"}, std::chrono::seconds(30)).status == 0)
            users.push_back({"root of a user namespace", {"unshare", "-r"}, true});
        else
            std::cout << "No user namespace here: the scripts run as this user only, with sudo\n";
    }

    // The package database: each package the scripts name installed, but those missing given.
    void Database(std::map<std::string, std::string> const& missing)
    {
        std::string status;
        auto entry = [&](std::string const& name, std::string const& state) {
            status += "Package: " + name + "\nStatus: " + state +
                "\nPriority: optional\nSection: misc\nMaintainer: Stand-in <stand-in@example.com>\n"
                "Architecture: all\nVersion: 1.0\nDescription: stand-in\n\n";
        };
        for (std::string const& name : needed) {
            auto const found = missing.find(name);
            if (found == missing.end())
                entry(name, name == "cmake" ? "hold ok installed" : "install ok installed"); // held: there
            else if (!found->second.empty())
                entry(name, found->second);
        }
        tree.Write("dpkg/status", status);
    }

    // A stand-in apt-get that writes down its call and fails at the step named.
    void AptGet(std::string const& failingStep)
    {
        Executable(tree.Path("bin/apt-get"),
                   "#!/bin/sh\necho \"$(id -u) ${SUDO_USER:--} ${DEBIAN_FRONTEND:--} $*\" >>'" + aptCalls +
                       "'\nif [ \"$1\" = '" + failingStep +
                       "' ]; then echo \"E: the stand-in apt-get $1 fails\" >&2; exit 100; fi\n");
    }

    buildrun::Outcome Start(Script const& script, User const& user, bool withSudo = true)
    {
        for (std::string const& file : {calls, aptCalls}) {
            testsupport::WriteFile(file, "");
            ::chmod(file.c_str(), 0666);
        }
        std::vector<std::string> command = user.prefix;
        std::string path =
            tree.Path("bin") + (withSudo ? ":" + tree.Path("sudo") : "") + ":" + tree.Path("system");
        for (std::string const& word :
             {std::string("env"), std::string("-i"), "PATH=" + path, std::string("bash"),
              tree.Path(std::string("checkout/") + script.name)})
            command.push_back(word);
        return buildrun::Run(command, std::chrono::seconds(60));
    }

    std::vector<AptCall> AptCalls() const
    {
        std::vector<AptCall> found;
        std::istringstream in(testsupport::ReadFile(aptCalls));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> words = Words(line);
            if (words.size() < 4)
                ADD_FAILURE() << line;
            else
                found.push_back({words[0], words[1], words[2], {words.begin() + 3, words.end()}});
        }
        return found;
    }

    // Each call was made as root, through sudo unless the user is root.
    static void ExpectRunAsRoot(AptCall const& call, User const& user)
    {
        if (user.root) {
            EXPECT_EQ(call.uid, "0");
            EXPECT_EQ(call.sudoUser, "-");
        } else {
            EXPECT_NE(call.sudoUser, "-") << "apt-get was called without sudo";
        }
    }

    testsupport::TempFolder tree{"fresh machine é"};
    std::string const calls = tree.Path("cmake calls.txt");
    std::string const aptCalls = tree.Path("apt-get calls.txt");
    std::vector<std::string> needed;
    std::vector<User> users;
};

TEST_F(InstallStep, InstallsExactlyWhatIsMissingAsRootOrWithSudoAndGoesOn)
{
    Database(kMissing);
    AptGet("none");
    for (User const& user : users)
        for (Script const& script : kScripts) {
            SCOPED_TRACE(std::string(script.name) + " as " + user.name);
            buildrun::Outcome const done = Start(script, user);
            auto const at = done.output.find("Installing: ");
            ASSERT_NE(at, std::string::npos) << done.output;
            std::string const named = done.output.substr(at + 12, done.output.find('\n', at) - at - 12);
            EXPECT_EQ(Sorted(Words(named)), script.missing) << done.output;

            std::vector<AptCall> const made = AptCalls();
            ASSERT_EQ(made.size(), 2u) << testsupport::ReadFile(aptCalls);
            EXPECT_EQ(made[0].args.front(), "update");
            EXPECT_EQ(made[1].args.front(), "install");
            EXPECT_NE(std::find(made[1].args.begin(), made[1].args.end(), "-y"), made[1].args.end());
            EXPECT_EQ(made[1].frontend, "noninteractive");
            std::vector<std::string> installed;
            for (std::string const& arg : made[1].args)
                if (arg != "install" && arg.front() != '-')
                    installed.push_back(arg);
            EXPECT_EQ(Sorted(installed), script.missing);
            for (AptCall const& call : made)
                ExpectRunAsRoot(call, user);
            // The script went on to its build.
            EXPECT_EQ(done.status, 3) << done.output;
            EXPECT_NE(testsupport::ReadFile(calls).find("cmake"), std::string::npos) << done.output;
        }
}

TEST_F(InstallStep, InstallsNothingWhenEverythingIsThere)
{
    Database({});
    AptGet("none");
    for (User const& user : users)
        for (Script const& script : kScripts) {
            SCOPED_TRACE(std::string(script.name) + " as " + user.name);
            buildrun::Outcome const done = Start(script, user);
            EXPECT_EQ(done.output.find("Installing"), std::string::npos) << done.output;
            EXPECT_EQ(testsupport::ReadFile(aptCalls), "");
            EXPECT_EQ(done.status, 3) << done.output;
            EXPECT_NE(testsupport::ReadFile(calls).find("cmake"), std::string::npos) << done.output;
        }
}

TEST_F(InstallStep, AFailedInstallationIsSaidAndEndsTheScript)
{
    Database(kMissing);
    struct Failure {
        char const* step;
        bool withSudo;
        std::vector<char const*> told; // beside the names of the packages missing
    };
    Failure const failures[] = {
        {"update", true, {"apt-get update -qq' failed with status 100"}},
        {"install", true, {"apt-get install -y", "failed with status 100"}},
        {"none", false, {"that needs root, and sudo is not installed"}},
    };
    for (Failure const& failure : failures) {
        AptGet(failure.step);
        for (User const& user : users) {
            if (!failure.withSudo && user.root)
                continue;
            for (Script const& script : kScripts) {
                SCOPED_TRACE(std::string(script.name) + " as " + user.name + ", failing at " + failure.step +
                             (failure.withSudo ? "" : ", without sudo"));
                buildrun::Outcome const done = Start(script, user, failure.withSudo);
                std::string const flat = buildrun::Flat(done.output);
                EXPECT_NE(flat.find("Cannot install "), std::string::npos) << done.output;
                for (char const* told : failure.told)
                    EXPECT_NE(flat.find(told), std::string::npos) << told << "\n" << done.output;
                for (std::string const& name : script.missing)
                    EXPECT_NE(flat.find(name, flat.find("Cannot install ")), std::string::npos) << name;
                ASSERT_TRUE(done.status.has_value());
                EXPECT_NE(*done.status, 0);
                EXPECT_EQ(testsupport::ReadFile(calls), "")
                    << "the script went on after a failed installation";
                std::vector<AptCall> const made = AptCalls();
                EXPECT_EQ(made.empty() ? "none" : made.back().args.front(), failure.step);
            }
        }
    }
}

} // namespace
