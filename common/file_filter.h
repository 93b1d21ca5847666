#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The program's file dialogs are described by a filter text of the form
// "label(pattern)|label(pattern)|...", e.g. "Open Bin File(*.bin)|Default DB
// File(*.ddf)". FileFilter turns it into the dialog's types and holds the
// rules of the name field; a toolkit dialog only applies them.
class FileFilter {
 public:
  // At most this many types are taken from a filter text.
  static constexpr std::size_t kMaxTypes = 20;
  // The name field holds at most this many characters (a 256-byte buffer with
  // its terminating NUL).
  static constexpr std::size_t kMaxNameLength = 255;

  struct Type {
    std::string label;      // the whole entry, shown as the type
    std::string pattern;    // the text between "(" and ")", e.g. "*.bin"
    std::string extension;  // the pattern from its first "." on, e.g. ".bin"; "" without one

    bool operator==(const Type&) const = default;
  };

  // Empty entries (a trailing "|") are skipped.
  explicit FileFilter(std::string_view filter);

  const std::vector<Type>& types() const { return types_; }

  // The name field at start: `default_name`, or "*" plus the first type's
  // extension when there is none.
  std::string InitialName(std::string_view default_name = {}) const;
  // The type selected at start (0-based): for a default name holding a ".",
  // the first type whose extension equals the name from its first "." on
  // (exact, case-sensitive); otherwise the first.
  int InitialType(std::string_view default_name = {}) const;
  // The name field after the user picked type `type`: the typed name up to its
  // first "." followed by the type's extension; an empty name gives "*" plus
  // the extension. Only the part after the last "/" counts as the name.
  std::string NameForType(std::string_view typed, int type) const;
  // A name chosen for saving that has no extension (no "." after its last "/")
  // takes the extension of `type`, when that is a plain one (not ".*").
  std::string CompleteSaveName(std::string_view chosen, int type) const;

 private:
  const Type* TypeAt(int type) const;

  std::vector<Type> types_;
};

}  // namespace velmora
