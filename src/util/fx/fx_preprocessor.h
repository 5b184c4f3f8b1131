// The C-style preprocessor of ReShade FX effects: includes, macros and conditionals, producing one text
// with #line markers so the front end's messages name the original file and line.
#pragma once

#include "util/fx/fx_file_lookup.h"
#include "util/fx/fx_lexer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace FX {

class Preprocessor
{
public:
  using FileExistsHook = std::function<bool(const std::string& path)>;
  using ReadFileHook = std::function<std::optional<std::string>(const std::string& path)>;

  struct Pragma
  {
    std::string file;
    u32 line;
    std::string text; // the tokens after "pragma", separated by single spaces
  };

  // Bounds for outside input.
  static constexpr u32 MAX_INCLUDE_DEPTH = 64;
  static constexpr u32 MAX_EXPANSION_NESTING = 1000;
  static constexpr size_t MAX_OUTPUT_SIZE = 64u << 20;
  // Token memory one expansion in the text may build up, its arguments' expansions included.
  static constexpr size_t MAX_EXPANSION_SIZE = 16u << 20;
  static constexpr u32 MAX_ERRORS = 100;

  Preprocessor();
  ~Preprocessor();

  // All three default to the file system. A name that no folder holds as written is looked for again
  // ignoring case, through the folder listings.
  void SetFileExistsHook(FileExistsHook hook) { m_file_exists = std::move(hook); }
  void SetReadFileHook(ReadFileHook hook) { m_read_file = std::move(hook); }
  void SetListFolderHook(ListFolderHook hook) { m_list_folder = std::move(hook); }

  void AddIncludePath(std::string path);
  // Defines an object-like macro whose replacement is `value` (lexed as source text).
  bool AddMacroDefinition(const std::string& name, const std::string& value = "1");

  bool AppendFile(const std::string& path);
  // Preprocesses `code` as the file named `path`; false when any error was reported.
  bool AppendString(const std::string& code, const std::string& path = "unknown");

  const std::string& Output() const { return m_output; }
  // One line per message: "{file}({line}, {column}): preprocessor error: {message}" (or "warning").
  const std::string& Errors() const { return m_errors; }
  const std::vector<Pragma>& Pragmas() const { return m_pragmas; }

private:
  struct Macro;
  struct Context;
  struct SourceFile;
  struct Conditional;

  void Run();
  Token NextToken();
  void PushBack(std::vector<Token> tokens);
  void ExpandInto(Token token, std::vector<Token>* out);
  bool ExpandMacro(const std::shared_ptr<Macro>& macro, const Token& name);
  bool CollectArguments(const Macro& macro, const Token& name, std::vector<std::vector<Token>>* args);
  std::vector<Token> ExpandList(std::vector<Token> tokens);
  std::vector<Token> Substitute(const Macro& macro, const std::vector<std::vector<Token>>& args);
  bool Paste(Token* left, const Token& right);
  Token Builtin(const Macro& macro, const Token& name);
  bool ChargeExpansion(const std::vector<Token>& tokens, const Token& where);
  bool ChargeExpansion(size_t size, const Token& where);

  std::vector<Token> ReadDirectiveLine();
  void HandleDirective(const Token& hash);
  void HandleDefine(const std::vector<Token>& line, const Token& where);
  void HandleUndef(const std::vector<Token>& line, const Token& where);
  void HandleInclude(std::vector<Token> line, const Token& where);
  std::optional<std::string> FindInclude(const std::string& name, bool angled);
  void HandleLine(std::vector<Token> line, const Token& where);
  void HandlePragma(const std::vector<Token>& line, const Token& where);
  void HandleConditional(const std::string& name, std::vector<Token> line, const Token& where);
  bool EvaluateCondition(std::vector<Token> line, const Token& where);
  void PushFile(const std::string& path, std::string text, const std::string& display_name);
  void PopFile();
  bool Skipping() const;

  void Emit(const Token& token);
  bool Adjacent(TokenKind previous, const Token& next) const;
  void Report(const Token& where, const std::string& message, bool warning = false);
  void Fatal(const Token& where, const std::string& message);
  const std::string* InternFileName(const std::string& name);

  FileExistsHook m_file_exists;
  ReadFileHook m_read_file;
  ListFolderHook m_list_folder;
  std::vector<std::string> m_include_paths;
  std::unordered_map<std::string, std::shared_ptr<Macro>> m_macros;
  std::unordered_set<std::string> m_once_files;
  std::unordered_set<std::string> m_file_names; // nodes stay put: tokens point at them

  std::vector<std::unique_ptr<SourceFile>> m_files;
  std::vector<Context> m_contexts;
  std::vector<Conditional> m_conditionals;
  bool m_reading_file = true; // false while arguments are expanded on their own
  bool m_last_from_lexer = false;
  bool m_last_from_file = false;
  u32 m_included_files = 0;
  u32 m_nesting = 0;
  size_t m_expansion_size = 0;
  bool m_fatal = false;
  bool m_failed = false;
  u32 m_error_count = 0;

  std::string m_output;
  const std::string* m_output_file = nullptr;
  u32 m_output_line = 0;
  bool m_output_line_empty = true;
  size_t m_output_line_start = 0; // offset in m_output of the line being written
  TokenKind m_output_last = TokenKind::EndOfFile;
  std::string m_errors;
  std::vector<Pragma> m_pragmas;
};

} // namespace FX
