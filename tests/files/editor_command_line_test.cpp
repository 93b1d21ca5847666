/*
 * Checks that ParseEditorCommandLine splits the editor's arguments into a file, a database choice
 * and a screenshot path, and that it reports a problem as error text while keeping what it had
 * already read.
 */
#include "files/editor_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(EditorCommandLineTest, Table) {
  using Db = std::optional<LoadedDatabase>;
  // An empty database means none was given; an empty error means the line was accepted.
  struct Case {
    std::vector<std::string> args;
    std::string file;
    Db database;
    std::string screenshot;
    std::string error;
  };
  // Errors keep what was parsed: "--db both" still returns demo.bin, "--db user" alone keeps
  // kUser, and two files keep the first. After "--" an option-like argument is a file, and "-"
  // alone is a file name.
  const Case cases[] = {
      {{}, "", {}, "", ""},
      {{"demo.bin"}, "demo.bin", {}, "", ""},
      {{"demo.bin", "--db", "user"}, "demo.bin", LoadedDatabase::kUser, "", ""},
      {{"--db=default", "demo.bin"}, "demo.bin", LoadedDatabase::kDefault, "", ""},
      {{"list.df2", "--screenshot", "/tmp/w.png"}, "list.df2", {}, "/tmp/w.png", ""},
      {{"--screenshot=/tmp/w.png"}, "", {}, "/tmp/w.png", ""},
      {{"--", "--odd-name.bin"}, "--odd-name.bin", {}, "", ""},
      {{"-"}, "-", {}, "", ""},
      {{"demo.bin", "--db", "both"}, "demo.bin", {}, "", "--db takes user or default"},
      {{"demo.bin", "--db"}, "demo.bin", {}, "", "--db takes user or default"},
      {{"--db", "user"}, "", LoadedDatabase::kUser, "", "--db needs a FILE to open"},
      {{"a.bin", "b.bin"}, "a.bin", {}, "", "only one FILE can be opened"},
      {{"--frobnicate"}, "", {}, "", "unknown option --frobnicate"},
      {{"--screenshot"}, "", {}, "", "--screenshot takes the PNG file to write"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const EditorCommandLine line = ParseEditorCommandLine(c.args);
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.database, c.database);
    EXPECT_EQ(line.screenshot, c.screenshot);
    EXPECT_EQ(line.error, c.error);
    // No table line asks for help, so help stays false throughout.
    EXPECT_FALSE(line.help);
  }
}

TEST(EditorCommandLineTest, HelpAndVersion) {
  EXPECT_TRUE(ParseEditorCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseEditorCommandLine({"-h"}).help);
  EXPECT_TRUE(ParseEditorCommandLine({"--version"}).version);
  EXPECT_NE(EditorUsage().find("--db user|default"), std::string::npos);
}

}  // namespace
}  // namespace velmora
