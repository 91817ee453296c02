// Including this registers a global test environment that gives the test program the process's
// thread deleter, through which pool threads delete themselves, and stops it after the last test.
#pragma once

#include <zepgen/Thread.h>

#include <gtest/gtest.h>

namespace testsupport {

class ThreadDeleterEnvironment : public ::testing::Environment {
public:
    void SetUp() override { deleter = new ZEP::ThreadDeleter; }
    void TearDown() override
    {
        deleter->BlockingStopRunning();
        delete deleter;
        deleter = nullptr;
    }

private:
    ZEP::ThreadDeleter* deleter = nullptr;
};

// Inline, so that a test program registers it once however many of its files include this.
inline ::testing::Environment* const threadDeleterEnvironment =
    ::testing::AddGlobalTestEnvironment(new ThreadDeleterEnvironment);

} // namespace testsupport
