#pragma once

#include "model/satellite_form.h"
#include "ui/form_dialog.h"

namespace velmora::ui {

// The satellite dialog of the navigator's Add and Edit: the satellite form's
// boxes, titled by its mode.
class SatelliteDialog : public FormDialog {
  Q_OBJECT

 public:
  SatelliteDialog(SatelliteForm& form, Prompter& messages, QWidget* parent = nullptr);
};

}  // namespace velmora::ui
