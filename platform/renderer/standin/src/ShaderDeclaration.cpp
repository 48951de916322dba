/*
 * Reads a shader declaration by recursive descent with one token of lookahead. The Tokenizer cuts
 * the text into tokens and counts lines; the Parser holds the current token, which its helpers
 * test, accept or require before moving on. Directives never reach the grammar: advance passes
 * them to directive, which keeps the node id until parse puts it in the result. Text that does not
 * fit is reported by a std::runtime_error with the line number, to which load adds the path.
 */
#include "quilt/renderer/ShaderDeclaration.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quilt::renderer {

namespace {

struct TypeName {
  const char* name;
  ParameterType type;
};

// Searched both ways: by name when a parameter is parsed, by type in parameterTypeName.
constexpr TypeName kParameterTypes[] = {
    {"boolean", ParameterType::boolean},
    {"integer", ParameterType::integer},
    {"scalar", ParameterType::scalar},
    {"string", ParameterType::string},
};

// The text comes without the quotes of a quoted name or the "#:" of a directive. The line serves
// the error messages.
struct Token {
  enum Kind { word, quoted, punctuation, directive, end } kind;
  std::string text;
  int line;
};

// Words, "quoted names", the punctuation ( ) , and the end; '#' starts a
// comment. A comment that starts "#:" is a directive for the host's renderer
// integration, handed on with the text after the colon.
class Tokenizer {
 public:
  explicit Tokenizer(const std::string& text) : text_(text) {}

