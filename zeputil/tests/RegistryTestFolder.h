// A fixture giving each test empty user and machine roots of the settings registry.
#pragma once

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

class RegistryTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zeputil_reg_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base = tmpl;
    machine = base + "/machine";
    ::mkdir(machine.c_str(), 0700);
    qreg::SetUserRootFolder(base + "/user");
    qreg::SetMachineRootFolder(machine);
  }
  void TearDown() override {
    qreg::SetUserRootFolder("");
    qreg::SetMachineRootFolder("");
    std::string cmd = "rm -rf '" + base + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string base, machine;
};
