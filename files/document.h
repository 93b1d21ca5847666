#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_context.h"
#include "common/file_io.h"
#include "common/prompter.h"
#include "files/default_stream.h"
#include "files/flash_image.h"
#include "files/service_transponder_table.h"
#include "model/database.h"
#include "model/edit_commands.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/node_template.h"
#include "model/service_list_view.h"

namespace velmora {

inline constexpr std::string_view kAppTitle = "Velmora";

// File dialog filters.
inline constexpr std::string_view kOpenFilter =
    "Open Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)";
inline constexpr std::string_view kSaveAsFilter =
    "Save Bin File(*.bin)|Default DB File With Order(*.df2)|Default DB File(*.ddf)|TXT "
    "File(*.txt)|CSV File(*.csv)";
inline constexpr std::string_view kDefaultDbSaveAsFilter =
    "Default DB File with order(*.df2)|Default DB File(*.ddf)|CSV File(*.csv)|";

// Captions of the database choice dialog.
inline constexpr std::string_view kLoadDatabaseCaption = "Load database config";
inline constexpr std::string_view kSaveDatabaseCaption = "Save database config";

inline constexpr std::string_view kSaveQuestion = "Do you save file?";
inline constexpr std::string_view kUnrecognizedFileMessage = "Unrecognized file";
inline constexpr std::string_view kOpenDatabaseFailedMessage = "Open Database Failed";
inline constexpr std::string_view kCantOpenMessage = "Can't open ";  // followed by the path
inline constexpr std::string_view kCheckFailedMessage = "Check failed";
inline constexpr std::string_view kLoadDefaultDbFailedMessage = "Load Default DB Failed";
// Why the user database is not written back into an image. Each ends with
// "Nothing was written." so the user knows the file is as it was.
inline constexpr std::string_view kNoUserDatabaseMessage =
    "The image has no user database. Nothing was written.";
inline constexpr std::string_view kUserChunkPastTheEndMessage =
    "The user database chunk runs past the end of the image. Nothing was written.";
inline constexpr std::string_view kFlashFormFailedMessage =
    "The user database could not be put in its flash form. Nothing was written.";
inline constexpr std::string_view kHeadersNotReadBackMessage =
    "The user database's table headers hold bytes that read as a table header, so the receiver "
    "would not find its tables again. Nothing was written.";
// After a save that wrote a user database whose services were put in another
// order: the receiver's table keeps its own order, only a default database
// keeps the new one. The editor shows it in the status bar, the command line
// on stderr.
inline constexpr std::string_view kUserOrderNotSavedNotice =
    "Saved. The new service order is not kept in the user database, which keeps the "
    "receiver's table order; use Save As with a .df2 file to keep it.";

// The largest stand-alone default database file read: well above the longest
// stream that fits the database image it is loaded into (kDefaultDbImageSize)
// and above any zlib stream of the work buffer. Larger files are refused
// before they are read.
inline constexpr FileLimit kDefaultDbFileLimit{0x100000, "default database file"};

// A stand-alone default database file of kinds 0 and 1 is always this long;
// kind 2 keeps its zlib stream in at most kCompressedDefaultDbSize bytes and
// builds and reads the plain stream in a kDefaultDbWorkSize buffer.
inline constexpr int kDefaultDbFileSize = 0x2FF00;       // 196,352
inline constexpr int kCompressedDefaultDbSize = 0xFF00;  // 65,280
inline constexpr int kDefaultDbWorkSize = 0x60000;       // 393,216
// The database image a stand-alone default database is loaded into.
inline constexpr int kDefaultDbImageSize = 0xA0000;
// The user database is written back only into an image that reaches at least
// this far beyond the start of the user database chunk's data.
inline constexpr int64_t kMinUserDbSpan = 0xA0000;

enum class LoadedDatabase { kDefault, kUser };

// What the document tells its observers.
enum class DocumentEvent {
  kOpened,  // a database was loaded: tree, list and paths are new
  kClosed,  // the database, tree and paths were cleared
  kSaved,   // a file was written
  kTitleChanged,
  kModifiedChanged,  // the document changed the modified flag itself
};

// The text after the last '/' or '\' of a path.
std::string FileNameOf(std::string_view path);
// The text after the last '.' of a path ("" without one).
std::string ExtensionOf(std::string_view path);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The one open database and everything around it: the Database (image,
// layouts, modified flag), the navigator tree with its Navigator and id usage,
// the service list view, the service-to-transponder table, the file paths, the
// image layout, the image copy during a save and the window title. The file
// commands (Open, Save, Save As, Close, the save before a transfer) and the
// flows behind them live here; messages and questions go to the Prompter with
// the program's own texts.
//
// File results: 1 written, 0 nothing done or refused, -1 the target could not
// be written. Every file is written through a temporary file in the target's
// folder that replaces the target only once complete, so a failed save leaves
// the old file exactly as it was. A save that refuses or fails tells the user
// why (its own message, or the system's reason for a write) and leaves the
// document modified.
//
// Giving up edits: Close, OpenCommand and the window's own close ask "Do you
// save file?" first (SavePrompt). When the user answers Yes and the save does
// not complete (refused, cancelled in its dialog, or not written), the command
// stops: Close() returns false with the document open and still modified, and
// the editor must not close its window or go on with the open. Answering No
// gives the edits up only once the command really replaces the document: an
// open whose file dialog is cancelled changes nothing.
class Document {
 public:
  using Observer = std::function<void(DocumentEvent)>;
  // Writes a whole file; true when the target now holds the bytes, else false
  // with the reason in `error` ("Can't write PATH: Permission denied"), which
  // the document shows.
  using FileWriter =
      std::function<bool(const std::string&, std::span<const uint8_t>, std::string& error)>;

  // The context (project kind, CRC table), the layouts and the prompter must
  // outlive the document.
  Document(AppContext& context, const NodeTemplate& layouts, Prompter& prompter);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // --- Parts -----------------------------------------------------------------
  Database& database() { return db_; }
  const Database& database() const { return db_; }
  NavTree& tree() { return tree_; }
  Navigator& navigator() { return navigator_; }
  ServiceListView& list_view() { return list_view_; }
  IdUsage& id_usage() { return navigator_.id_usage(); }
  // Every edit of the open database goes through here: one named step per
  // command, undo and redo. A save, an open and a close start a fresh
  // history; its changes of the modified flag reach the document's observers
  // as kModifiedChanged.
  EditCommands& edits() { return edits_; }
  const ServiceTransponderTable& service_transponders() const { return service_transponders_; }

  // --- State -------------------------------------------------------------------
  const std::string& image_path() const { return image_path_; }
  const std::string& default_db_path() const { return default_db_path_; }
  // The flash image the Open command last chose (kept after Close; the
  // load-template command re-opens it).
  const std::string& current_file_path() const { return current_file_path_; }
  // An image the editor wrote itself (an upload) becomes the current file.
  void set_current_file_path(std::string path) { current_file_path_ = std::move(path); }
  LoadedDatabase loaded_database() const { return loaded_; }
  bool ordered_format() const { return ordered_format_; }
  void set_ordered_format(bool ordered) { ordered_format_ = ordered; }
  bool modified() const { return db_.modified(); }
  void SetModified(bool modified);
  // A flash image or a stand-alone default database file is open.
  bool HasOpenFile() const { return !image_path_.empty() || !default_db_path_.empty(); }
  const ImageLayout& layout() const { return layout_; }
  // "Velmora", or "Velmora - " and the open file's name.
  const std::string& title() const { return title_; }
  // What the last save has to tell beyond its result (kUserOrderNotSavedNotice),
  // or "". Set by every save, read on kSaved.
  const std::string& save_notice() const { return save_notice_; }

  // The image copy and the default database output area of a save in
  // progress (empty outside a save).
  std::span<const uint8_t> image_copy() const { return image_copy_; }
  std::span<const uint8_t> output_area() const;
  void ReleaseImageCopy();

  // --- Options ---------------------------------------------------------------
  // Where def.txt is written; empty (the default) for the current directory.
  void set_trace_folder(std::string folder) { trace_folder_ = std::move(folder); }
  // Whether opening a stand-alone default database file saves it back at once
  // (the editor does; the command line does not). Without the save-back the
  // document opens unmodified.
  void set_save_after_default_open(bool save) { save_after_default_open_ = save; }
  void set_file_writer(FileWriter writer) { writer_ = std::move(writer); }
  // The layouts were replaced (template load or parse): rebuild the columns.
  void LayoutsChanged();

  // Observers are called after the change; the id removes one.
  int AddObserver(Observer observer);
  void RemoveObserver(int id);

  // --- Commands ----------------------------------------------------------------
  // Open: the save question, the file dialog, then OpenFile. True when a
  // database was opened. False when the save the user asked for did not
  // complete (nothing else happens) or nothing was opened; the document that
  // was open then stays as it was, modified flag included.
  bool OpenCommand();
  // The Open command after its dialog: by extension, case-insensitively:
  // "bin" asks "Load database config" (default or user database, exclusive)
  // and opens that database; "ddf"/"df2" close the current file and open the
  // stand-alone default database (unordered/ordered); anything else does
  // nothing and leaves the open document alone.
  bool OpenFile(const std::string& path);
  // Save: an image asks "Save database config" (independent boxes) and writes
  // the chosen databases back into the image file; a stand-alone default
  // database is regenerated and written when modified.
  int SaveDocument();
  // Save As: an image by the chosen name's extension: "bin"/"BIN" saves the
  // image there (and moves to it), "df2"/"ddf" (any case) writes the default
  // database alone, "txt" (lower case only) writes the listing of the shown
  // services; anything else does nothing. A stand-alone default database asks
  // for a new .df2/.ddf name.
  int SaveDocumentAs();
  // Before a transfer: writes the edited database (by loaded_database()) into
  // the image file when modified; no dialog. 1 written, 0 nothing to write
  // (not modified, or no image), -1 the save was refused or the file could
  // not be written (the transfer should not go on: the file lacks the edits).
  int SaveImageInPlace();
  // Close: when a file is open, the save question, then the database, tree,
  // paths and layout are cleared and the title becomes "Velmora". False (the
  // document stays open and modified) only when the user chose to save and
  // the save did not complete; the caller (Close command, window close, an
  // open) must then stop.
  bool Close();
  // "Do you save file?" when modified and a file is open; Yes saves.
  //   1   saved;
  //   0   nothing to ask, or the user answered No: the edits are given up and
  //       the document counts as unmodified;
  //  -1   the user answered Yes and the save did not complete (its reason was
  //       shown): the document stays modified and the caller must stop.
  int SavePrompt();

  // --- Flash image -------------------------------------------------------------
  // Walks the chunk chain of image_path(); true when a database chunk was
  // found (the layout is kept), else the layout is cleared.
  bool RecogniseImage();
  // Opens the user database of an image. `mark_factory` sets the renumber
  // flag for as long as this database stays open, so every listing of all
  // services marks every service "Factory"; any other open, and Close, clear
  // it.
  bool OpenUserDatabase(const std::string& path, bool mark_factory = true);
  bool OpenImageDefaultDatabase(const std::string& path);
  // Reads image_path() into a fresh image copy and sets the default database
  // region as the output area.
  bool LoadImageCopy();
  // Copies the database image into the image copy (headers at the free
  // pointer, flash form), loading the copy first when there is none.
  bool WriteUserDatabase();

  // --- Default database ----------------------------------------------------------
  // Regenerates the default database into its output area: a fresh
  // stand-alone buffer, or the default database region of a fresh image copy
  // (whose chunk header then gets its new length and CRC).
  bool GenerateDefaultDatabase();
  // Loads a (decompressed) stream into the open, empty database and tree;
  // writes def.txt; selects "All Services" on success.
  bool LoadDefaultStream(std::span<const uint8_t> data);
  // Opens a stand-alone .ddf/.df2 file (the caller has closed the current
  // document and set the format from the extension).
  bool OpenDefaultDatabaseFile(const std::string& path);

  // --- Listing ---------------------------------------------------------------------
  // Writes the listing of the services the list view shows.
  int ExportTextListing(const std::string& path);
  // Writes the rows the list view shows as CSV (files/csv_listing.h): 1
  // written, -1 not.
  int ExportCsvListing(const std::string& path);

 private:
  struct OutputArea {
    bool standalone = false;  // in standalone_buffer_, else in image_copy_
    bool usable = false;
    bool chunk_header = false;  // an image region with a chunk header to update
    std::size_t start = 0;
    std::size_t end = 0;
  };
  using OrderSnapshot = std::vector<int32_t>;

  void Notify(DocumentEvent event);
  // The save question without its effect on the modified flag: 1 saved, 0
  // nothing asked or No, -1 Yes and the save did not complete.
  int AskToSave();
  // Reads an image file whole (at most kFlashImageLimit). Nothing after
  // telling the user why not: a missing file is `missing_message`, any other
  // reason its own text; an empty `missing_message` shows the reason too.
  std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path,
                                                    std::string_view missing_message);
  // Writes through the file writer; a failure shows its reason.
  bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);
  // The same for an image or database file, keeping the file as it was
  // (FileBackups) the first time this run overwrites it.
  bool WriteDatabaseFile(const std::string& path, std::span<const uint8_t> bytes);
  // Whether the live services' order numbers no longer rise with their
  // "PT01" slots, so that writing the user database would lose their order.
  bool ServiceOrderChanged() const;
  // The plain stream of a stored default database: for project kind 2 the zlib
  // stream unpacked into `work`, else the bytes as stored. Nothing, after the
  // zlib message, when unpacking fails.
  std::optional<std::span<const uint8_t>> PlainDefaultStream(std::span<const uint8_t> stored,
                                                             std::vector<uint8_t>& work);
  void SetTitle(std::string title);
  void SetFileTitle(const std::string& path);
  // Frees the database, deletes the tree, clears the rows and the id usage.
  void ResetDatabase();
  // An open that failed: nothing stays loaded.
  bool FailOpen();
  bool RecogniseImage(std::span<const uint8_t> file);
  void SetImageOutputArea();
  bool OverlapsChunk(int64_t start, int64_t end) const;
  void UpdateUserChunkCrc();
  OrderSnapshot TakeOrderNumbers() const;
  void RestoreOrderNumbers(const OrderSnapshot& snapshot);
  // Save steps 1-5 for an image, into `target`.
  int SaveImageTo(const std::string& target);
  int WriteImageCopyTo(const std::string& target);
  int SaveDefaultDatabaseFile(bool only_when_modified);
  int SaveDefaultDatabaseFileAs();
  // What of the tree a kind 2 default database can keep when it is
  // compressed into `capacity` bytes: the counters of the longest stream cut
  // after a whole service that still fits.
  DefaultStreamGenerator::Counters CompressedFit(std::size_t capacity);
  std::span<uint8_t> AreaBytes();

