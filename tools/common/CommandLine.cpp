#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>

#include <CLI/CLI.hpp>

namespace quilt {

namespace {

constexpr size_t kHelpColumn = 26;
constexpr size_t kHelpWidth = 100;

// The text broken at blanks into lines of at most `width` characters (a
// longer word keeps a line of its own).
std::string wrapped(const std::string& text, size_t width) {
  std::string out;
  size_t lineLength = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const size_t wordLength = end - at;
    if (lineLength > 0 && lineLength + 1 + wordLength > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out.append(text, at, wordLength);
    lineLength += wordLength;
    at = end + 1;
  }
  return out;
}

// The help text's layout: "usage: PROGRAM USAGE", the summary, then the
// arguments and options in CLI11's columns, each option's text wrapped to
// the help's width, then the footer.
class HelpLayout : public CLI::Formatter {
 public:
  explicit HelpLayout(std::string usage) : usage_(std::move(usage)) { column_width(kHelpColumn); }

  // Without the "{false}" CLI11 puts after a flag's negated name.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
      const size_t close = name.find('}', open);
      name.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return name;
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(option->get_description(), kHelpWidth - kHelpColumn);
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string text = "usage: " + name + " " + usage_ + "\n";
    if (!app->get_description().empty()) text += "\n" + app->get_description() + "\n";
    return text + make_positionals(app) + make_groups(app, mode) + "\n" + make_footer(app);
  }

 private:
  std::string usage_;
};

}  // namespace

struct CommandLine::Parser {
  CLI::App app;
  // The text of each option read by a Take, which CLI11 needs somewhere to put.
  std::deque<std::string> texts;
  explicit Parser(const std::string& summary) : app(summary) {}
};

CommandLine::CommandLine(std::string program, std::string usage, std::string summary,
                         std::string version)
    : parser_(std::make_unique<Parser>(summary)), program_(std::move(program)) {
  CLI::App& app = parser_->app;
  app.name(program_);
  auto layout = std::make_shared<HelpLayout>(std::move(usage));
  layout->label("Positionals", "Arguments");
  app.formatter(layout);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", version, "print the version and exit");
  version_ = std::move(version);
  // Options may follow the file names, and a later value of an option
  // replaces an earlier one, as GNU tools allow.
  app.positionals_at_end(false);
  // Options start with '-' on every system: on Windows CLI11 would also take
  // "/name" for one, and so a path that starts with '/'.
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& names, bool& value, const std::string& help) {
  parser_->app.add_flag(names, value, help);
}

void CommandLine::option(const std::string& names, std::string& value, const std::string& valueName,
                         const std::string& help) {
  parser_->app.add_option(names, value, help)->option_text(valueName);
}

void CommandLine::option(const std::string& names, int& value, int lowest, int highest,
                         const std::string& valueName, const std::string& help) {
  parser_->app.add_option(names, value, help)
      ->option_text(valueName)
      ->check(CLI::Range(lowest, highest));
}

void CommandLine::option(const std::string& names, float& value, float lowest, float highest,
                         const std::string& valueName, const std::string& help) {
  parser_->app.add_option(names, value, help)
      ->option_text(valueName)
      ->check(CLI::Range(lowest, highest));
}

void CommandLine::option(const std::string& names, const std::string& valueName,
                         const std::string& help, Take take) {
  parser_->texts.emplace_back();
  const CLI::Validator check(
      [take = std::move(take)](std::string& text) {
        const std::string expected = take(text);
        return expected.empty() ? expected : "bad value '" + text + "': expected " + expected;
      },
      "");
  parser_->app.add_option(names, parser_->texts.back(), help)->option_text(valueName)->check(check);
}

void CommandLine::positionals(const std::string& name, std::vector<std::string>& values, int fewest,
                              int most, const std::string& help) {
  CLI::Option* option = parser_->app.add_option(name, values, help)->type_name("");
  // Too many file names is a mistake, not a choice of the last ones.
  option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  option->expected(fewest, most);
  if (fewest > 0) option->required();
}

void CommandLine::footer(const std::string& text) { parser_->app.footer(text); }

CommandLine::Outcome CommandLine::parse(int argc, const char* const* argv) {
  problem_.clear();
  try {
    parser_->app.parse(argc, argv);
    return Outcome::run;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", version_.c_str());
    std::fflush(stdout);
    return Outcome::done;
  } catch (const CLI::Success& success) {
    // --help: CLI11 prints it on standard output.
    parser_->app.exit(success);
    std::fflush(stdout);
    return Outcome::done;
  } catch (const CLI::ParseError& error) {
    problem_ = error.what();
    if (!problem_.empty())
      problem_[0] = char(std::tolower(static_cast<unsigned char>(problem_[0])));
    return Outcome::bad;
  }
}

void printCommandLineProblem(const std::string& program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), problem.c_str(),
               program.c_str());
}

void CommandLine::reportProblem() const { printCommandLineProblem(program_, problem_); }

CommandLine::Outcome CommandLine::refuse(std::string problem) {
  problem_ = std::move(problem);
  return Outcome::bad;
}

bool CommandLine::given(const std::string& name) const { return parser_->app.count(name) > 0; }

std::string CommandLine::helpText() const { return parser_->app.help(); }

}  // namespace quilt
