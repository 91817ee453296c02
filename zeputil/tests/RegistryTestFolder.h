// A fixture giving each test empty user and machine roots of the settings registry.
#pragma once

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <string>
#include <sys/stat.h>

class RegistryTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = base + "/machine";
        ::mkdir(machine.c_str(), 0700);
        qreg::SetUserRootFolder(base + "/user");
        qreg::SetMachineRootFolder(machine);
    }
    void TearDown() override
    {
        qreg::SetUserRootFolder("");
        qreg::SetMachineRootFolder("");
    }
    testsupport::TempFolder temp{"zeputil_reg"};
    std::string base = temp.Root(), machine;
};
