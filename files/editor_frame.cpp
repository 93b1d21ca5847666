/*
 * Holds the main window's command logic apart from any widgets. EditorFrame owns the prompter
 * wrapper, the layouts, the Document and the ProjectConfig, and wires the config's column callback
 * and a document observer to them at construction. Open, Close, upload and download flows call
 * Document methods and then set FrameCommandStates, which the window reads after each command.
 * Document events feed the recent-file list, which is written to the SettingsStore only once
 * UseSettings has supplied one.
 */
#include "files/editor_frame.h"

namespace velmora {

// Puts `library_version` in place of the first "%s" of the format and keeps the text on both sides
// of it; for "X" the line is "Upgrade Library Version: X".
std::string UpgradeLibraryVersionLine(std::string_view library_version) {
  const std::string_view format = kUpgradeLibraryVersionFormat;
  const auto at = format.find("%s");
  std::string line(format.substr(0, at));
  line += library_version;
  line += format.substr(at + 2);
  return line;
}

OpenFileKind ClassifyOpenPath(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  if (EqualsIgnoreCase(extension, "bin")) return OpenFileKind::kImage;
  if (EqualsIgnoreCase(extension, "ddf") || EqualsIgnoreCase(extension, "df2")) {
    return OpenFileKind::kDefaultDatabase;
  }
  return OpenFileKind::kOther;
}

// Paths are tried in the order given, so for "notes.txt", "a.bin", "b.ddf" the result is "a.bin".
std::optional<std::string> DroppedFileToOpen(std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    if (ClassifyOpenPath(path) != OpenFileKind::kOther) return path;
  }
  return std::nullopt;
}

// Members are built in declaration order, so prompter_ and layouts_ already exist when document_
// and config_ take references to them.
EditorFrame::EditorFrame(AppContext& context, Prompter& prompter, ConfigLocations location)
    : context_(context),
      prompter_(prompter),
      document_(context, layouts_, prompter_),
      config_(std::move(location), context, layouts_, prompter_) {
  // A template loaded or parsed by the config replaces the layouts, so the document must re-lay
  // its columns.
  config_.SetColumnsChanged([this] { document_.LayoutsChanged(); });
  document_observer_ =
      document_.AddObserver([this](DocumentEvent event) { OnDocumentEvent(event); });
}

EditorFrame::~EditorFrame() {
  // The observer captures `this`, so it must be removed before the frame's members go away.
  document_.RemoveObserver(document_observer_);
}

void EditorFrame::UseSettings(SettingsStore& store) {
  settings_ = &store;
  recent_.Load(store);
  context_.backups.LoadSetting(store);
}

void EditorFrame::SetKeepBackups(bool keep) {
  context_.backups.set_enabled(keep);
  if (settings_) (void)FileBackups::SaveSetting(*settings_, keep);
}

std::string EditorFrame::OpenFilePath() const {
  return document_.image_path().empty() ? document_.default_db_path() : document_.image_path();
}

void EditorFrame::AddRecent(const std::string& path) {
  recent_.Add(path);
  if (settings_) (void)recent_.Save(*settings_);
}

// recent_path_ remembers the file seen at the last open, save or close, so a later save of that
// same file does not move it up the list.
void EditorFrame::OnDocumentEvent(DocumentEvent event) {
  const std::string path = OpenFilePath();
  switch (event) {
    case DocumentEvent::kOpened:
      if (!path.empty()) AddRecent(path);
      break;
    case DocumentEvent::kSaved:
      // Save As moved the document to a new file.
      if (!path.empty() && path != recent_path_) AddRecent(path);
      break;
    case DocumentEvent::kClosed:
      break;
    case DocumentEvent::kTitleChanged:
    case DocumentEvent::kModifiedChanged:
      // Title and modified changes leave recent_path_ as it was.
      return;
  }
  recent_path_ = path;
}

bool EditorFrame::OpenRecentFile(int index) {
  const auto& paths = recent_.paths();
  if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) return false;
  // Copied because DropIfMissing can change the list that `paths` refers to.
  const std::string path = paths[static_cast<std::size_t>(index)];
  if (recent_.DropIfMissing(path)) {
    if (settings_) (void)recent_.Save(*settings_);
    prompter_.ShowMessage(MissingRecentFileMessage(path));
    return false;
  }
  return OpenChosenPath(path);
}

void EditorFrame::ClearRecentFiles() {
  recent_.Clear();
  if (settings_) (void)recent_.Save(*settings_);
}

void EditorFrame::StartUp() {
  DisableAll();
  config_.LoadProjectKind();
  config_.LoadStartupTemplate();
}

