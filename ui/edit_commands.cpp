/*
 * Creates the five edit actions and runs each one as a modal dialog over a form from the core.
 * Service commands go through runService, which opens a ServiceEdit in one of three modes on the
 * list view. Navigator commands go through runItem, which picks the satellite or transponder
 * dialog according to the form the NavigatorEdit carries. In both paths the edit's Accept is
 * called only after the dialog returns Accepted, and written is emitted only after Accept reports
 * a write.
 */
#include "ui/edit_commands.h"

#include <QAction>

#include "ui/navigator_view.h"
#include "ui/satellite_dialog.h"
#include "ui/service_dialog.h"
#include "ui/transponder_dialog.h"

namespace velmora::ui {
namespace {

// The owner becomes the action's QObject parent, so the action is deleted with it. The object name
// lets findChild locate it.
QAction* MakeAction(QObject* owner, const QString& text, const char* name, const QString& tip) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QLatin1String(name));
  action->setStatusTip(tip);
  return action;
}

}  // namespace

EditCommands::EditCommands(Document& document, Prompter& messages, NavigatorView* tree,
                           QWidget* window)
    : QObject(window), document_(document), messages_(messages), tree_(tree), window_(window) {
  actions_.edit_service =
      MakeAction(this, tr("&Edit Service..."), "editService", tr("Edit the selected service"));
  actions_.insert_service = MakeAction(this, tr("&Insert Service..."), "insertService",
                                       tr("Insert a new service before the selected one"));
  actions_.add_service =
      MakeAction(this, tr("&Add Service..."), "addService",
                 tr("Add a new service at the end of the transponder's services"));
  actions_.edit_item =
      MakeAction(this, tr("&Edit..."), "navEdit", tr("Edit the selected satellite or transponder"));
  actions_.add_item = MakeAction(this, tr("&Add..."), "navAdd",
                                 tr("Add a satellite, or a transponder to the selected satellite"));
  connect(actions_.edit_service, &QAction::triggered, this, &EditCommands::editService);
  connect(actions_.insert_service, &QAction::triggered, this, &EditCommands::insertService);
  connect(actions_.add_service, &QAction::triggered, this, &EditCommands::addService);
  connect(actions_.edit_item, &QAction::triggered, this, &EditCommands::editItem);
  connect(actions_.add_item, &QAction::triggered, this, &EditCommands::addItem);
}

bool EditCommands::editService() {
  return runService(ServiceFormMode::kEdit);
}

bool EditCommands::insertService() {
  return runService(ServiceFormMode::kInsert);
}

bool EditCommands::addService() {
  return runService(ServiceFormMode::kAdd);
}

bool EditCommands::editItem() {
  return runItem(NavigatorEdit::Edit(document_.navigator()));
}

bool EditCommands::addItem() {
  return runItem(NavigatorEdit::Add(document_.navigator()));
}

bool EditCommands::runService(ServiceFormMode mode) {
  // A null edit means the command does not apply to what is picked, so no dialog opens and false
  // is returned.
  std::unique_ptr<ServiceEdit> edit = ServiceEdit::Open(document_.list_view(), mode);
  if (!edit) return false;
  // The dialog works on edit->form(), and edit stays alive through exec and Accept below.
  ServiceDialog dialog(edit->form(), messages_, window_);
  if (dialog.exec() != QDialog::Accepted) return false;
  // OK alone does not mean a write: Accept's result decides whether written fires and what the
  // command returns.
  const bool written = edit->Accept();
  if (written) Q_EMIT this->written();
  return written;
}

bool EditCommands::runItem(std::unique_ptr<NavigatorEdit> edit) {
  if (!edit) return false;
  std::unique_ptr<FormDialog> dialog;
  if (SatelliteForm* form = edit->satellite_form()) {
    dialog = std::make_unique<SatelliteDialog>(*form, messages_, window_);
  } else {
    // When there is no satellite form, the transponder form is used instead.
    dialog = std::make_unique<TransponderDialog>(*edit->transponder_form(), messages_, window_);
  }
  if (dialog->exec() != QDialog::Accepted) return false;
  const bool adding = edit->adding();
  const NavItem* item = edit->Accept();
  // A null item means nothing was written, so there is no reveal and no signal.
  if (item == nullptr) return false;
  // A new item is not selected, but it shows: its satellite opens.
  if (adding && tree_) tree_->reveal(item);
  Q_EMIT written();
  return true;
}

}  // namespace velmora::ui
