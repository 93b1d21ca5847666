/*
 * Implements the commands that open the service and navigator edit dialogs. The static factories
 * check the selection and build the form; Accept writes the form back once and then tells the view
 * or the navigator. A NavigatorEdit owns a new item until Accept hands it to the navigator, so
 * dropping the object discards it.
 */
#include "model/form_commands.h"

namespace velmora {

// --- ServiceEdit -----------------------------------------------------------------

ServiceEdit::ServiceEdit(ServiceListView& view, NavItem& item, int position, ServiceFormMode mode)
    : view_(view), form_(view.database(), item, position, mode, view.type_filter()) {}

std::unique_ptr<ServiceEdit> ServiceEdit::Open(ServiceListView& view, ServiceFormMode mode) {
  NavItem* current = view.current_item();
  if (current == nullptr) return nullptr;
  const int row = view.SelectedRow();
  const std::optional<ServiceRow> data = row >= 0 ? view.RowData(row) : std::nullopt;
  // The rows always name the current item's list.
  const bool row_usable = data && data->owner == &current->services;

  // Insert without a selected row becomes Add before the checks below.
  if (mode == ServiceFormMode::kInsert && row < 0) mode = ServiceFormMode::kAdd;
  switch (mode) {
    case ServiceFormMode::kEdit:
      if (!row_usable) return nullptr;
      break;
    case ServiceFormMode::kInsert:
      if (!row_usable || current->kind != NAV_TP) return nullptr;
      break;
    case ServiceFormMode::kAdd:
      // A selected row from another list refuses Add rather than adding to the current item.
      if (row >= 0 && !row_usable) return nullptr;
      if (current->kind != NAV_TP) return nullptr;
      break;
  }
  // Without a usable row (Add with nothing selected) the position is 0.
  const int position = row_usable ? data->position : 0;
  // new rather than make_unique, because the constructor is private.
  return std::unique_ptr<ServiceEdit>(new ServiceEdit(view, *current, position, mode));
}

bool ServiceEdit::Accept() {
  if (done_) return false;
  // Set before writing, so a failed write cannot be retried through this object.
  done_ = true;
  if (!form_.WriteBack()) return false;
  const bool created = form_.mode() != ServiceFormMode::kEdit;
  view_.ServiceWritten(form_.item(), form_.slot(), form_.position(), created);
  if (created) view_.database().set_modified(true);
  return true;
}

// --- NavigatorEdit -------------------------------------------------------------------

NavigatorEdit::NavigatorEdit(Navigator& navigator, std::unique_ptr<NavItem> new_item, NavItem* item)
    : navigator_(navigator), new_item_(std::move(new_item)), item_(item) {}

void NavigatorEdit::MakeForm(NavFormMode mode) {
  Database& db = navigator_.database();
  // Any kind but a satellite gets the transponder form, so exactly one of the two is set, as
  // form() relies on.
  if (item_->kind == NAV_SATELLITE) {
    satellite_ = std::make_unique<SatelliteForm>(db, navigator_.id_usage(), *item_, mode);
  } else {
    transponder_ = std::make_unique<TransponderForm>(db, navigator_.id_usage(), *item_, mode);
  }
}

std::unique_ptr<NavigatorEdit> NavigatorEdit::Add(Navigator& navigator) {
  std::unique_ptr<NavItem> item = navigator.PrepareAdd();
  if (!item) return nullptr;
  // item_ points at the new item while new_item_ owns it; the form edits it before it is in the
  // tree.
  NavItem* raw = item.get();
  std::unique_ptr<NavigatorEdit> edit(new NavigatorEdit(navigator, std::move(item), raw));
  edit->MakeForm(NavFormMode::kNew);
  return edit;
}

std::unique_ptr<NavigatorEdit> NavigatorEdit::Edit(Navigator& navigator) {
  NavItem* item = navigator.selected();
  if (item == nullptr || (item->kind != NAV_SATELLITE && item->kind != NAV_TP)) return nullptr;
  std::unique_ptr<NavigatorEdit> edit(new NavigatorEdit(navigator, nullptr, item));
  edit->MakeForm(NavFormMode::kEdit);
  return edit;
}

Form& NavigatorEdit::form() {
  if (satellite_) return *satellite_;
  return *transponder_;
}

NavItem* NavigatorEdit::Accept() {
  if (done_) return nullptr;
  done_ = true;
  // A new item goes under its parent; without that nothing may be written.
  if (new_item_ && !navigator_.tree().Contains(new_item_->parent)) return nullptr;
  const bool written = satellite_ ? satellite_->WriteBack() : transponder_->WriteBack();
  if (!written) return nullptr;
  if (new_item_) {
    added_ = true;
    // CommitAdd takes the node; item_ becomes what it returns, and added_ keeps adding() true now
    // that new_item_ is empty.
    item_ = navigator_.CommitAdd(std::move(new_item_));
    return item_;
  }
  navigator_.ItemEdited(item_);
  return item_;
}

}  // namespace velmora
