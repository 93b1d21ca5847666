#pragma once

#include <memory>

#include "model/form.h"
#include "model/navigator.h"
#include "model/satellite_form.h"
#include "model/service_form.h"
#include "model/service_list_view.h"
#include "model/transponder_form.h"

namespace velmora {

// The commands that open the edit dialogs, around their forms. Each opens a
// form for what the user picked, lets the dialog (or the command line) edit
// and check it, and on OK writes it back and refreshes the views. Dropping the
// object is Cancel: nothing is written and a new tree item is discarded.
//
//   auto edit = ServiceEdit::Open(view, ServiceFormMode::kEdit);
//   if (edit && dialog.Exec(edit->form()) == OK) edit->Accept();

// Add, Insert and Edit of the service list.
class ServiceEdit {
 public:
  // The form for the list's selection, as the list commands pick it:
  // - Edit: the selected row's service (nothing without a selected row).
  // - Insert: before the selected row, whose item must be a transponder; with
  //   no selected row it acts as Add.
  // - Add: at the end of the list of the selected row's item, or of the
  //   current item without a selection; it must be a transponder.
  // Nothing when the command does not apply. The form opens with the view's
  // type filter.
  static std::unique_ptr<ServiceEdit> Open(ServiceListView& view, ServiceFormMode mode);

  ServiceForm& form() { return form_; }
  const ServiceForm& form() const { return form_; }

  // After OK (a passed check): writes the service back, then refreshes the
  // list with the service's row selected. Add and insert rebuild the owning
  // satellite's list and mark the database modified; an edit marks it only
  // when a value changed. False when the service could not be created
  // (nothing changed). Runs once; later calls return false.
  bool Accept();

 private:
  ServiceEdit(ServiceListView& view, NavItem& item, int position, ServiceFormMode mode);

  ServiceListView& view_;
  ServiceForm form_;
  bool done_ = false;
};

// Add and Edit of the navigator: the satellite form on "Satellite
// Information" (add) or a satellite (edit), the transponder form on a
// satellite (add) or a transponder (edit).
class NavigatorEdit {
 public:
  // Add on the navigator's selected item: a new record (Navigator::PrepareAdd)
  // in a new-mode form. Nothing on other kinds or without a selection.
  static std::unique_ptr<NavigatorEdit> Add(Navigator& navigator);
  // Edit of the selected satellite or transponder; nothing on other kinds.
  static std::unique_ptr<NavigatorEdit> Edit(Navigator& navigator);

  bool adding() const { return new_item_ != nullptr || added_; }
  // The item the form edits (a new one is not in the tree before Accept).
  NavItem& item() const { return *item_; }
  Form& form();
  // The form as its own kind; nullptr for the other kind.
  SatelliteForm* satellite_form() { return satellite_.get(); }
  TransponderForm* transponder_form() { return transponder_.get(); }

  // After OK (a passed check): writes the form back. A new item is inserted
  // as the last child of its parent (not selected) and the database marked
  // modified; an edited item is relabelled. Returns the item in the tree, or
  // nullptr when a new item's node could not be allocated (nothing is added).
  // Runs once; later calls return nullptr.
  NavItem* Accept();

 private:
  NavigatorEdit(Navigator& navigator, std::unique_ptr<NavItem> new_item, NavItem* item);
  void MakeForm(NavFormMode mode);

  Navigator& navigator_;
  std::unique_ptr<NavItem> new_item_;
  NavItem* item_;
  std::unique_ptr<SatelliteForm> satellite_;
  std::unique_ptr<TransponderForm> transponder_;
  bool added_ = false;
  bool done_ = false;
};

}  // namespace velmora
