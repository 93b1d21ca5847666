#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/prompter.h"

namespace velmora::testing {

// A prompter that records every text shown or asked and answers from queues
// the test fills beforehand. An unexpected question fails the test.
class ScriptedPrompter : public Prompter {
 public:
  std::vector<std::string> messages;   // every ShowMessage text, in order
  std::vector<std::string> captions;   // caption of each message ("" when none)
  std::vector<std::string> questions;  // every AskYesNo text, in order
  std::vector<std::string> filters;    // filter of every file dialog

  std::deque<bool> yes_no;
  std::deque<std::optional<int>> project_kinds;
  std::deque<std::optional<std::string>> open_files;
  std::deque<std::optional<std::string>> save_files;
  std::deque<std::optional<DatabaseChoice>> database_choices;
  std::deque<std::optional<long long>> indexes;

  struct DatabaseQuestion {
    std::string caption;
    DatabaseChoice initial;
    bool exclusive;
  };
  std::vector<DatabaseQuestion> database_questions;
  std::vector<std::string> index_titles;
  std::vector<long long> index_initials;  // initial value of each index dialog
  int project_dialogs = 0;

  void ShowMessage(std::string_view text, std::string_view caption = {},
                   Icon icon = Icon::kNone) override;
  bool AskYesNo(std::string_view text) override;
  std::optional<int> ChooseProjectKind() override;
  std::optional<std::string> ChooseOpenFile(std::string_view filter) override;
  std::optional<std::string> ChooseSaveFile(std::string_view filter) override;
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view caption, DatabaseChoice initial,
                                                bool exclusive) override;
  std::optional<long long> AskIndex(std::string_view title, long long initial) override;
};

}  // namespace velmora::testing
