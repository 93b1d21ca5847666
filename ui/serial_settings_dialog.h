#pragma once

#include <QDialog>
#include <vector>

#include "link/line_settings.h"
#include "link/serial_settings_form.h"

class QComboBox;
class QLabel;

namespace velmora::ui {

// The serial settings dialog: the port (the system's serial devices, or any
// path typed in, such as a pseudo-terminal) with what is known about it,
// baud, parity, data bits, stop bits and format, a note for choices the line
// cannot honour, OK and Cancel. It only shows and reads the choice; what OK
// applies is ApplySerialSettings.
class SerialSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `ports` are the system's serial ports (ListSerialPorts).
  SerialSettingsDialog(const LineSettings& current, std::vector<SerialPortEntry> ports,
                       QWidget* parent = nullptr);

  // What the widgets show.
  SerialSettingsChoice choice() const;

  QComboBox* portBox() const { return port_; }
  QComboBox* baudBox() const { return baud_; }
  QComboBox* parityBox() const { return parity_; }
  QComboBox* dataBitsBox() const { return data_bits_; }
  QComboBox* stopBitsBox() const { return stop_bits_; }
  QComboBox* formatBox() const { return format_; }
  QLabel* portDescription() const { return port_description_; }
  QLabel* note() const { return note_; }

 private:
  void showPortDescription();
  void showNote();

  std::vector<SerialPortEntry> ports_;
  QComboBox* port_;
  QComboBox* baud_;
  QComboBox* parity_;
  QComboBox* data_bits_;
  QComboBox* stop_bits_;
  QComboBox* format_;
  QLabel* port_description_;
  QLabel* note_;
};

}  // namespace velmora::ui