void EditorFrame::EnableAll(bool download) {
  states_ = {.save = true, .save_as = true, .close = true, .download = download};
}

void EditorFrame::DisableAll() {
  states_ = {};
}

bool EditorFrame::Open() {
  if (document_.SavePrompt() < 0) return false;
  const auto path = prompter_.ChooseOpenFile(kOpenFilter);
  if (!path) return false;
  return OpenPath(*path);
}

bool EditorFrame::OpenChosenPath(const std::string& path) {
  if (document_.SavePrompt() < 0) return false;
  return OpenPath(path);
}

bool EditorFrame::OpenPath(const std::string& path, std::optional<LoadedDatabase> database) {
  switch (ClassifyOpenPath(path)) {
    case OpenFileKind::kImage: {
      if (database) {
        // Pre-answers the image's database question so the dialog is not shown; the answer is
        // cleared after the load, used or not, so it cannot reach a later question.
        prompter_.AnswerNextDatabaseChoice({.default_db = *database == LoadedDatabase::kDefault,
                                            .user_db = *database == LoadedDatabase::kUser});
      }
      const bool opened = document_.OpenFile(path);
      prompter_.ClearAnswers();
      if (opened) EnableAll(/*download=*/true);
      return opened;
    }
    case OpenFileKind::kDefaultDatabase: {
      const bool opened = document_.OpenFile(path);
      // The Close command ran unless its save failed and kept the file open.
      if (!opened && document_.HasOpenFile()) return false;
      DisableAll();
      // Save, Save As and Close only come on when the default database path was actually taken;
      // Download stays off.
      if (opened && !document_.default_db_path().empty()) EnableAll(/*download=*/false);
      return opened;
    }
    case OpenFileKind::kOther:
      break;
  }
  return false;
}

int EditorFrame::Save() {
  return document_.SaveDocument();
}

int EditorFrame::SaveAs() {
  return document_.SaveDocumentAs();
}

bool EditorFrame::Close() {
  if (!document_.Close()) return false;
  DisableAll();
  return true;
}

bool EditorFrame::CloseForExit() {
  // Unlike Close, the states are left alone because the window is going away.
  return document_.Close();
}

void EditorFrame::UploadFinished(bool opened) {
  if (opened) EnableAll(/*download=*/true);
}

bool EditorFrame::UploadFromReceiver(const UploadRunner& run) {
  // The close before an upload leaves the menu states as they were.
  if (!document_.Close()) return false;
  // An empty path is treated like Cancel.
  const auto path = prompter_.ChooseSaveFile(kUploadSaveFilter);
  if (!path || path->empty()) return false;
  if (!run(*path)) return false;
  // Set before the user database is opened, so the open and the write back in place use the
  // uploaded file.
  document_.set_current_file_path(*path);
  const bool opened = document_.OpenUserDatabase(*path);
  if (opened) (void)document_.SaveImageInPlace();
  UploadFinished(opened);
  return opened;
}

bool EditorFrame::DownloadOpenFile(const DownloadRunner& run) {
  const std::string path = document_.image_path();
  if (path.empty()) {
    prompter_.ShowMessage(kNoFileOpenedMessage);
    return false;
  }
  // A negative result means the write failed; nothing is sent so the receiver never gets an image
  // without the edits.
  if (document_.SaveImageInPlace() < 0) return false;
  return DownloadFile(path, run);
}

bool EditorFrame::DownloadChosenFile(const DownloadRunner& run) {
  const auto path = prompter_.ChooseOpenFile(kDownloadFileFilter);
  if (!path || path->empty()) return false;
  return DownloadFile(*path, run);
}

bool EditorFrame::DownloadFile(const std::string& path, const DownloadRunner& run) {
  const auto choice = prompter_.ChooseDatabases(
      kDownloadConfigCaption, Prompter::DatabaseChoice{.default_db = true, .user_db = false},
      /*exclusive=*/false);
  // OK with both boxes cleared is treated as Cancel.
  if (!choice || (!choice->default_db && !choice->user_db)) return false;
  return run(DownloadChoice{path, choice->default_db, choice->user_db});
}

void EditorFrame::LoadTemplate() {
  config_.LoadTemplateCommand([this] {
    // Runs after the template choice whether it succeeded or not; with no current file nothing is
    // reopened.
    const std::string path = document_.current_file_path();
    if (path.empty()) return;
    if (document_.OpenUserDatabase(path)) EnableAll(/*download=*/true);
  });
}

int EditorFrame::SaveTemplate() {
  return config_.SaveTemplateCommand();
}

}  // namespace velmora
