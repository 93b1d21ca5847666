/*
 * Sets up the shared form dialog for a satellite form, titled Add for a new satellite and Edit
 * otherwise.
 */
#include "ui/satellite_dialog.h"

namespace velmora::ui {

SatelliteDialog::SatelliteDialog(SatelliteForm& form, Prompter& messages, QWidget* parent)
    : FormDialog(form, messages, parent) {
  setObjectName(QStringLiteral("satelliteDialog"));
  setWindowTitle(form.mode() == NavFormMode::kNew ? tr("Add Satellite") : tr("Edit Satellite"));
}

}  // namespace velmora::ui
