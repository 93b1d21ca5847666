#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "common/forwarding_prompter.h"
#include "common/prompter.h"
#include "common/recent_files.h"
#include "common/settings_store.h"
#include "files/document.h"
#include "files/project_config.h"
#include "model/node_template.h"

namespace velmora {

// The About box's line naming the serial protocol library's version.
inline constexpr std::string_view kUpgradeLibraryVersionFormat = "Upgrade Library Version: %s";
std::string UpgradeLibraryVersionLine(std::string_view library_version);

// The Operation menu's texts: the file dialogs of an upload and of the
// download of a chosen file, the database choice before a download, and the
// message when there is no image to download.
inline constexpr std::string_view kUploadSaveFilter = "Save Bin File(*.bin)";
inline constexpr std::string_view kDownloadFileFilter = "Bin File(*.bin)";
inline constexpr std::string_view kDownloadConfigCaption = "Download config";
inline constexpr std::string_view kNoFileOpenedMessage = "No File opened";

// What a download dialog runs with: the image file and the databases to send.
struct DownloadChoice {
  std::string path;
  bool send_default = false;
  bool send_user = false;

  bool operator==(const DownloadChoice&) const = default;
};

// Run the transfer dialogs; each returns true when its dialog ended with OK.
// An upload writes the receiver's flash into `path`.
using UploadRunner = std::function<bool(const std::string& path)>;
using DownloadRunner = std::function<bool(const DownloadChoice& choice)>;

// Which of the frame's commands are enabled. The frame enables and disables
// them explicitly after each command; nothing else does. Upload from the
// receiver and Download a file to the receiver are always available.
struct FrameCommandStates {
  bool save = false;
  bool save_as = false;
  bool close = false;
  bool download = false;  // Download to the receiver
  bool upload = true;
  bool download_file = true;

  bool operator==(const FrameCommandStates&) const = default;
};

// What the Open command makes of a chosen file, by its extension compared
// without regard to case.
enum class OpenFileKind {
  kImage,            // "bin": a flash image
  kDefaultDatabase,  // "ddf", "df2": a stand-alone default database
  kOther,            // anything else: nothing happens
};
OpenFileKind ClassifyOpenPath(std::string_view path);

// Files dropped on the window: the first that Open takes (a flash image or a
// default database file); nothing when none is.
std::optional<std::string> DroppedFileToOpen(std::span<const std::string> paths);

// The main window's commands on the one document, without the window: the
// layouts, the document, the project configuration, start-up, the Open and
// Close flows and the enabled states of Save, Save As, Close and Download.
// The window binds its menus to these and applies states() after every
// command. Messages and questions go through prompter(), which passes them to
// the prompter given here.
class EditorFrame {
 public:
  // `context` and `prompter` must outlive the frame.
  EditorFrame(AppContext& context, Prompter& prompter, ConfigLocations location);
  ~EditorFrame();
  EditorFrame(const EditorFrame&) = delete;
  EditorFrame& operator=(const EditorFrame&) = delete;

  Document& document() { return document_; }
  const Document& document() const { return document_; }
  ProjectConfig& config() { return config_; }
  NodeTemplate& layouts() { return layouts_; }
  ForwardingPrompter& prompter() { return prompter_; }
  const FrameCommandStates& states() const { return states_; }

  // Start-up: settles the project kind (asking until the user picks one when
  // config.ini is missing or unknown) and loads the start-up template. The
  // commands start disabled.
  void StartUp();

  // Open: the save prompt, the file dialog, then OpenPath. True when a
  // database was opened.
  bool Open();
  // The Open command after its file dialog: a flash image asks which database
  // to load (or takes `database` without asking) and on success enables Save,
  // Save As, Close and Download; a failed load leaves the states alone. A
  // default database file runs the Close command first (disabling them) and
  // on success enables Save, Save As and Close. Other files: nothing.
  bool OpenPath(const std::string& path, std::optional<LoadedDatabase> database = std::nullopt);
  // The Open command with a file chosen without its file dialog (a recent
  // file, a file dropped on the window): the save prompt, then OpenPath.
  bool OpenChosenPath(const std::string& path);
  // Save and Save As of the document.
  int Save();
  int SaveAs();

