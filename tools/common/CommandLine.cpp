#include "CommandLine.h"

#include <cctype>
#include <cstdio>

#include <CLI/CLI.hpp>

namespace quilt {

namespace {

// The help text's layout: "usage: PROGRAM USAGE", the summary, then the
// arguments and options in CLI11's columns, then the footer.
class HelpLayout : public CLI::Formatter {
 public:
  explicit HelpLayout(std::string usage) : usage_(std::move(usage)) { column_width(26); }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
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
  explicit Parser(const std::string& summary) : app(summary) {}
};

CommandLine::CommandLine(std::string program, std::string usage, std::string summary, std::string version)
    : parser_(std::make_unique<Parser>(summary)), program_(std::move(program)) {
  CLI::App& app = parser_->app;
  app.name(program_);
  auto layout = std::make_shared<HelpLayout>(std::move(usage));
  layout->label("Positionals", "Arguments");
  app.formatter(layout);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", version, "print the version and exit");
  version_ = std::move(version);
  // Options may follow the file names, as GNU tools allow.
  app.positionals_at_end(false);
  // Options start with '-' on every system: on Windows CLI11 would also take
  // "/name" for one, and so a path that starts with '/'.
  app.allow_windows_style_options(false);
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
  parser_->app.add_option(names, value, help)->option_text(valueName)->check(CLI::Range(lowest, highest));
}

void CommandLine::option(const std::string& names, float& value, float lowest, float highest,
                         const std::string& valueName, const std::string& help) {
  parser_->app.add_option(names, value, help)->option_text(valueName)->check(CLI::Range(lowest, highest));
}

void CommandLine::positionals(const std::string& name, std::vector<std::string>& values, int fewest, int most,
                              const std::string& help) {
  CLI::Option* option = parser_->app.add_option(name, values, help)->type_name("");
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
    if (!problem_.empty()) problem_[0] = char(std::tolower(static_cast<unsigned char>(problem_[0])));
    return Outcome::bad;
  }
}

void CommandLine::reportProblem() const {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", program_.c_str(), problem_.c_str(), program_.c_str());
}

bool CommandLine::given(const std::string& name) const { return parser_->app.count(name) > 0; }

std::string CommandLine::helpText() const { return parser_->app.help(); }

}  // namespace quilt
