/*
 * Checks ForwardingPrompter, which passes each question on to a target Prompter and returns the
 * target's answer. The one exception is a database choice given ahead of time with
 * AnswerNextDatabaseChoice: it answers the next ChooseDatabases once, without asking the target.
 * ScriptedPrompter stands in as the target, returning queued answers and recording every question
 * it gets.
 */
#include "common/forwarding_prompter.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_prompter.h"

namespace velmora {
namespace {

using testing::ScriptedPrompter;

TEST(ForwardingPrompterTest, PassesEverythingOn) {
  ScriptedPrompter target;
  ForwardingPrompter prompter(target);
  // One queued answer for each kind of question asked below.
  target.yes_no = {true};
  target.project_kinds = {2};
  target.open_files = {"/a.bin"};
  target.save_files = {std::nullopt};
  target.database_choices = {Prompter::DatabaseChoice{true, true}};
  target.indexes = {7};

  prompter.ShowMessage("hello", "Velmora", Prompter::Icon::kExclamation);
  EXPECT_TRUE(prompter.AskYesNo("Do you save file?"));
  EXPECT_EQ(prompter.ChooseProjectKind(), 2);
  EXPECT_EQ(prompter.ChooseOpenFile("Open Bin File(*.bin)"), "/a.bin");
  EXPECT_EQ(prompter.ChooseSaveFile("TXT File(*.txt)"), std::nullopt);
  const auto choice = prompter.ChooseDatabases("Download config", {true, false}, false);
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->default_db && choice->user_db);
  EXPECT_EQ(prompter.AskIndex("Move", 0), 7);

  // The target recorded each text exactly as passed, which shows each call was forwarded.
  EXPECT_EQ(target.messages, std::vector<std::string>{"hello"});
  EXPECT_EQ(target.captions, std::vector<std::string>{"Velmora"});
  EXPECT_EQ(target.questions, std::vector<std::string>{"Do you save file?"});
  // The open and save dialogs share one list, in call order.
  EXPECT_EQ(target.filters, (std::vector<std::string>{"Open Bin File(*.bin)", "TXT File(*.txt)"}));
  ASSERT_EQ(target.database_questions.size(), 1u);
  EXPECT_EQ(target.database_questions[0].caption, "Download config");
  EXPECT_EQ(target.index_titles, std::vector<std::string>{"Move"});
}

TEST(ForwardingPrompterTest, AnswersTheNextDatabaseChoiceOnce) {
  ScriptedPrompter target;
  ForwardingPrompter prompter(target);
  prompter.AnswerNextDatabaseChoice({.default_db = false, .user_db = true});
  EXPECT_TRUE(prompter.HasPendingAnswer());
  const auto first = prompter.ChooseDatabases("Load database config", {true, false}, true);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->default_db);
  EXPECT_TRUE(first->user_db);
  // The answer given ahead of time was used, so the target was never asked.
  EXPECT_TRUE(target.database_questions.empty());
  EXPECT_FALSE(prompter.HasPendingAnswer());
  // The next question is asked again.
  target.database_choices = {std::nullopt};
  // The answer was used up: the question reaches the target, whose queued nullopt becomes the
  // result.
  EXPECT_FALSE(prompter.ChooseDatabases("Load database config", {true, false}, true));
  EXPECT_EQ(target.database_questions.size(), 1u);
  // An answer can be dropped unused.
  prompter.AnswerNextDatabaseChoice({});
  // ClearAnswers drops the unused answer, so the next question goes to the target, which makes two
  // questions in all.
  prompter.ClearAnswers();
  target.database_choices = {std::nullopt};
  EXPECT_FALSE(prompter.ChooseDatabases("Load database config", {true, false}, true));
  EXPECT_EQ(target.database_questions.size(), 2u);
}

}  // namespace
}  // namespace velmora
