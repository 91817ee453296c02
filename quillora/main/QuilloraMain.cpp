// The program: JUCE's GUI application with the application object over the JUCE interface.
#include "app/TessaryApp.h"
#include "framework/DisplayConnection.h"
#include "framework/JUCEApp.h"
#include "framework/JUCEProxyApp.h"
#include "zepgen/ProgramHeap.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

juce::JUCEApplicationBase* CreateGuiApp()
{
    return new ZEP::JUCEApp([]() -> ZEP::ProxyAppInterface* {
        return new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::JUCEProxyApp(&owner); });
    });
}

} // namespace

int main(int argc, char* argv[])
{
    ZEP::SetProgramHeap();
    // The browser's helper process ends with the program, however the program ends.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--juce-gtkwebkitfork-child") == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == 1)
                return 0;
        }
    }
    // Without a display the GUI framework cannot start: said plainly, with a failure status.
    std::string why;
    if (!ZEP::CanOpenDisplay(why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &CreateGuiApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<char const**>(argv));
}
