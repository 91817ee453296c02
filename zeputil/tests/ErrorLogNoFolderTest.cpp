// A process that never sets a log folder.
#include "zeputil/ErrorLog.h"

#include <gtest/gtest.h>

namespace {

// Set by the TrackedError destructor, so the test can see that LogAndResetError deleted the error
// even with no log folder set.
bool deleted = false;

class TrackedError : public ZEP::ErrorInfo {
public:
    TrackedError()
        : ZEP::ErrorInfo(u"unlogged")
    {
    }
    ~TrackedError() override { deleted = true; }
};

TEST(ErrorLogWithoutFolder, TheErrorIsDeletedAndThePointerCleared)
{
    ZEP::ErrorInfo* error = new TrackedError;
    ZEP::LogAndResetError(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(deleted);
}

} // namespace
