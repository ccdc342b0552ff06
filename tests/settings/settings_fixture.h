// A temporary work and home directory per test, so no test touches the user's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class SettingsDir : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& rel) const { return (dir / rel).string(); }
  void Write(const std::string& rel, const std::string& text) const;
  std::string Read(const std::string& rel) const;
  std::filesystem::path dir;
};
