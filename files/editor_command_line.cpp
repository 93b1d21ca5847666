/*
 * Turns the editor's command-line words into an EditorCommandLine: help, version, which database
 * of a flash image to load, a screenshot path and at most one file to open. An option takes its
 * value either after '=' or as the next word, and "--" makes every later word a file name. The
 * loop stops at the first error and leaves its text in the result.
 */
#include "files/editor_command_line.h"

#include <string_view>

namespace velmora {
namespace {

constexpr std::string_view kDbOption = "--db";
constexpr std::string_view kScreenshotOption = "--screenshot";

// Only these two exact lower-case words are accepted; anything else gives nothing, which the
// caller turns into the --db error.
std::optional<LoadedDatabase> DatabaseNamed(std::string_view name) {
  if (name == "user") return LoadedDatabase::kUser;
  if (name == "default") return LoadedDatabase::kDefault;
  return std::nullopt;
}

// "--name=value" or "--name value": the value, advancing `i` past it.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::string_view name) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  if (arg != name || i + 1 >= args.size()) return std::nullopt;
  return args[++i];
}

// The character right after the name must be '=', so "--dbx" is not taken for --db and ends up as
// an unknown option.
bool IsOption(const std::string& arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                         arg[name.size()] == '=');
}

}  // namespace

EditorCommandLine ParseEditorCommandLine(const std::vector<std::string>& args) {
  EditorCommandLine line;
  bool only_files = false;
  for (std::size_t i = 0; i < args.size() && line.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && (arg == "-h" || arg == "--help")) {
      line.help = true;
    } else if (!only_files && arg == "--version") {
      line.version = true;
    } else if (!only_files && IsOption(arg, kDbOption)) {
      const auto value = OptionValue(args, i, kDbOption);
      line.database = value ? DatabaseNamed(*value) : std::nullopt;
      if (!line.database) line.error = "--db takes user or default";
    } else if (!only_files && IsOption(arg, kScreenshotOption)) {
      const auto value = OptionValue(args, i, kScreenshotOption);
      if (!value || value->empty()) {
        line.error = "--screenshot takes the PNG file to write";
      } else {
        line.screenshot = *value;
      }
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      line.error = "unknown option " + arg;
    } else if (!line.file.empty()) {
      line.error = "only one FILE can be opened";
    } else {
      // This branch is also reached by a lone "-" and by any word after "--", even one that starts
      // with '-'.
      line.file = arg;
    }
  }
  // This check runs after the loop, so --db may come before or after FILE.
  if (line.error.empty() && line.database && line.file.empty()) {
    line.error = "--db needs a FILE to open";
  }
  return line;
}

std::string EditorUsage() {
  return "Usage: velmora [FILE] [--db user|default] [--screenshot PNG]\n"
         "\n"
         "Edits the channel database of a receiver's flash image (.bin) or a default\n"
         "database file (.ddf, .df2).\n"
         "\n"
         "  FILE               open FILE as the Open command does\n"
         "  --db user|default  the database of a flash image to load, without asking\n"
         "  --screenshot PNG   write a picture of the main window to PNG and quit\n"
         "  --version          print the version\n"
         "  -h, --help         print this help\n";
}

}  // namespace velmora
