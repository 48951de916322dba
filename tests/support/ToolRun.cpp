/*
 * Runs a command-line program to its end and hands back its exit status and printed text, with one
 * implementation for Windows and one for POSIX systems. runTool makes a scratch folder, builds the
 * argument list and a filtered environment, and passes them to runProgram, which leaves the output
 * in files there. Those files are read back once the program has ended and before the folder is
 * removed. A non-empty reason text, not the exit status, marks a program that did not start.
 */
#include "ToolRun.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#ifndef _WIN32
extern char** environ;
#endif

namespace quilt::test {

namespace {

// The equals sign ends each name, so a longer variable that merely starts the same is not matched.
const char* const kDeliverableVariables[] = {
    "QUILT_TILER_PLUGIN=", "QUILT_SHADE_LIBRARY=", "QUILT_SHADE_DECLARATION="};

bool isDeliverableVariable(const char* entry) {
  for (const char* prefix : kDeliverableVariables)
    if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

// This process's environment without the deliverable variables, then the
// setup's entries.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
#ifdef _WIN32
  // The block is a run of zero-terminated entries closed by an empty one, hence the step of length
  // plus one.
  char* block = GetEnvironmentStringsA();
  for (const char* e = block; e && *e; e += std::strlen(e) + 1)
    if (!isDeliverableVariable(e)) env.emplace_back(e);
  FreeEnvironmentStringsA(block);
#else
  for (char** e = environ; *e; ++e)
    if (!isDeliverableVariable(*e)) env.emplace_back(*e);
#endif
  // Added unfiltered, so a test can set the very variables that were dropped above.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A program's text output with its line ends as "\n": on Windows the C
// run-time's text mode writes them as "\r\n".
std::string textOf(std::string printed) {
#ifdef _WIN32
  std::string text;
  // Only a carriage return directly before a newline goes; a lone one, or one at the very end,
  // stays.
  for (size_t i = 0; i < printed.size(); ++i)
    if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n'))
      text += printed[i];
  return text;
#else
  return printed;
#endif
}

#ifdef _WIN32

// One argument as the C run-time's parser reads it back: quoted, with the
// backslashes before a quote (and before the closing one) doubled.
void appendQuoted(std::string& line, const std::string& argument) {
  line += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the extra one escaping the quote: one becomes
    // three. Before other characters they stay as they are.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

// The handle must be inheritable, or the child could not use it as a standard stream.
HANDLE openInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program with its streams in files; its exit code, or -1 when it
// did not start (with the reason in `why`).
int runProgram(const std::string& program, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const RunSetup& setup,
               const std::string& outPath, const std::string& errPath, std::string& why) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    appendQuoted(line, a);
  }
  std::string block;
  // Each entry ends in a zero byte, and one more closes the block.
  for (const std::string& e : env) block += e + '\0';
  block += '\0';

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = openInherited(setup.input, false);
  startup.hStdOutput = openInherited(outPath, true);
  // Sharing one handle gives both streams one file position, so neither overwrites the other.
  startup.hStdError = setup.mergeStreams ? startup.hStdOutput : openInherited(errPath, true);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, block.data(),
                     setup.folder.empty() ? nullptr : setup.folder.c_str(), &startup, &process);
  // Read at once, since the CloseHandle calls below may change it.
  const DWORD error = GetLastError();
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!setup.mergeStreams && startup.hStdError != INVALID_HANDLE_VALUE)
    CloseHandle(startup.hStdError);
  if (!started) {
    why = "Windows error " + std::to_string(error);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}

#else

// The controlling side of a pseudo-terminal; its other side is `terminal`.
struct PseudoTerminal {
  int controller = -1;
  std::string terminal;
  PseudoTerminal() {
    // O_NOCTTY keeps this terminal from becoming the test process's controlling terminal.
    controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return;
    if (const char* name = ptsname(controller)) terminal = name;
  }
  ~PseudoTerminal() {
    if (controller >= 0) close(controller);
  }
  // What was written to the terminal, once nothing writes to it any more.
  std::string drained() const {
    std::string text;
    // Non-blocking, so that the read after the last byte returns and ends the loop instead of
    // waiting.
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(controller, buffer, sizeof buffer)) > 0;)
      text.append(buffer, size_t(got));
    return text;
  }
};

// Arguments and environment come by value because posix_spawn wants pointers to non-const
// characters; the pointers stay valid as long as these strings are left unchanged. Gives the exit
// code, or -1 with the reason in why when nothing started.
int runProgram(const std::string& program, std::vector<std::string> argv,
               std::vector<std::string> env, const RunSetup& setup, const std::string& outPath,
               const std::string& errPath, std::string& why) {
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, setup.input.c_str(), O_RDONLY, 0);
  std::unique_ptr<PseudoTerminal> terminal;
  if (setup.outputToTerminal) {
    terminal = std::make_unique<PseudoTerminal>();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminal->terminal.c_str(),
                                     O_WRONLY | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (setup.mergeStreams)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the folder changes after the files are opened and a
  // relative input path still counts from this process's folder.
  if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (spawned != 0) {
    why = std::strerror(spawned);
    return -1;
  }
  int status = 0;
  // A signal may interrupt the wait before the child has been reaped, so wait again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // Put where the file case leaves its output, so runTool reads both alike.
  if (terminal) writeFile(outPath, terminal->drained());
  // A child ended by a signal also gives -1, but leaves why empty.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
  RunSetup setup;
  setup.environment = environment;
  return runTool(program, arguments, setup);
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments,
                   const RunSetup& setup) {
  ScratchFolder capture("quilt-e2e-");
  const std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The program is found from this process's folder, then run in the setup's.
  const std::string programPath = std::filesystem::absolute(program).string();

  ToolResult result;
  std::string why;
  result.exitStatus = runProgram(programPath, argv, childEnvironment(setup.environment), setup,
                                 outPath, errPath, why);
  if (!why.empty()) {
    result.err = "cannot start " + program + ": " + why;
    return result;
  }
  result.out = textOf(readFile(outPath));
  // With merged streams the stderr file is never made, and err stays empty.
  if (!setup.mergeStreams) result.err = textOf(readFile(errPath));
  return result;
}

}  // namespace quilt::test
