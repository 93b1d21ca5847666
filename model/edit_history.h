#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/byte_delta.h"
#include "model/database.h"
#include "model/navigator.h"

namespace velmora {

// Where the user was when a step began or ended: the navigator item (its
// path of sibling indexes from the roots; empty for none) and the services
// selected in the list ("PT01" slots), with the one that had the focus.
struct EditSelection {
  std::vector<int> nav_path;
  std::vector<int32_t> services;
  int32_t focus = -1;

  bool operator==(const EditSelection&) const = default;
};

// The undo history of the open database. A step is everything that changed
// between two recorded states: the database image bytes, the three table
// headers with the free pointer, the navigator tree with every item's record
// and service list, and the id usage. Each step keeps only the before and
// after bytes of what changed (see ByteDelta), so undo and redo give back
// the very bytes, and a move of three services costs a few dozen bytes.
//
// The history keeps one copy of the state at its current position (the
// baseline). Record compares the database with it: whatever changed since
// the last step, also what building a list did in between, becomes the new
// step. Undo and Redo put the whole state back as the baseline says, so
// anything changed outside a step since then is dropped with it.
//
// The database, the navigator and its tree must outlive the history.
class EditHistory {
 public:
  EditHistory(Database& db, Navigator& navigator);
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;

  // A fresh history on the database as it is now, which counts as saved.
  void Reset();

  // Records what changed since the current position as a step named `name`
  // (steps that could be redone are dropped). False, nothing recorded, when
  // nothing changed.
  bool Record(std::string name, EditSelection before, EditSelection after);

  // At the end of the history, takes in what changed since the last step
  // without being one (showing "All Services" closes order-number gaps,
  // marks services "Factory" and clears unused audio PIDs): the last step
  // then ends where the database is now, so undoing it and redoing it comes
  // back here, and undoing the next step stops here too. Without a step it
  // becomes part of the state that counts as saved. Before the end of the
  // history (after an undo) nothing is taken in: undo and redo drop it.
  // True when something was taken in.
  bool Absorb();

  bool CanUndo() const { return position_ > 0; }
  bool CanRedo() const { return position_ < steps_.size(); }
  // The name of the step Undo (Redo) would take back (do again); "" without one.
  std::string UndoName() const;
  std::string RedoName() const;

  // Puts the database, its tables, the tree and the id usage back as they
  // were before the last step (Undo) or after the next one (Redo), and gives
  // the selection to show then. The tree keeps its items when only their
  // contents changed; otherwise the navigator replaces it (ReplaceTree).
  // Nothing when there is no such step.
  std::optional<EditSelection> Undo();
  std::optional<EditSelection> Redo();

  // Whether the database is at the state last saved (or opened): undoing
  // back to it leaves nothing to save.
  bool AtSavedState() const { return saved_ == static_cast<std::ptrdiff_t>(position_); }

  std::size_t step_count() const { return steps_.size(); }
  std::size_t position() const { return position_; }
  // Heap bytes held by the steps (not the baseline).
  std::size_t StepMemory() const;
  // Heap bytes of the baseline copy of the state.
  std::size_t BaselineMemory() const;

  // The encoded tables, tree and id usage as the history stores them; for
  // tests and the benchmark.
  static std::vector<uint8_t> EncodeTables(const DatabaseImage& image);
  static std::vector<uint8_t> EncodeTree(const NavTree& tree);

 private:
  struct State {
    std::vector<uint8_t> image;
    std::vector<uint8_t> tables;
    std::vector<uint8_t> tree;
    std::vector<uint8_t> ids;
  };
  struct Step {
    std::string name;
    ByteDelta image;
    ByteDelta tables;
    ByteDelta tree;
    ByteDelta ids;
    EditSelection before;
    EditSelection after;
  };

  // Makes the database, tables, tree and ids what the baseline holds.
  void RestoreFromBaseline();
  void RestoreTree();

  Database& db_;
  Navigator& navigator_;
  State baseline_;
  std::vector<Step> steps_;
  std::size_t position_ = 0;
  // The position of the saved state; -1 once the steps leading to it are gone.
  std::ptrdiff_t saved_ = 0;
};

}  // namespace velmora
