#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// How the core talks to the user. The editor implements it with message boxes
// and dialogs, the command line prints messages to stderr and answers questions
// from its options, and tests script the answers and record every text.
// Texts are passed exactly as the user must see them.
class Prompter {
 public:
  enum class Icon { kNone, kExclamation };

  struct DatabaseChoice {
    bool default_db = false;
    bool user_db = false;
  };

  virtual ~Prompter() = default;

  // A message box with an OK button.
  virtual void ShowMessage(std::string_view text, std::string_view caption = {},
                           Icon icon = Icon::kNone) = 0;

  // A question with Yes and No buttons; true for Yes.
  virtual bool AskYesNo(std::string_view text) = 0;

  // The project choice dialog: 0, 1 or 2 ("QEL_DVBS_V1", "QEL_DVBS_V2",
  // "QEL_DVBS_V4"), or nothing when it was cancelled or closed without a choice.
  virtual std::optional<int> ChooseProjectKind() = 0;

  // Standard file dialogs. `filter` is the program's filter text, e.g.
  // "Template File(*.h)". Nothing when cancelled.
  virtual std::optional<std::string> ChooseOpenFile(std::string_view filter) = 0;
  virtual std::optional<std::string> ChooseSaveFile(std::string_view filter) = 0;

  // The database choice dialog: a caption, the two boxes' initial states and
  // whether the boxes exclude each other. Nothing on Cancel.
  virtual std::optional<DatabaseChoice> ChooseDatabases(std::string_view caption,
                                                        DatabaseChoice initial,
                                                        bool exclusive) = 0;

  // A small dialog asking for a 1-based row or position number, e.g. "Move
  // Service Information". Nothing on Cancel.
  virtual std::optional<long long> AskIndex(std::string_view title, long long initial) = 0;
};

}  // namespace velmora
