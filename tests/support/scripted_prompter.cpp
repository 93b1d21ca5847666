/*
 * Stands in for Prompter in tests. Each call first logs its inputs in the public vectors, then
 * answers with the front of its queue and pops it. An empty queue means an unexpected dialog:
 * ADD_FAILURE marks the test failed but lets it run on, and the method returns a neutral answer.
 * Tests therefore fill each queue in the exact order the code under test will ask.
 */
#include "tests/support/scripted_prompter.h"

#include <gtest/gtest.h>

namespace velmora::testing {

void ScriptedPrompter::ShowMessage(std::string_view text, std::string_view caption, Icon) {
  // Messages are logged but take no queued answer, so any number may appear.
  messages.emplace_back(text);
  captions.emplace_back(caption);
}

bool ScriptedPrompter::AskYesNo(std::string_view text) {
  questions.emplace_back(text);
  if (yes_no.empty()) {
    // An unscripted question is answered "no".
    ADD_FAILURE() << "unexpected question: " << text;
    return false;
  }
  bool answer = yes_no.front();
  yes_no.pop_front();
  return answer;
}

std::optional<int> ScriptedPrompter::ChooseProjectKind() {
  ++project_dialogs;
  if (project_kinds.empty()) {
    ADD_FAILURE() << "unexpected project choice dialog";
    return 0;  // a choice, so a retry loop cannot spin forever
  }
  // A queued nullopt lets a test act as a user who cancels the dialog.
  auto answer = project_kinds.front();
  project_kinds.pop_front();
  return answer;
}

std::optional<std::string> ScriptedPrompter::ChooseOpenFile(std::string_view filter) {
  // The open and save dialogs log into the same filters vector, so their filters appear mixed in
  // call order.
  filters.emplace_back(filter);
  if (open_files.empty()) {
    ADD_FAILURE() << "unexpected open-file dialog: " << filter;
    return std::nullopt;
  }
  auto answer = open_files.front();
  open_files.pop_front();
  return answer;
}

std::optional<std::string> ScriptedPrompter::ChooseSaveFile(std::string_view filter) {
  filters.emplace_back(filter);
  if (save_files.empty()) {
    ADD_FAILURE() << "unexpected save-file dialog: " << filter;
    return std::nullopt;
  }
  auto answer = save_files.front();
  save_files.pop_front();
  return answer;
}

std::optional<Prompter::DatabaseChoice> ScriptedPrompter::ChooseDatabases(
    std::string_view caption, DatabaseChoice initial, bool exclusive) {
  // The caption, initial choice and exclusive flag are stored so tests can check what the dialog
  // was offered.
  database_questions.push_back({std::string(caption), initial, exclusive});
  if (database_choices.empty()) {
    ADD_FAILURE() << "unexpected database choice: " << caption;
    return std::nullopt;
  }
  auto answer = database_choices.front();
  database_choices.pop_front();
  return answer;
}

std::optional<long long> ScriptedPrompter::AskIndex(std::string_view title, long long initial) {
  index_titles.emplace_back(title);
  // index_initials runs in step with index_titles, entry for entry.
  index_initials.push_back(initial);
  if (indexes.empty()) {
    ADD_FAILURE() << "unexpected index dialog: " << title;
    return std::nullopt;
  }
  auto answer = indexes.front();
  indexes.pop_front();
  return answer;
}

}  // namespace velmora::testing
