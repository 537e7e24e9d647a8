// The fixture of the tests that run the real program: a folder for what it reads and writes, one
// for its output streams and its settings, and the runs themselves.
#ifndef TESTS_HOST_PROGRAM_TEST_H
#define TESTS_HOST_PROGRAM_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/program_run.h"
#include "tests/host/temp_dir.h"

namespace shardallize {

inline size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramResult run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
    return start(args, setup)->wait();
  }
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args,
                                    const RunSetup& setup = {}) {
    return std::make_unique<ProgramRun>(SHARDALLIZE_PATH, args, environment(),
                                        scratch.path().string(), setup);
  }
  // A settings folder of the test's own: no run touches the user's remembered cell size.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_CONFIG_HOME", scratch.file("config")}};
  }
  static std::string sample(const std::string& name) {
    return std::string(SHARD_TEST_SAMPLES) + "/" + name;
  }

  TempDir work;     // what the program reads and writes
  TempDir scratch;  // its output streams and its configuration folder
};

}  // namespace shardallize

#endif
