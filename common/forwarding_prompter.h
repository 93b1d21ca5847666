#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/prompter.h"

namespace velmora {

// Passes every message and question on to another prompter, except the next
// database choice when one has been answered beforehand: the editor's command
// line ("--db user|default") answers the "Load database config" question of
// the file it opens this way, without showing the dialog.
class ForwardingPrompter : public Prompter {
 public:
  // `target` must outlive this prompter.
  explicit ForwardingPrompter(Prompter& target) : target_(&target) {}

  void set_target(Prompter& target) { target_ = &target; }
  Prompter& target() const { return *target_; }

  // The next ChooseDatabases call gives `choice` without asking; later calls
  // ask again.
  void AnswerNextDatabaseChoice(DatabaseChoice choice) { database_answer_ = choice; }
  // Drops an answer that no question used.
  void ClearAnswers() { database_answer_.reset(); }
  bool HasPendingAnswer() const { return database_answer_.has_value(); }

  void ShowMessage(std::string_view text, std::string_view caption = {},
                   Icon icon = Icon::kNone) override {
    target_->ShowMessage(text, caption, icon);
  }
  bool AskYesNo(std::string_view text) override { return target_->AskYesNo(text); }
  std::optional<int> ChooseProjectKind() override { return target_->ChooseProjectKind(); }
  std::optional<std::string> ChooseOpenFile(std::string_view filter) override {
    return target_->ChooseOpenFile(filter);
  }
  std::optional<std::string> ChooseSaveFile(std::string_view filter) override {
    return target_->ChooseSaveFile(filter);
  }
  std::optional<DatabaseChoice> ChooseDatabases(std::string_view caption, DatabaseChoice initial,
                                                bool exclusive) override {
    if (database_answer_) {
      const DatabaseChoice answer = *database_answer_;
      database_answer_.reset();
      return answer;
    }
    return target_->ChooseDatabases(caption, initial, exclusive);
  }
  std::optional<long long> AskIndex(std::string_view title, long long initial) override {
    return target_->AskIndex(title, initial);
  }

 private:
  Prompter* target_;
  std::optional<DatabaseChoice> database_answer_;
};

}  // namespace velmora
