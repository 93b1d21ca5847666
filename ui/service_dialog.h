#pragma once

#include "model/service_form.h"
#include "ui/form_dialog.h"

namespace velmora::ui {

// The service dialog of the list's Add, Insert and Edit: the service form's
// boxes, titled by its mode.
class ServiceDialog : public FormDialog {
  Q_OBJECT

 public:
  ServiceDialog(ServiceForm& form, Prompter& messages, QWidget* parent = nullptr);
};

}  // namespace velmora::ui
