#pragma once

#include <QDialog>
#include <vector>

#include "model/duplicates.h"
#include "model/edit_commands.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace velmora::ui {

// Edit -> Find Duplicates: the groups the core finds (same service id on a
// transponder, same name on a satellite), each with its services' satellite,
// transponder and position. The picked services (a group's row picks all of
// it) can be selected in the list, which closes the dialog, or deleted; so
// can every service but the first of each group. A deletion is one step undo
// takes back, and the dialog then shows the groups that are left.
class DuplicatesDialog : public QDialog {
  Q_OBJECT

 public:
  // `edits` must outlive the dialog.
  explicit DuplicatesDialog(velmora::EditCommands& edits, QWidget* parent = nullptr);

  QTreeWidget* groupTree() const { return tree_; }
  QPushButton* selectButton() const { return select_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* deleteExtraButton() const { return delete_extra_; }
  const std::vector<DuplicateGroup>& groups() const { return groups_; }

 public Q_SLOTS:
  // Finds the groups again and shows them.
  void refresh();
  void selectInList();
  void deletePicked();
  void deleteExtraCopies();

 private:
  std::vector<DuplicatePick> picks() const;
  void applyStates();

  velmora::EditCommands& edits_;
  std::vector<DuplicateGroup> groups_;
  QLabel* summary_;
  QTreeWidget* tree_;
  QPushButton* select_;
  QPushButton* delete_;
  QPushButton* delete_extra_;
};

}  // namespace velmora::ui
