// The program: JUCE's GUI application with the application object over the JUCE interface.
#include "app/TessaryApp.h"
#include "framework/JUCEApp.h"
#include "framework/JUCEProxyApp.h"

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
    juce::JUCEApplicationBase::createInstance = &CreateGuiApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<char const**>(argv));
}
