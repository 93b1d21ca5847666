/*
 * Shows the duplicate groups found by the edit commands as a two-level tree, with a group row over
 * one row per service, and turns the tree selection into slots to select or delete. Each row
 * stores its group and entry index into groups_. picks reads these back from the selection, and
 * PickedSlots maps them to slots. After each deletion, refresh asks for the groups again and
 * rebuilds the tree. applyStates enables the buttons from the current selection and groups.
 */
#include "ui/duplicates_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/qt_text.h"

namespace velmora::ui {
namespace {

// Where a tree row points into the groups.
constexpr int kGroupRole = Qt::UserRole;
// Group rows store entry -1, so picking a whole group can be told apart from picking its first
// service, which is entry 0.
constexpr int kEntryRole = Qt::UserRole + 1;
// Extra pixels added to every column except the last after it is fitted to its text.
constexpr int kColumnGap = 18;

}  // namespace

DuplicatesDialog::DuplicatesDialog(velmora::EditCommands& edits, QWidget* parent)
    : QDialog(parent),
      edits_(edits),
      summary_(new QLabel),
      tree_(new QTreeWidget),
      select_(new QPushButton(tr("&Select in List"))),
      delete_(new QPushButton(tr("&Delete"))),
      delete_extra_(new QPushButton(tr("Delete E&xtra Copies"))) {
  setObjectName(QStringLiteral("duplicatesDialog"));
  setWindowTitle(Q(kFindDuplicatesText));
  tree_->setObjectName(QStringLiteral("duplicateGroups"));
  tree_->setHeaderLabels({tr("Service"), tr("Satellite"), tr("Transponder"), tr("Position")});
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setRootIsDecorated(true);
  tree_->setUniformRowHeights(true);
  tree_->setAllColumnsShowFocus(true);
  tree_->header()->setStretchLastSection(true);
  select_->setToolTip(tr("Show the picked services selected in the list"));
  delete_->setToolTip(tr("Delete the picked services"));
  delete_extra_->setToolTip(tr("Delete every service but the first of each group"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  buttons->addButton(select_, QDialogButtonBox::ActionRole);
  buttons->addButton(delete_, QDialogButtonBox::ActionRole);
  buttons->addButton(delete_extra_, QDialogButtonBox::ActionRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(select_, &QPushButton::clicked, this, &DuplicatesDialog::selectInList);
  connect(delete_, &QPushButton::clicked, this, &DuplicatesDialog::deletePicked);
  connect(delete_extra_, &QPushButton::clicked, this, &DuplicatesDialog::deleteExtraCopies);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &DuplicatesDialog::applyStates);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, &DuplicatesDialog::selectInList);
  refresh();
  // The dialog starts at least 640 pixels wide and exactly 420 high.
  resize(std::max(sizeHint().width(), 640), 420);
}

void DuplicatesDialog::refresh() {
  // groups_ is replaced on every refresh, so the indexes stored in the rows are valid only until
  // the next refresh, which also rebuilds the tree.
  groups_ = edits_.FindDuplicates();
  tree_->clear();
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const DuplicateGroup& group = groups_[g];
    auto* top = new QTreeWidgetItem(tree_, {Q(group.Description())});
    // QVariant carries the index as an int, so the size_t index is cast down.
    top->setData(0, kGroupRole, static_cast<int>(g));
    top->setData(0, kEntryRole, -1);
    // The group description spans all four columns.
    top->setFirstColumnSpanned(true);
    for (std::size_t e = 0; e < group.services.size(); ++e) {
      const DuplicateEntry& entry = group.services[e];
      auto* row = new QTreeWidgetItem(top, {Q(entry.name), Q(entry.satellite), Q(entry.transponder),
                                            QString::number(entry.position)});
      row->setData(0, kGroupRole, static_cast<int>(g));
      row->setData(0, kEntryRole, static_cast<int>(e));
    }
  }
  tree_->expandAll();
  // Room between one column's text and the next.
  for (int c = 0; c + 1 < tree_->columnCount(); ++c) {
    tree_->resizeColumnToContents(c);
    tree_->setColumnWidth(c, tree_->columnWidth(c) + kColumnGap);
  }
  summary_->setText(groups_.empty() ? Q(kNoDuplicatesText)
                                    : tr("Services that may be the same channel twice:"));
  // The rebuilt rows start unselected, so this leaves Select and Delete disabled and sets Delete
  // Extra Copies from the new groups.
  applyStates();
}

std::vector<DuplicatePick> DuplicatesDialog::picks() const {
  std::vector<DuplicatePick> picked;
  for (const QTreeWidgetItem* item : tree_->selectedItems()) {
    // A selected group row gives {g, -1} and a service row gives {g, e}.
    picked.push_back({item->data(0, kGroupRole).toInt(), item->data(0, kEntryRole).toInt()});
  }
  return picked;
}

void DuplicatesDialog::applyStates() {
  // Select and Delete need at least one slot from the selection. Delete Extra Copies depends only
  // on the groups, whatever is selected.
  const bool picked = !PickedSlots(groups_, picks()).empty();
  select_->setEnabled(picked);
  delete_->setEnabled(picked);
  delete_extra_->setEnabled(!ExtraCopies(groups_).empty());
}

void DuplicatesDialog::selectInList() {
  const std::vector<int32_t> slots = PickedSlots(groups_, picks());
  if (slots.empty()) return;
  edits_.SelectServices(slots);
  // Selecting in the list ends the dialog as Accepted. Deleting instead keeps it open.
  accept();
}

void DuplicatesDialog::deletePicked() {
  const std::vector<int32_t> slots = PickedSlots(groups_, picks());
  if (slots.empty()) return;
  edits_.DeleteDuplicates(slots);
  // Reading the groups again keeps the tree and its stored indexes in step with the database after
  // the deletion.
  refresh();
}

void DuplicatesDialog::deleteExtraCopies() {
  const std::vector<int32_t> slots = ExtraCopies(groups_);
  if (slots.empty()) return;
  edits_.DeleteDuplicates(slots);
  refresh();
}

}  // namespace velmora::ui
