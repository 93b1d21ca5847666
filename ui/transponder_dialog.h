#pragma once

#include "model/transponder_form.h"
#include "ui/form_dialog.h"

namespace velmora::ui {

// The transponder dialog of the navigator's Add and Edit: the transponder
// form's boxes, titled by its mode.
class TransponderDialog : public FormDialog {
  Q_OBJECT

 public:
  TransponderDialog(TransponderForm& form, Prompter& messages, QWidget* parent = nullptr);
};

}  // namespace velmora::ui
