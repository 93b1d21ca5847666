/*
 * Answers the editor's message boxes and dialogs on the command line. ShowMessage counts each
 * message and writes it, with its caption, as one line to the error stream. Each question takes
 * the next answer from its public queue, which callers fill before the document code asks. When a
 * queue is empty the answer is No or no answer, and ChooseProjectKind never picks a kind.
 */
#include "cli/cli_prompter.h"

#include <ostream>

namespace velmora::cli {

std::string OneLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

void CliPrompter::ShowMessage(std::string_view text, std::string_view caption, Icon) {
  // The count lets a caller tell whether a failure was already explained to the user before it
  // adds a generic error line.
  ++messages_shown_;
  if (!caption.empty()) err_ << OneLine(caption) << ": ";
  err_ << OneLine(text) << '\n';
}

bool CliPrompter::AskYesNo(std::string_view) {
  if (yes_no.empty()) return false;
  bool answer = yes_no.front();
  yes_no.pop_front();
  return answer;
}

std::optional<int> CliPrompter::ChooseProjectKind() { return std::nullopt; }

std::optional<std::string> CliPrompter::ChooseOpenFile(std::string_view) {
  if (open_files.empty()) return std::nullopt;
  std::string answer = open_files.front();
  open_files.pop_front();
  return answer;
}

std::optional<std::string> CliPrompter::ChooseSaveFile(std::string_view) {
  if (save_files.empty()) return std::nullopt;
  std::string answer = save_files.front();
  save_files.pop_front();
  return answer;
}

std::optional<Prompter::DatabaseChoice> CliPrompter::ChooseDatabases(std::string_view,
                                                                     DatabaseChoice, bool) {
  if (database_choices.empty()) return std::nullopt;
  DatabaseChoice answer = database_choices.front();
  database_choices.pop_front();
  return answer;
}

std::optional<long long> CliPrompter::AskIndex(std::string_view, long long) {
  if (indexes.empty()) return std::nullopt;
  long long answer = indexes.front();
  indexes.pop_front();
  return answer;
}

}  // namespace velmora::cli