  Token next() {
    skipSpaceAndComments();
    if (at_ >= text_.size()) return Token{Token::end, "", line_};
    const char c = text_[at_];
    // skipSpaceAndComments stops at a '#' only when a colon follows, so this one starts a
    // directive.
    if (c == '#') return directive();
    if (c == '(' || c == ')' || c == ',') {
      ++at_;
      return Token{Token::punctuation, std::string(1, c), line_};
    }
    if (c == '"') return quoted();
    size_t start = at_;
    // A word ends at white space or at one of these marks, so scalar"u" gives the word scalar and
    // then the quoted name u. The checks above have ruled out all of them for the first character,
    // so a word is never empty and the tokenizer always moves on.
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) &&
           std::string("(),\"#").find(text_[at_]) == std::string::npos) {
      ++at_;
    }
    return Token{Token::word, text_.substr(start, at_ - start), line_};
  }

 private:
  void skipSpaceAndComments() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // Line breaks are counted only here; the loops over comments, directives and quoted names
      // stop in front of them.
      if (c == '\n') ++line_;
      if (c == '#' && text_.compare(at_, 2, "#:") == 0) return;
      if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else {
        return;
      }
    }
  }

  Token directive() {
    const size_t start = at_ + 2;
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    return Token{Token::directive, text_.substr(start, at_ - start), line_};
  }

  Token quoted() {
    const int line = line_;
    size_t start = ++at_;
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') ++at_;
    // A quoted name must close on its own line. There are no escapes: a backslash is an ordinary
    // character, and the next quote ends the name.
    if (at_ >= text_.size() || text_[at_] != '"') fail(line, "unterminated quoted name");
    std::string name = text_.substr(start, at_ - start);
    ++at_;
    return Token{Token::quoted, name, line};
  }

  [[noreturn]] static void fail(int line, const std::string& what) {
    throw std::runtime_error("declaration line " + std::to_string(line) + ": " + what);
  }

  // A reference, not a copy: the text must outlive the tokenizer, as it does in
  // ShaderDeclaration::parse.
  const std::string& text_;
  size_t at_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  // Reads the first token, so that current_ is valid before parse tests it.
  explicit Parser(const std::string& text) : tokens_(text) { advance(); }

  ShaderDeclaration parse() {
    // Skip anything before the first shader declaration.
    while (!(isWord("declare"))) {
      // The tokenizer returns the end token again and again, so without this check the loop would
      // never finish.
      if (current_.kind == Token::end) fail("no 'declare shader' found");
      advance();
    }
    advance();
    expectWord("shader");
    ShaderDeclaration declaration;
    // The result type may be left out; it then stays empty.
    if (current_.kind == Token::word) declaration.resultType = take().text;
    declaration.name = expect(Token::quoted, "the shader's quoted name").text;
    expectPunctuation("(");
    // An empty list is allowed, but a comma must be followed by another parameter.
    if (!isPunctuation(")")) {
      do {
        ParameterDeclaration declared = parameter();
        // Tested before the parameter is added, so it meets only the earlier ones. Names must be
        // unique because indexOf returns the first match.
        if (declaration.indexOf(declared.name) >= 0) {
          fail("parameter '" + declared.name + "' is declared twice");
        }
        declaration.parameters.push_back(declared);
      } while (acceptPunctuation(","));
    }
    expectPunctuation(")");
    options(declaration);
    // Taken last, so a directive counts before the block, inside it and right after it: accepting
    // the closing "declare" already reads on to the next token.
    declaration.nodeId = nodeId_;
    return declaration;
  }

 private:
  ParameterDeclaration parameter() {
    const Token type = expect(Token::word, "a parameter type");
    for (const TypeName& known : kParameterTypes) {
      if (type.text == known.name) {
        ParameterDeclaration declared;
        declared.name = expect(Token::quoted, "a quoted parameter name").text;
        declared.type = known.type;
        if (acceptWord("default")) defaultValue(declared);
        return declared;
      }
    }
    fail("parameter type '" + type.text + "' is not one the stand-in lays out");
  }

  // The value after "default", in the parameter's type.
  void defaultValue(ParameterDeclaration& declared) {
    declared.hasDefault = true;
    if (declared.type == ParameterType::string) {
      declared.defaultText = expect(Token::quoted, "a quoted default text").text;
      return;
    }
    // Signs and decimal points do not end a word, so "-1.5" arrives as one token.
    const Token value = expect(Token::word, "a default value");
    const char* text = value.text.c_str();
    char* rest = nullptr;
    // strtol and strtof set errno on a range error but do not clear it on success.
    errno = 0;
    // A case that accepts the value returns; a break leads to the shared error below.
    switch (declared.type) {
      case ParameterType::integer: {
        // Base 0 goes by the prefix: "0x10" is 16 and "010" is 8. Where long has 64 bits, strtol
        // alone would let values through that do not fit the field, hence the limits below.
        const long number = std::strtol(text, &rest, 0);
        if (*rest != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX) break;
        declared.defaultWord = static_cast<uint32_t>(static_cast<int32_t>(number));
        return;
      }
      case ParameterType::scalar: {
        const float number = std::strtof(text, &rest);
        if (*rest != '\0' || errno != 0) break;
        // Keeps the float's bits, as the block does: "1" is stored as 0x3F800000.
        std::memcpy(&declared.defaultWord, &number, sizeof number);
        return;
      }
      // The comparison is exact, so "On" or "TRUE" is refused.
      case ParameterType::boolean:
        for (const char* on : {"on", "true", "1"})
          if (value.text == on) return void(declared.defaultWord = 1);
        for (const char* off : {"off", "false", "0"})
          if (value.text == off) return void(declared.defaultWord = 0);
        break;
      // Strings have returned above; the case is here so that the switch names each type.
      case ParameterType::string:
        break;
    }
    fail("'" + value.text + "' is not a " + parameterTypeName(declared.type) + " default for '" +
         declared.name + "'");
  }

  // "#: nodeid N", N decimal or 0x-hexadecimal; other directives are for
  // other readers.
  void directive(const Token& token) {
    std::istringstream words(token.text);
    std::string name, number, extra;
    words >> name;
    if (name != "nodeid") return;
    words >> number;
    char* rest = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(number.c_str(), &rest, 0);
    // strtoull accepts a minus sign and wraps the value around, so the sign is refused beforehand.
    // "0x1F" gives 31; "7 8" fails because of the second word.
    if (number.empty() || number[0] == '-' || *rest != '\0' || errno != 0 || id > UINT32_MAX ||
        (words >> extra))
      throw std::runtime_error("declaration line " + std::to_string(token.line) + ": '" +
                               token.text + "' does not give a node id");
    // A later nodeid directive replaces an earlier one.
    nodeId_ = static_cast<uint32_t>(id);
  }

  // Options may come in any order and more than once: a later version replaces the earlier one,
  // while apply types add up. Only "end declare" leaves the loop normally.
  void options(ShaderDeclaration& declaration) {
    for (;;) {
      if (acceptWord("end")) {
        expectWord("declare");
        return;
      }
      if (acceptWord("version")) {
        const Token number = expect(Token::word, "a version number");
        char* rest = nullptr;
        // Base 10 here, unlike the integer defaults: "010" is version 10.
        const long version = std::strtol(number.text.c_str(), &rest, 10);
        if (*rest != '\0' || version < 0) fail("'" + number.text + "' is not a version number");
        declaration.version = static_cast<int>(version);
      } else if (acceptWord("apply")) {
        do {
          declaration.apply.push_back(expect(Token::word, "an apply type").text);
        } while (acceptPunctuation(","));
      } else {
        fail("expected 'version', 'apply' or 'end declare', found '" + current_.text + "'");
      }
    }
  }

  bool isWord(const char* word) const {
    return current_.kind == Token::word && current_.text == word;
  }
  bool isPunctuation(const char* mark) const {
    return current_.kind == Token::punctuation && current_.text == mark;
  }
  // Moves on only after a match, so the caller can test the same token for something else.
  bool acceptWord(const char* word) {
    if (!isWord(word)) return false;
    advance();
    return true;
  }
  bool acceptPunctuation(const char* mark) {
    if (!isPunctuation(mark)) return false;
    advance();
    return true;
  }
  void expectWord(const char* word) {
    if (!acceptWord(word)) fail(std::string("expected '") + word + "'");
  }
  void expectPunctuation(const char* mark) {
    if (!acceptPunctuation(mark)) fail(std::string("expected '") + mark + "'");
  }
  Token expect(Token::Kind kind, const char* what) {
    if (current_.kind != kind) fail(std::string("expected ") + what);
    return take();
  }
  Token take() {
    // Copied first, because advance overwrites current_.
    Token token = current_;
    advance();
    return token;
  }
  // Handles directives on the way to the next token, so they may stand between any two tokens of a
  // declaration.
  void advance() {
    for (current_ = tokens_.next(); current_.kind == Token::directive; current_ = tokens_.next())
      directive(current_);
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("declaration line " + std::to_string(current_.line) + ": " + what);
  }

  Tokenizer tokens_;
  Token current_;
  std::optional<uint32_t> nodeId_;
};

}  // namespace

const char* parameterTypeName(ParameterType type) {
  for (const TypeName& known : kParameterTypes) {
    if (known.type == type) return known.name;
  }
  // Reached only for a value that is none of the enumerators.
  return "(invalid parameter type)";
}

int ShaderDeclaration::indexOf(const std::string& parameterName) const {
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].name == parameterName) return static_cast<int>(i);
  }
  return -1;
}

ShaderDeclaration ShaderDeclaration::parse(const std::string& text) { return Parser(text).parse(); }

ShaderDeclaration ShaderDeclaration::load(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read declaration file " + path);
  std::ostringstream text;
  // An empty file leaves the text empty, and parse then reports that it found no declaration.
  text << file.rdbuf();
  try {
    return parse(text.str());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

}  // namespace quilt::renderer
