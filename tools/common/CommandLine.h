// The one command-line parser of every tool, over CLI11: GNU-style options
// (short ones combine, as in -qo out.png; -F3 and -F 3; --opt=value and
// --opt value; -- ends the options; an option given twice takes the later
// value), --help and --version. A tool declares its options, parses, and
// either runs, stops with success (help or version printed) or stops on a
// bad command line with one line that says why.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quilt {

class CommandLine {
 public:
  // `usage` is the synopsis after the program name ("[options] FILE");
  // `summary` the paragraph under it. --help and --version are built in.
  CommandLine(std::string program, std::string usage, std::string summary, std::string version);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // `names` as "-q,--quiet" or "-f"; `help` is one line of the option list.
  // A name written "!--no-light" sets the flag to false.
  void flag(const std::string& names, bool& value, const std::string& help);
  void option(const std::string& names, std::string& value, const std::string& valueName,
              const std::string& help);
  // Whole numbers in [lowest, highest]; anything else is a bad command line.
  void option(const std::string& names, int& value, int lowest, int highest,
              const std::string& valueName, const std::string& help);
  void option(const std::string& names, float& value, float lowest, float highest,
              const std::string& valueName, const std::string& help);
  // A value that `take` reads and stores: it returns "" when the text is
  // good, else what the option expects ("a power of two from 1 to 4096"),
  // which makes the command line bad.
  using Take = std::function<std::string(const std::string& text)>;
  void option(const std::string& names, const std::string& valueName, const std::string& help,
              Take take);
  // The arguments that are not options, in order; from `fewest` to `most`.
  void positionals(const std::string& name, std::vector<std::string>& values, int fewest, int most,
                   const std::string& help);
  // Text printed after the option list by --help.
  void footer(const std::string& text);

  enum class Outcome { run, done, bad };
  // run: go on. done: --help or --version was printed on standard output.
  // bad: problem() says what is wrong (without the program's name).
  Outcome parse(int argc, const char* const* argv);
  const std::string& problem() const { return problem_; }
  // Prints "PROGRAM: PROBLEM (see PROGRAM --help)" on standard error.
  void reportProblem() const;
  // Sets the problem found after parse(), such as two options that exclude
  // each other, and returns Outcome::bad.
  Outcome refuse(std::string problem);

  // Whether an option was given on the command line (after parse).
  bool given(const std::string& name) const;
  std::string helpText() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::string program_;
  std::string version_;
  std::string problem_;
};

// "PROGRAM: PROBLEM (see PROGRAM --help)" on standard error, for a problem
// kept after the parser is gone.
void printCommandLineProblem(const std::string& program, const std::string& problem);

}  // namespace quilt
