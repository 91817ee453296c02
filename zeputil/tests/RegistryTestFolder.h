// A fixture giving each test empty user and machine roots of the settings registry.
#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <string>
#include <sys/stat.h>

namespace reg = platform::registry;

class RegistryTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = base + "/machine";
        ::mkdir(machine.c_str(), 0700);
        reg::SetUserRootFolder(base + "/user");
        reg::SetMachineRootFolder(machine);
    }
    void TearDown() override
    {
        reg::SetUserRootFolder("");
        reg::SetMachineRootFolder("");
    }
    testsupport::TempFolder temp{"zeputil_reg"};
    std::string base = temp.Root(), machine;
};
