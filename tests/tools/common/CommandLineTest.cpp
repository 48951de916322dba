// The tools' one command-line parser: GNU-style options as users type them.

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The defaults are what a test sees for an option that was not given; -1 lies outside the 0 to 99
// that --face takes, so it can't be mistaken for a value.
struct Parsed {
  quilt::CommandLine::Outcome outcome;
  bool quiet = false;
  std::string output;
  int face = -1;
  std::vector<std::string> files;
  std::string problem;
};

// Runs one parse with options bound to the members of `parsed`, which the parser fills in place.
// The problem text is fetched on success too, so that a failing test can print it.
Parsed parse(std::vector<std::string> args) {
  Parsed parsed;
  quilt::CommandLine line("tool", "[options] FILE...", "A test tool.", "tool 1.0");
  line.flag("-q,--quiet", parsed.quiet, "quiet");
  line.option("-o,--output", parsed.output, "PATH", "output");
  line.option("-F,--face", parsed.face, 0, 99, "N", "face");
  line.positionals("files", parsed.files, 1, 2, "files");
  args.insert(args.begin(), "tool");
  // The pointers lead into the strings of `args`, so the program name must be inserted before they
  // are gathered: inserting later would move the strings and leave the pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  parsed.outcome = line.parse(int(argv.size()), argv.data());
  parsed.problem = line.problem();
  return parsed;
}

