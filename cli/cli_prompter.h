#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include "common/prompter.h"

namespace velmora::cli {

// The command line's stand-in for the editor's message boxes and dialogs:
// every message goes to the error stream as one line, and the questions are
// answered from what the command's options decided beforehand. The command line
// never shows the project choice dialog.
class CliPrompter : public Prompter {
 public:
  explicit CliPrompter(std::ostream& err) : err_(err) {}

  std::deque<bool> yes_no;  // answers to AskYesNo; "No" when empty
  std::deque<std::string> open_files;
  std::deque<std::string> save_files;
  std::deque<DatabaseChoice> database_choices;
  std::deque<long long> indexes;

  int messages_shown() const { return messages_shown_; }

  void ShowMessage(std::string_view text, std::string_view caption = {},
                   Icon icon = Icon::kNone) override;
  bool AskYesNo(std::string_view text) override;
  std::optional<int> ChooseProjectKind() override;
  std::optional<std::string> ChooseOpenFile(std::string_view filter) override;
  std::optional<std::string> ChooseSaveFile(std::string_view filter) override;
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view caption, DatabaseChoice initial,
                                                bool exclusive) override;
  std::optional<long long> AskIndex(std::string_view title, long long initial) override;

 private:
  std::ostream& err_;
  int messages_shown_ = 0;
};

// A message as one line: trailing line ends dropped, inner ones turned into
// blanks.
std::string OneLine(std::string_view text);

}  // namespace velmora::cli
