/*
 * Puts the program's FileFilter on Qt's non-native file dialog. The filter's types become the name
 * filters, and its initial type and name set up the dialog. On each type change, the default
 * suffix and the typed name follow the new type. chosenPath completes a save name through the
 * filter, using the type shown at that moment.
 */
#include "ui/file_dialog.h"

#include <QLineEdit>

#include "ui/qt_text.h"

namespace velmora::ui {
namespace {

// The extension Qt adds to a saved name without one ("bin" of ".bin"); none
// for a wildcard.
QString DefaultSuffix(const FileFilter& filter, int type) {
  // An out-of-range type, such as -1, gives no suffix.
  if (type < 0 || type >= static_cast<int>(filter.types().size())) return {};
  const std::string& extension = filter.types()[static_cast<std::size_t>(type)].extension;
  // The extension includes its leading character, so ".bin" gives "bin". A one-character
  // extension, or any extension with a wildcard, gives none.
  if (extension.size() < 2 || extension.find('*') != std::string::npos) return {};
  return Q(extension).mid(1);
}

}  // namespace

FileDialog::FileDialog(Mode mode, std::string_view filter, std::string_view default_name,
                       QWidget* parent)
    : QFileDialog(parent), mode_(mode), filter_(filter) {
  // Only the non-native dialog has the child line edit that nameEdit looks up by object name.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(mode == Mode::kSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(mode == Mode::kSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  setWindowTitle(mode == Mode::kSave ? tr("Save As") : tr("Open"));

  QStringList labels;
  for (const FileFilter::Type& type : filter_.types()) labels << Q(type.label);
  if (!labels.isEmpty()) setNameFilters(labels);
  const int initial = filter_.InitialType(default_name);
  // With no types the label list is empty, and no filter is selected.
  if (initial < labels.size()) selectNameFilter(labels[initial]);
  if (mode_ == Mode::kSave) setDefaultSuffix(DefaultSuffix(filter_, initial));
  if (QLineEdit* edit = nameEdit()) edit->setText(Q(filter_.InitialName(default_name)));
  connect(this, &QFileDialog::filterSelected, this, &FileDialog::typeChanged);
}

QLineEdit* FileDialog::nameEdit() const {
  // Qt's own dialog names its file name field.
  return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QString FileDialog::nameText() const {
  const QLineEdit* edit = nameEdit();
  return edit ? edit->text() : QString();
}

int FileDialog::typeIndex() const {
  const QStringList labels = nameFilters();
  const int index = static_cast<int>(labels.indexOf(selectedNameFilter()));
  // A selected filter not found among the labels counts as the first type.
  return index < 0 ? 0 : index;
}

void FileDialog::typeChanged(const QString& label) {
  const int type = static_cast<int>(nameFilters().indexOf(label));
  // A label that is not among the name filters leaves both the suffix and the name unchanged.
  if (type < 0) return;
  if (mode_ == Mode::kSave) setDefaultSuffix(DefaultSuffix(filter_, type));
  if (QLineEdit* edit = nameEdit()) {
    // The user's typed text is passed through NameForType, so the name follows the new type.
    edit->setText(Q(filter_.NameForType(U8(edit->text()), type)));
  }
}

std::optional<std::string> FileDialog::chosenPath() const {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  std::string path = U8(files.first());
  // Only save paths are completed. An opened path is returned as Qt selected it.
  if (mode_ == Mode::kSave) path = filter_.CompleteSaveName(path, typeIndex());
  return path;
}

}  // namespace velmora::ui
