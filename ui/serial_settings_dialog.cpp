/*
 * Builds the serial port settings dialog from the current line settings and a port list, and reads
 * the user's choice back. The port box is editable: each known port is listed by path with its
 * description as a tooltip, and any other path can be typed in. Baud, parity, data bits, stop bits
 * and format are fixed lists whose selected index is the value that choice() returns. Editing the
 * port text refreshes the description label, and changing data bits or stop bits refreshes the
 * note. Both labels are computed from the widgets' state, and both are filled once at the end of
 * the constructor.
 */
#include "ui/serial_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/qt_text.h"

namespace velmora::ui {
namespace {

// The port box is wide enough for a stable device name.
constexpr int kPortWidthInCharacters = 44;

// Adds the items in array order and selects `selected`, so a SerialSettingsChoice index is the
// same as the item's position in its array.
template <std::size_t N>
QComboBox* ListBox(const std::array<std::string_view, N>& items, int selected, const char* name) {
  auto* box = new QComboBox;
  box->setObjectName(QLatin1String(name));
  for (std::string_view item : items) box->addItem(Q(item));
  box->setCurrentIndex(selected);
  return box;
}

}  // namespace

SerialSettingsDialog::SerialSettingsDialog(const LineSettings& current,
                                           std::vector<SerialPortEntry> ports, QWidget* parent)
    : QDialog(parent), ports_(PortItems(current, std::move(ports))) {
  setObjectName(QStringLiteral("serialSettingsDialog"));
  setWindowTitle(tr("Serial Port Settings"));
  const SerialSettingsChoice initial = InitialChoice(current);

  port_ = new QComboBox;
  port_->setObjectName(QStringLiteral("portBox"));
  // Editable so that a path not in the list can be typed, and NoInsert keeps typed text from
  // becoming a new item when Enter is pressed.
  port_->setEditable(true);
  port_->setInsertPolicy(QComboBox::NoInsert);
  for (const SerialPortEntry& entry : ports_) {
    port_->addItem(Q(entry.path));
    // count() - 1 is the item just added, so each path carries its own description.
    port_->setItemData(port_->count() - 1, Q(entry.description), Qt::ToolTipRole);
  }
  // Set after the items are added, so the box shows the initial port even when it is not one of
  // the listed paths.
  port_->setEditText(Q(initial.port));
  // For example, an average character width of 7 px gives a minimum of 308 px.
  port_->setMinimumWidth(fontMetrics().averageCharWidth() * kPortWidthInCharacters);
  port_->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
  port_description_ = new QLabel;
  port_description_->setObjectName(QStringLiteral("portDescription"));
  port_description_->setWordWrap(true);
  // The description is drawn in the palette's placeholder colour so it reads as secondary to the
  // port box.
  QPalette quiet = port_description_->palette();
  quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
  port_description_->setPalette(quiet);
  // Keeps one line of height while the description is empty, so the fixed-size dialog does not
  // jump when text appears.
  port_description_->setMinimumHeight(port_description_->fontMetrics().height());

  baud_ = ListBox(kBaudItems, initial.baud, "baudBox");
  parity_ = ListBox(kParityItems, initial.parity, "parityBox");
  data_bits_ = ListBox(kDataBitsItems, initial.data_bits, "dataBitsBox");
  stop_bits_ = ListBox(kStopBitsItems, initial.stop_bits, "stopBitsBox");
  format_ = ListBox(kFormatItems, initial.format, "formatBox");

  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("settingsNote"));
  note_->setWordWrap(true);
  // Room for both notes, so the dialog keeps its size when one appears.
  note_->setMinimumHeight(note_->fontMetrics().lineSpacing() * 2);
  note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* form = new QFormLayout;
  form->addRow(tr("&Port:"), port_);
  // The empty label places the description under the port box, in the field column.
  form->addRow(QString(), port_description_);
  form->addRow(tr("&Baud:"), baud_);
  form->addRow(tr("P&arity:"), parity_);
  form->addRow(tr("&Data bits:"), data_bits_);
  form->addRow(tr("&Stop bits:"), stop_bits_);
  form->addRow(tr("&Format:"), format_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note_);
  layout->addWidget(buttons);
  // The dialog takes its size from the layout and cannot be resized, which is why the two labels
  // reserve minimum heights.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // In an editable box this fires both for typing and for picking a listed item.
  connect(port_, &QComboBox::editTextChanged, this, &SerialSettingsDialog::showPortDescription);
  // Only data bits and stop bits refresh the note; changes to the other boxes leave it as it is.
  connect(data_bits_, &QComboBox::currentIndexChanged, this, &SerialSettingsDialog::showNote);
  connect(stop_bits_, &QComboBox::currentIndexChanged, this, &SerialSettingsDialog::showNote);
  // The signals fire only on later changes, so both labels are filled here for the initial state.
  showPortDescription();
  showNote();
}

// The port is the box's current text, typed or picked, and every other field is a box's index, in
// the aggregate's member order.
SerialSettingsChoice SerialSettingsDialog::choice() const {
  return SerialSettingsChoice{U8(port_->currentText()),   baud_->currentIndex(),
                              parity_->currentIndex(),    data_bits_->currentIndex(),
                              stop_bits_->currentIndex(), format_->currentIndex()};
}

void SerialSettingsDialog::showPortDescription() {
  port_description_->setText(Q(DescribePortChoice(U8(port_->currentText()), ports_)));
}

void SerialSettingsDialog::showNote() {
  note_->setText(Q(ChoiceNote(choice())));
}

}  // namespace velmora::ui
