#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace velmora::testing {

struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs velmora-cli in-process with `program_dir` as the folder of config.ini
// and script.ini.
inline CliResult RunCliForTest(const std::string& program_dir, std::vector<std::string> args) {
  std::vector<const char*> argv = {"velmora-cli"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  CliResult r;
  r.code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, program_dir);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace velmora::testing
