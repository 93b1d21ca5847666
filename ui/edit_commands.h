#pragma once

#include <QObject>
#include <memory>

#include "common/prompter.h"
#include "files/document.h"
#include "model/form_commands.h"

class QAction;
class QWidget;

namespace velmora::ui {

class FormDialog;
class NavigatorView;

// The commands that open the edit dialogs: Edit, Insert and Add of the
// service list and Edit and Add of the navigator. Each asks the core for the
// form of what the user picked (nothing happens when the command does not
// apply there), shows it in its dialog over the window and, only when the
// dialog ends with OK, has the core write it back; the core then refreshes the
// list or the tree, keeps the service selected and marks the database
// modified. Cancel or closing the dialog writes nothing, and a new tree item
// is dropped.
class EditCommands : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    QAction* edit_service;
    QAction* insert_service;
    QAction* add_service;
    QAction* edit_item;
    QAction* add_item;
  };

  // `document` and `messages` must outlive the commands; the dialogs' check
  // messages go to `messages`. `tree` shows a new item once it is added.
  EditCommands(Document& document, Prompter& messages, NavigatorView* tree, QWidget* window);

  const Actions& actions() const { return actions_; }

 public Q_SLOTS:
  // True when the dialog ended with OK and the core wrote it back.
  bool editService();
  bool insertService();
  bool addService();
  bool editItem();
  bool addItem();

 Q_SIGNALS:
  // A command wrote to the database.
  void written();

 private:
  bool runService(ServiceFormMode mode);
  bool runItem(std::unique_ptr<NavigatorEdit> edit);

  Document& document_;
  Prompter& messages_;
  NavigatorView* tree_;
  QWidget* window_;
  Actions actions_{};
};

}  // namespace velmora::ui
