// Tests of the program on the X server whose users already have their accounts on the local
// service: the director's and Ann's of the headless flows. The headless users read the page
// templates from the source tree and keep their settings in the test's own folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "../ServiceUser.h"
#include "ProgramUnderX.h"

namespace windowtest {

class ServiceUnderX : public apptest::ServiceFlowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RequireProgramAndScreen());
        if (!ServiceBuilt())
            GTEST_SKIP() << "the local service is not built";
        setenv("QUILLORA_SOURCE_DIR", QUILLORA_SOURCE, 1);
        setenv("XDG_CONFIG_HOME", homes.Path("config").c_str(), 1);
        // The translations the programs load at their start, in every language.
        serviceArguments.insert(serviceArguments.end(), {"--data", QUILLORA_SOURCE "/web/translations"});
        ServiceFlowTest::SetUp();
    }
};

} // namespace windowtest