  AppContext& context_;
  Prompter& prompter_;
  Database db_;
  NavTree tree_;
  Navigator navigator_;
  ServiceListView list_view_;
  EditCommands edits_;
  // Hands the edits' changes of the modified flag to the observers.
  struct EditForwarder : EditObserver {
    explicit EditForwarder(Document& doc) : document(doc) {}
    void OnModifiedChanged() override { document.Notify(DocumentEvent::kModifiedChanged); }
    Document& document;
  };
  EditForwarder edit_forwarder_{*this};
  ServiceTransponderTable service_transponders_;

  std::string image_path_;
  std::string default_db_path_;
  std::string current_file_path_;
  LoadedDatabase loaded_ = LoadedDatabase::kDefault;
  bool ordered_format_ = false;
  ImageLayout layout_;
  int64_t user_db_lead_bytes_ = 0;  // start offset of the user database image
  // File ranges [start, end) of the chunks the last scan walked.
  std::vector<std::pair<int64_t, int64_t>> chunk_extents_;
  std::string title_{kAppTitle};
  std::string save_notice_;

  std::vector<uint8_t> image_copy_;
  std::vector<uint8_t> standalone_buffer_;
  OutputArea area_;

  std::string trace_folder_;
  bool save_after_default_open_ = true;
  // Set while an Open command goes on after the user answered No: the load's
  // own Close does not ask again.
  bool edits_given_up_ = false;
  FileWriter writer_;
  std::vector<std::pair<int, Observer>> observers_;
  int next_observer_id_ = 1;
};

}  // namespace velmora
