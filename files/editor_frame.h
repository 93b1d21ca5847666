#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/app_context.h"
#include "common/forwarding_prompter.h"
#include "common/prompter.h"
#include "files/document.h"
#include "files/project_config.h"
#include "model/node_template.h"

namespace velmora {

// The About box's line naming the serial protocol library's version.
inline constexpr std::string_view kUpgradeLibraryVersionFormat = "Upgrade Library Version: %s";
std::string UpgradeLibraryVersionLine(std::string_view library_version);

// Which of the frame's file commands are enabled. The frame enables and
// disables them explicitly after each command; nothing else does.
struct FrameCommandStates {
  bool save = false;
  bool save_as = false;
  bool close = false;
  bool download = false;  // Download to the receiver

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
  // Save and Save As of the document.
  int Save();
  int SaveAs();
  // Close: the save prompt and the close, then Save, Save As, Close and
  // Download are disabled. False, with nothing changed, when the chosen save
  // could not write its file.
  bool Close();
  // The window is about to close: the same steps; false keeps it open.
  bool CloseForExit();
  // After an upload from the receiver: when its image was opened, Save, Save
  // As, Close and Download are enabled.
  void UploadFinished(bool opened);

  // The load-template command: a header is chosen and parsed (script.ini is
  // not written), then the user database of the image last opened is opened
  // again (nothing when none was opened), whether or not a template was taken.
  void LoadTemplate();
  // The save-template command: writes script.ini with its messages.
  int SaveTemplate();

 private:
  void EnableAll(bool download);
  void DisableAll();

  ForwardingPrompter prompter_;
  NodeTemplate layouts_;
  Document document_;
  ProjectConfig config_;
  FrameCommandStates states_;
};

}  // namespace velmora
