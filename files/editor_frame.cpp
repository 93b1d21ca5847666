#include "files/editor_frame.h"

namespace velmora {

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

EditorFrame::EditorFrame(AppContext& context, Prompter& prompter, ConfigLocations location)
    : prompter_(prompter),
      document_(context, layouts_, prompter_),
      config_(std::move(location), context, layouts_, prompter_) {
  config_.SetColumnsChanged([this] { document_.LayoutsChanged(); });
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

bool EditorFrame::OpenPath(const std::string& path, std::optional<LoadedDatabase> database) {
  switch (ClassifyOpenPath(path)) {
    case OpenFileKind::kImage: {
      if (database) {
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
  return document_.Close();
}

void EditorFrame::UploadFinished(bool opened) {
  if (opened) EnableAll(/*download=*/true);
}

bool EditorFrame::UploadFromReceiver(const UploadRunner& run) {
  // The close before an upload leaves the menu states as they were.
  if (!document_.Close()) return false;
  const auto path = prompter_.ChooseSaveFile(kUploadSaveFilter);
  if (!path || path->empty()) return false;
  if (!run(*path)) return false;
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
  if (!choice || (!choice->default_db && !choice->user_db)) return false;
  return run(DownloadChoice{path, choice->default_db, choice->user_db});
}

void EditorFrame::LoadTemplate() {
  config_.LoadTemplateCommand([this] {
    const std::string path = document_.current_file_path();
    if (path.empty()) return;
    if (document_.OpenUserDatabase(path)) EnableAll(/*download=*/true);
  });
}

int EditorFrame::SaveTemplate() {
  return config_.SaveTemplateCommand();
}

}  // namespace velmora
