// Runs a built program as a user would, without a shell, and collects its
// exit status and what it printed. The variables that point quilt-preview at
// other deliverables are removed from the environment first, so that every
// run uses the build tree's own unless a test sets them.
#pragma once

#include "ScratchFolder.h"

#include <string>
#include <vector>

namespace quilt::test {

// What a program printed, with its line ends as "\n" on every system.
struct ToolResult {
  int exitStatus = -1;  // -1: the program did not start or did not exit normally
  std::string out;
  std::string err;
};

// `environment` holds extra NAME=VALUE entries.
ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});

// How a run is set up beyond its arguments.
struct RunSetup {
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::string folder;                    // working folder; empty: this process's
  bool mergeStreams = false;             // standard error into `out`, as a terminal shows both
#ifdef _WIN32
  std::string input = "NUL";  // file read as standard input
#else
  std::string input = "/dev/null";  // file read as standard input
  // Standard output a terminal (a pseudo-terminal), for runs that print
  // little there; what they print comes back in `out`.
  bool outputToTerminal = false;
#endif
};
ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
                   const RunSetup& setup);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);

}  // namespace quilt::test