TEST(CommandLine, TakesOptionsTheGnuWays) {
  using Outcome = quilt::CommandLine::Outcome;
  // Each row lists the arguments and all that they must set. In "-qF7" a flag and an option with
  // its value share one dash; a lone "-" is an ordinary value; after "--" even "-q" and "-F3" are
  // files, so quiet stays false and face stays -1.
  const struct {
    std::vector<std::string> args;
    bool quiet;
    const char* output;
    int face;
    std::vector<std::string> files;
  } cases[] = {
      {{"-qo", "out.png", "a"}, true, "out.png", -1, {"a"}},
      {{"-F3", "a"}, false, "", 3, {"a"}},
      {{"-F", "3", "a"}, false, "", 3, {"a"}},
      {{"--face=3", "--output=x.png", "a"}, false, "x.png", 3, {"a"}},
      {{"--face", "3", "a", "--quiet"}, true, "", 3, {"a"}},
      {{"-qF7", "a", "b"}, true, "", 7, {"a", "b"}},
      {{"-o", "-", "a"}, false, "-", -1, {"a"}},
      {{"--", "-q", "-F3"}, false, "", -1, {"-q", "-F3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Parsed parsed = parse(c.args);
    // Stops at a refused command line, as the values compared below would mean nothing then.
    ASSERT_EQ(parsed.outcome, Outcome::run) << parsed.problem;
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.output, c.output);
    EXPECT_EQ(parsed.face, c.face);
    EXPECT_EQ(parsed.files, c.files);
  }
}

TEST(CommandLine, RefusesBadCommandLinesSayingWhy) {
  // `mention` is the piece of the user's input, or the name of what is missing, that the message
  // must contain. 100 is one past the range of --face, the empty row lacks the one file required,
  // and "c" is one file more than the two allowed.
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } cases[] = {
      {{"-x", "a"}, "-x"},         {{"--verbose", "a"}, "--verbose"},
      {{"-F", "100", "a"}, "100"}, {{"-F", "three", "a"}, "three"},
      {{"a", "-o"}, "-o"},         {{}, "files"},
      {{"a", "b", "c"}, "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.outcome, quilt::CommandLine::Outcome::bad);
    EXPECT_NE(parsed.problem.find(c.mention), std::string::npos) << parsed.problem;
  }
}

TEST(CommandLine, ValuesAreReadByTheToolAndTheLaterOneWins) {
  using Outcome = quilt::CommandLine::Outcome;
  // Parses with an option whose value is read by a function of the test: an empty return accepts
  // the value, other text says what was expected. `even` belongs to the caller and keeps its value
  // from one call to the next.
  const auto parseEven = [](std::vector<std::string> args, int& even, std::string& problem) {
    quilt::CommandLine line("tool", "FILE", "A test tool.", "tool 1.0");
    std::vector<std::string> files;
    line.option("-e,--even", "N", "an even number", [&even](const std::string& text) {
      // The order matters: std::stoi throws on text without digits, so the first two checks must
      // come before it.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(text) % 2)
        return "an even number";
      even = std::stoi(text);
      return "";
    });
    line.positionals("file", files, 1, 1, "the file");
    args.insert(args.begin(), "tool");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Outcome outcome = line.parse(int(argv.size()), argv.data());
    // A check the tool makes after parsing: refuse() turns the outcome to bad and makes its text
    // the problem, word for word.
    if (outcome == Outcome::run && even > 100) outcome = line.refuse("too even");
    problem = line.problem();
    return outcome;
  };
  int even = 0;
  std::string problem;
  // Both spellings are read in turn: 4 is stored first, then 8 replaces it.
  EXPECT_EQ(parseEven({"-e4", "a", "--even=8"}, even, problem), Outcome::run) << problem;
  EXPECT_EQ(even, 8);
  EXPECT_EQ(parseEven({"-e", "3", "a"}, even, problem), Outcome::bad);
  EXPECT_NE(problem.find("bad value '3': expected an even number"), std::string::npos) << problem;
  // 200 passes the option's own check, being even, and is refused only by the limit of 100 after
  // the parse.
  EXPECT_EQ(parseEven({"-e", "200", "a"}, even, problem), Outcome::bad);
  EXPECT_EQ(problem, "too even");
}

TEST(CommandLine, HelpAndVersionEndTheRunWithSuccess) {
  testing::internal::CaptureStdout();
  // No file is given although one is required, so help must be dealt with before the files are
  // counted.
  const Parsed help = parse({"--help"});
  const std::string helpText = testing::internal::GetCapturedStdout();
  EXPECT_EQ(help.outcome, quilt::CommandLine::Outcome::done);
  // rfind() from position 0 can match only at the start, so the usage line must come first.
  EXPECT_EQ(helpText.rfind("usage: tool [options] FILE...\n", 0), 0u) << helpText;
  for (const char* option :
       {"-q,--quiet", "-o,--output PATH", "-F,--face N", "--version", "A test tool."})
    EXPECT_NE(helpText.find(option), std::string::npos) << option << "\n" << helpText;

  testing::internal::CaptureStdout();
  const Parsed version = parse({"--version"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tool 1.0\n");
  EXPECT_EQ(version.outcome, quilt::CommandLine::Outcome::done);
}

TEST(CommandLine, HelpWrapsLongTextsUnderTheirColumnAndShowsAFlagsTwoNames) {
  quilt::CommandLine line("tool", "FILE", "A test tool.", "tool 1.0");
  // Starts as true so that --no-light has something to change; the "!" marks the name that sets
  // the flag to false.
  bool light = true;
  std::string words;
  // 10 words of 6 characters and 30 of 7 make 270, too many for one line of 100.
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  line.flag("--light,!--no-light", light, words);
  const std::string help = line.helpText();
  // Two blanks, 18 characters of names and six blanks put the text at column 26, where the wrapped
  // lines must start too.
  EXPECT_NE(help.find("  --light,--no-light      word0 word1 "), std::string::npos) << help;
  EXPECT_EQ(help.find('{'), std::string::npos) << help;
  for (size_t start = 0, end; start < help.size(); start = end + 1) {
    // find() gives npos after the last newline; min() turns that into the text's end, so a last
    // line without a newline is measured as well.
    end = std::min(help.find('\n', start), help.size());
    EXPECT_LE(end - start, 100u) << help.substr(start, end - start);
  }
  EXPECT_NE(help.find("\n                          word"), std::string::npos) << help;

  // Reuses the same parser and flag, so the second call starts from the false left by the first,
  // and its true can come only from the later --light.
  const auto parseLight = [&line, &light](std::vector<const char*> args) {
    args.insert(args.begin(), "tool");
    line.parse(int(args.size()), args.data());
    return light;
  };
  EXPECT_FALSE(parseLight({"--no-light"}));
  EXPECT_TRUE(parseLight({"--no-light", "--light"}));
}

}  // namespace