  // --- Settings kept between runs --------------------------------------------
  // Takes the recent files and "Keep Backups" from `store`, which then keeps
  // their changes; `store` must outlive the frame. Without a store the list
  // lives for the run only.
  void UseSettings(SettingsStore& store);
  // Every file opened, and every image or default database saved under a new
  // name, goes first in the list.
  const RecentFiles& recent_files() const { return recent_; }
  // The File menu's recent file `index` (0-based): a file that is gone is
  // taken off the list with MissingRecentFileMessage and nothing else
  // happens; else the Open command with that file (OpenChosenPath).
  bool OpenRecentFile(int index);
  // Empties the recent files, in the store too (kClearRecentFilesText).
  void ClearRecentFiles();
  // "Keep Backups": the NAME.bak copy before the first overwrite of a file in
  // a run. Kept in the store.
  bool keep_backups() const { return context_.backups.enabled(); }
  void SetKeepBackups(bool keep);
  // Close: the save prompt and the close, then Save, Save As, Close and
  // Download are disabled. False, with nothing changed, when the chosen save
  // could not write its file.
  bool Close();
  // The window is about to close: the same steps; false keeps it open.
  bool CloseForExit();
  // After an upload from the receiver: when its image was opened, Save, Save
  // As, Close and Download are enabled.
  void UploadFinished(bool opened);

  // Upload from the receiver (receiver -> PC): Close without the menu update
  // (a save the user asked for that does not complete stops here), the save
  // dialog "Save Bin File(*.bin)" (Cancel ends), then `run`. When it ends with
  // OK the file becomes the current file path, its user database is opened
  // (renumbering on: the user database is what the receiver holds), written
  // back in place if that left it modified, and Save, Save As, Close and
  // Download are enabled. Otherwise the title, paths and states stay as the
  // Close left them. True when the uploaded image was opened.
  bool UploadFromReceiver(const UploadRunner& run);
  // Download to the receiver (PC -> receiver) of the open flash image: "No
  // File opened" without one; else the edits are written into the image file
  // (SaveImageInPlace; when that fails nothing is sent, the file lacks the
  // edits), then DownloadFile. True when the download dialog ended with OK.
  bool DownloadOpenFile(const DownloadRunner& run);
  // Download a file to the receiver: the open dialog "Bin File(*.bin)" (Cancel
  // ends), then DownloadFile. The open document, its paths and the title are
  // not touched.
  bool DownloadChosenFile(const DownloadRunner& run);
  // "Download config" (default database ticked, user database clear, not
  // exclusive); Cancel, or OK with neither ticked, ends; else `run` with the
  // file and the boxes.
  bool DownloadFile(const std::string& path, const DownloadRunner& run);

  // The load-template command: a header is chosen and parsed (script.ini is
  // not written), then the user database of the image last opened is opened
  // again (nothing when none was opened), whether or not a template was taken.
  void LoadTemplate();
  // The save-template command: writes script.ini with its messages.
  int SaveTemplate();

 private:
  void EnableAll(bool download);
  void DisableAll();
  // The open file (image or default database), or "".
  std::string OpenFilePath() const;
  void OnDocumentEvent(DocumentEvent event);
  void AddRecent(const std::string& path);

  AppContext& context_;
  SettingsStore* settings_ = nullptr;
  RecentFiles recent_;
  // The file the recent list last took from the document.
  std::string recent_path_;
  int document_observer_ = 0;
  ForwardingPrompter prompter_;
  NodeTemplate layouts_;
  Document document_;
  ProjectConfig config_;
  FrameCommandStates states_;
};

}  // namespace velmora
