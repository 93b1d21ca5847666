/*
 * Ties a database, its navigator tree, a list view and an edit history together, and drives
 * opening and saving of flash images (.bin) holding a user database chunk and a default database
 * chunk, standalone default database files (.ddf unordered, .df2 ordered) and text or CSV
 * listings. Opening reads the file, finds its chunks, then either parses the user database image
 * or loads the default stream into new nodes and tree items. Saving builds its output in a buffer
 * (a copy of the image file, or a standalone buffer) whose area_ marks the bytes to write, and
 * writes it after the backup step. image_path_ and default_db_path_ tell which kind of file is
 * open, and ordered_format_ picks the stream format; image saves set it to ordered only for their
 * own duration. Observers hear of opens, closes, saves and title or modified changes, and opens,
 * closes and saves also reset the undo history.
 */
#include "files/document.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "common/byte_order.h"
#include "common/file_io.h"
#include "files/csv_listing.h"
#include "files/default_stream.h"
#include "files/text_listing.h"
#include "files/zlib_codec.h"

namespace velmora {
namespace {

// These extensions are compared ignoring case, except "txt" in SaveDocumentAs, which is compared
// with ==.
constexpr std::string_view kExtensionBin = "bin";
constexpr std::string_view kExtensionDdf = "ddf";
constexpr std::string_view kExtensionDf2 = "df2";
constexpr std::string_view kExtensionTxt = "txt";
constexpr std::string_view kExtensionCsv = "csv";
constexpr std::string_view kTitleSeparator = " - ";
// The byte of a chunk header at which its crc lies, and its length.
constexpr int kChunkLengthField = 4;
constexpr int kChunkCrcField = 12;
// Marks a slot with no readable order number in an order snapshot; it lies below every int16
// value, so it cannot be mistaken for a real number.
constexpr int32_t kNoOrderNumber = std::numeric_limits<int32_t>::min();

// Fits WriteFileAtomically to the writer_ signature; `error` receives the reason when it returns
// false.
bool WriteWithAtomicRename(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error) {
  return WriteFileAtomically(path, bytes, &error);
}

}  // namespace

// The text after the last '/' or '\'; the whole path when neither appears, and "" for a path
// ending in a separator.
std::string FileNameOf(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The dot is sought in the whole path, not just the file name, so "dir.v2/file" yields "v2/file";
// a path without a dot yields "".
std::string ExtensionOf(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

// Sizes are compared first; the bytes are widened through unsigned char because std::tolower is
// undefined for negative char values other than EOF.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// list_view_ is registered with navigator_ and edit_forwarder_ with edits_; the destructor removes
// both, in the reverse order.
Document::Document(AppContext& context, const NodeTemplate& layouts, Prompter& prompter)
    : context_(context),
      prompter_(prompter),
      db_(layouts, prompter),
      navigator_(tree_, db_),
      list_view_(db_),
      edits_(db_, navigator_, list_view_),
      writer_(WriteWithAtomicRename) {
  navigator_.AddObserver(&list_view_);
  edits_.AddObserver(&edit_forwarder_);
  list_view_.SetUpColumns();
}

Document::~Document() {
  edits_.RemoveObserver(&edit_forwarder_);
  navigator_.RemoveObserver(&list_view_);
}

// --- State and notification ---------------------------------------------------

void Document::SetModified(bool modified) {
  // Returning on no change means observers hear kModifiedChanged only when the flag really flips.
  if (db_.modified() == modified) return;
  db_.set_modified(modified);
  Notify(DocumentEvent::kModifiedChanged);
}

void Document::LayoutsChanged() {
  list_view_.SetUpColumns();
}

int Document::AddObserver(Observer observer) {
  // Ids only grow and are never reused, so removing an old id cannot remove an observer added
  // later.
  observers_.emplace_back(next_observer_id_, std::move(observer));
  return next_observer_id_++;
}

void Document::RemoveObserver(int id) {
  // An unknown id removes nothing.
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void Document::Notify(DocumentEvent event) {
  // What is on disk, or nothing at all, is where undo stops.
  if (event == DocumentEvent::kOpened || event == DocumentEvent::kClosed ||
      event == DocumentEvent::kSaved) {
    edits_.ResetHistory();
  }
  const auto observers = observers_;  // an observer may remove itself
  for (const auto& [id, observer] : observers) observer(event);
}

std::optional<std::vector<uint8_t>> Document::ReadImageFile(const std::string& path,
                                                            std::string_view missing_message) {
  // Reads at most kFlashImageLimit bytes.
  FileContents file = ReadLimitedFile(path, kFlashImageLimit);
  if (file.ok()) return std::move(file.bytes);
  // `missing_message` replaces the reader's text only when the file is missing and the message is
  // non-empty; LoadImageCopy passes {} to keep the reader's own text.
  const bool missing = file.problem == ReadProblem::kMissing && !missing_message.empty();
  prompter_.ShowMessage(missing ? std::string(missing_message) : file.message);
  return std::nullopt;
}

bool Document::WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::string error;
  // The writer may fail without giving a reason, in which case the generic "Can't write" text is
  // shown.
  if (writer_(path, bytes, error)) return true;
  prompter_.ShowMessage(error.empty() ? "Can't write " + path : error);
  return false;
}

bool Document::WriteDatabaseFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::string error;
  // The backup step runs before every database overwrite; if it refuses, nothing is written and
  // its reason is shown.
  if (!context_.backups.BeforeOverwrite(path, &error)) {
    prompter_.ShowMessage(error);
    return false;
  }
  return WriteFile(path, bytes);
}

// True as soon as a present order number is not greater than the one before it in slot order;
// slots without a number are skipped. Example: numbers 1, 3, 2 give true at 2, and 1, 1 also give
// true, since duplicates count. Save paths turn this into kUserOrderNotSavedNotice.
bool Document::ServiceOrderChanged() const {
  const Database::OrderNumbers orders = db_.OrderNumberAccess();
  const int slots = db_.image().SlotCount(NODE_PROG);
  std::optional<int16_t> previous;
  for (int slot = 0; slot < slots; ++slot) {
    const auto number = orders.Read(slot);
    if (!number) continue;
    if (previous && *number <= *previous) return true;
    previous = number;
  }
  return false;
}

void Document::SetTitle(std::string title) {
  // An unchanged title sends no kTitleChanged.
  if (title == title_) return;
  title_ = std::move(title);
  Notify(DocumentEvent::kTitleChanged);
}

void Document::SetFileTitle(const std::string& path) {
  SetTitle(std::string(kAppTitle) + std::string(kTitleSeparator) + FileNameOf(path));
}

// The bytes a save writes: the area_ range of standalone_buffer_ (default database files) or of
// image_copy_ (images). It is empty when the area is unusable or its bounds do not fit the buffer.
// After compression area_.end is the packed end, so only the packed bytes are covered.
std::span<const uint8_t> Document::output_area() const {
  const auto& buffer = area_.standalone ? standalone_buffer_ : image_copy_;
  if (!area_.usable || area_.end > buffer.size() || area_.start > area_.end) return {};
  return std::span<const uint8_t>(buffer).subspan(area_.start, area_.end - area_.start);
}

// The same range as output_area, writable, for the generator to fill.
std::span<uint8_t> Document::AreaBytes() {
  auto& buffer = area_.standalone ? standalone_buffer_ : image_copy_;
  if (!area_.usable || area_.end > buffer.size() || area_.start > area_.end) return {};
  return std::span<uint8_t>(buffer).subspan(area_.start, area_.end - area_.start);
}

// shrink_to_fit gives the memory back, and resetting area_ makes output_area empty, so a copy from
// one save cannot reach a later write. Saves call this before and after building their output.
void Document::ReleaseImageCopy() {
  image_copy_.clear();
  image_copy_.shrink_to_fit();
  standalone_buffer_.clear();
  standalone_buffer_.shrink_to_fit();
  area_ = {};
}

// Empties the tree, the rows and the database image (capacity 0, result ignored), then clears the
// renumber and modified flags and the undo history; the open paths rebuild from here.
void Document::ResetDatabase() {
  navigator_.Clear();
  list_view_.ClearRows();
  (void)db_.image().create_empty_header(0);
  db_.ResetForOpen();
  db_.set_renumber(false);
  db_.set_modified(false);
  edits_.ResetHistory();
}

// Returns false so each open path can end with `return FailOpen();`. Both paths, the layout and
// the chunk data are cleared with the database.
bool Document::FailOpen() {
  ResetDatabase();
  image_path_.clear();
  default_db_path_.clear();
  layout_ = {};
  chunk_extents_.clear();
  user_db_lead_bytes_ = 0;
  return false;
}

// --- Commands ------------------------------------------------------------------

int Document::AskToSave() {
  // Returns 0 when there is nothing to save or the user declines, 1 when the save succeeded, and
  // -1 otherwise. A SaveDocument result of 0 (generation refused) also becomes -1, so the caller's
  // close or open is cancelled.
  if (!modified() || !HasOpenFile()) return 0;
  if (!prompter_.AskYesNo(kSaveQuestion)) return 0;
  return SaveDocument() == 1 ? 1 : -1;
}

int Document::SavePrompt() {
  const int result = AskToSave();
  // Declining, or having nothing to save, clears the modified flag so the question is not asked
  // again.
  if (result == 0) SetModified(false);
  return result;
}

bool Document::Close() {
  if (!HasOpenFile()) return true;
  // edits_given_up_ is set by OpenCommand, which has already asked, so the Close inside OpenFile
  // does not ask a second time.
  if (!edits_given_up_ && SavePrompt() < 0) return false;
  ResetDatabase();
  image_path_.clear();
  default_db_path_.clear();
  layout_ = {};
  chunk_extents_.clear();
  user_db_lead_bytes_ = 0;
  ReleaseImageCopy();
  SetTitle(std::string(kAppTitle));
  Notify(DocumentEvent::kClosed);
  return true;
}

bool Document::OpenCommand() {
  // A failed save (-1) cancels the open; a declined save does not.
  if (AskToSave() < 0) return false;
  const auto path = prompter_.ChooseOpenFile(kOpenFilter);
  if (!path) return false;
  // The question has been answered for this open; the edits are given up only
  // if the load really replaces the document.
  edits_given_up_ = true;
  const bool opened = OpenFile(*path);
  edits_given_up_ = false;
  return opened;
}

bool Document::OpenFile(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  // For .bin the choice comes before Close, which happens inside the open functions, so cancelling
  // the choice leaves the current document open. current_file_path_ is recorded before that
  // choice.
  if (EqualsIgnoreCase(extension, kExtensionBin)) {
    current_file_path_ = path;
    const auto choice = prompter_.ChooseDatabases(
        kLoadDatabaseCaption, Prompter::DatabaseChoice{.default_db = true, .user_db = false},
        /*exclusive=*/true);
    if (!choice) return false;
    if (choice->default_db) return OpenImageDefaultDatabase(path);
    if (choice->user_db) return OpenUserDatabase(path);
    return false;
  }
  const bool ddf = EqualsIgnoreCase(extension, kExtensionDdf);
  const bool df2 = EqualsIgnoreCase(extension, kExtensionDf2);
  // Any other extension is refused with no message.
  if (!ddf && !df2) return false;
  if (!Close()) return false;
  // The format comes from the extension: .df2 ordered, .ddf unordered. The load may still change
  // it to match the content.
  ordered_format_ = df2;
  return OpenDefaultDatabaseFile(path);
}

// Returns 1 when saved, 0 when there was nothing to save or the user or generation declined, and
// -1 when the write failed. An image is saved in the ordered format whatever ordered_format_ held,
// and the old value is restored afterwards.
int Document::SaveDocument() {
  save_notice_.clear();
  if (!image_path_.empty()) {
    const bool ordered = ordered_format_;
    ordered_format_ = true;
    const int result = SaveImageTo(image_path_);
    ordered_format_ = ordered;
    if (result == 1) {
      SetModified(false);
      Notify(DocumentEvent::kSaved);
    }
    return result;
  }
  // A default database file is written only when modified.
  if (!default_db_path_.empty()) return SaveDefaultDatabaseFile(/*only_when_modified=*/true);
  return 0;
}

// Without an image open, this becomes the default database file's Save As. With an image open, the
// chosen extension decides what is written.
int Document::SaveDocumentAs() {
  save_notice_.clear();
  if (image_path_.empty()) {
    return default_db_path_.empty() ? 0 : SaveDefaultDatabaseFileAs();
  }
  const auto path = prompter_.ChooseSaveFile(kSaveAsFilter);
  if (!path) return 0;
  const std::string extension = ExtensionOf(*path);
  if (EqualsIgnoreCase(extension, kExtensionBin)) {
    const bool ordered = ordered_format_;
    ordered_format_ = true;
    const int result = SaveImageTo(*path);
    ordered_format_ = ordered;
    if (result == 1) {
      // Only a successful .bin save moves the document to the new path.
      image_path_ = *path;
      SetFileTitle(*path);
      SetModified(false);
      Notify(DocumentEvent::kSaved);
    }
    return result;
  }
  const bool ddf = EqualsIgnoreCase(extension, kExtensionDdf);
  const bool df2 = EqualsIgnoreCase(extension, kExtensionDf2);
  // The stream is built into the image copy's default region, since image_path_ stays set, and
  // just that region is written to the chosen file. Its length is the region size, or the packed
  // length when compressed. ordered_format_ keeps the chosen extension's format afterwards.
  if (ddf || df2) {
    ordered_format_ = df2;
    ReleaseImageCopy();
    if (!GenerateDefaultDatabase()) {
      ReleaseImageCopy();
      return 0;
    }
    const bool written = WriteDatabaseFile(*path, output_area());
    ReleaseImageCopy();
    if (!written) return -1;
    SetModified(false);
    Notify(DocumentEvent::kSaved);
    return 1;
  }
  if (extension == kExtensionTxt) return ExportTextListing(*path);
  if (EqualsIgnoreCase(extension, kExtensionCsv)) return ExportCsvListing(*path);
  return 0;
}

// Rewrites whichever database was loaded from the image. It returns -1, not 0, when generation
// fails, and 0 when unmodified. The order snapshot is taken before anything is rearranged, so the
// user's numbers can be put back if the write fails.
int Document::SaveImageInPlace() {
  save_notice_.clear();
  if (!modified() || image_path_.empty()) return 0;
  const OrderSnapshot orders = TakeOrderNumbers();
  ReleaseImageCopy();
  const bool user = loaded_ == LoadedDatabase::kUser;
  // Checked before WriteUserDatabase, which rearranges the services.
  const bool order_lost = user && ServiceOrderChanged();
  const bool ready = user ? WriteUserDatabase() : GenerateDefaultDatabase();
  if (!ready) {
    ReleaseImageCopy();
    return -1;
  }
  const int result = WriteImageCopyTo(image_path_);
  ReleaseImageCopy();
  if (result < 0) {
    if (user) RestoreOrderNumbers(orders);
    return result;
  }
  if (order_lost) save_notice_ = std::string(kUserOrderNotSavedNotice);
  SetModified(false);
  Notify(DocumentEvent::kSaved);
  return 1;
}

// The user may pick both databases. Both are built into one image copy, which is written once.
int Document::SaveImageTo(const std::string& target) {
  const auto choice = prompter_.ChooseDatabases(
      kSaveDatabaseCaption, Prompter::DatabaseChoice{.default_db = true, .user_db = false},
      /*exclusive=*/false);
  if (!choice || (!choice->default_db && !choice->user_db)) return 0;
  const OrderSnapshot orders = TakeOrderNumbers();
  // Computed before WriteUserDatabase rearranges the order numbers.
  const bool order_lost = choice->user_db && ServiceOrderChanged();
  ReleaseImageCopy();
  // The default database must come first: GenerateDefaultDatabase reloads the copy from
  // image_path_, which would discard a user database already written into it. WriteUserDatabase
  // then reuses that copy.
  if (choice->default_db && !GenerateDefaultDatabase()) {
    ReleaseImageCopy();
    return 0;
  }
  if (choice->user_db && !WriteUserDatabase()) {
    ReleaseImageCopy();
    return 0;
  }
  const int result = WriteImageCopyTo(target);
  ReleaseImageCopy();
  // Nothing reached the disk: the services keep the order the user gave them.
  if (result < 0 && choice->user_db) RestoreOrderNumbers(orders);
  if (result == 1 && order_lost) save_notice_ = std::string(kUserOrderNotSavedNotice);
  return result;
}

int Document::WriteImageCopyTo(const std::string& target) {
  // Returns -1 when nothing was built to write.
  if (image_copy_.empty()) return -1;
  return WriteDatabaseFile(target, image_copy_) ? 1 : -1;
}

// --- Flash image -----------------------------------------------------------------

bool Document::RecogniseImage() {
  // Re-reads image_path_. With no path or an unreadable file, the layout and chunk data are
  // cleared and false is returned without a message.
  FileContents file;
  if (!image_path_.empty()) file = ReadLimitedFile(image_path_, kFlashImageLimit);
  if (image_path_.empty() || !file.ok()) {
    layout_ = {};
    chunk_extents_.clear();
    return false;
  }
  return RecogniseImage(file.bytes);
}

// An image is recognised only when the scan finds a user or a default database offset.
bool Document::RecogniseImage(std::span<const uint8_t> file) {
  const ChunkScan scan = ScanChunks(file, context_.crc);
  chunk_extents_.clear();
  user_db_lead_bytes_ = 0;
  if (scan.layout.user_db_offset == 0 && scan.layout.default_db_offset == 0) {
    layout_ = {};
    return false;
  }
  layout_ = scan.layout;
  for (const ChunkEntry& chunk : scan.chunks) {
    // A chunk's extent is its header's offset field when non-zero, else kChunkCrcStart plus its
    // length, and never less than one header. OverlapsChunk tests against these extents.
    const int64_t extent = chunk.header.offset != 0 ? int64_t{chunk.header.offset}
                                                    : int64_t{kChunkCrcStart} + chunk.header.length;
    chunk_extents_.emplace_back(chunk.at, chunk.at + std::max<int64_t>(extent, kChunkHeaderSize));
  }
  return true;
}

bool Document::OpenUserDatabase(const std::string& path, bool mark_factory) {
  if (path.empty()) return false;
  if (!Close()) return false;
  ordered_format_ = true;
  ResetDatabase();
  image_path_ = path;
  default_db_path_.clear();

  const auto file = ReadImageFile(path, kUnrecognizedFileMessage);
  if (!file) return FailOpen();
  if (!RecogniseImage(*file)) {
    prompter_.ShowMessage(kUnrecognizedFileMessage);
    return FailOpen();
  }
  if (layout_.user_db_offset == 0) return FailOpen();
  // The chunk header gives a lead byte count. The database image starts after the header and the
  // lead, and its length leaves both out.
  const auto chunk = static_cast<std::size_t>(layout_.user_db_offset);
  const auto header = std::span<const uint8_t>(*file).subspan(chunk, kChunkHeaderSize);
  const auto start = db_.image().ReadStartOffset(header);
  const int64_t image_length = layout_.user_db_size - (start ? *start : 0) - kChunkHeaderSize;
  const int64_t image_offset = layout_.user_db_offset + kChunkHeaderSize + (start ? *start : 0);
  // A lead byte of 0x80..0xFE would put the database before the chunk's data;
  // a lead past the chunk's length or a chunk running past the file leaves no
  // database to read.
  if (!start || image_length < 0 || image_length > kMaxImageSize ||
      image_offset + image_length > static_cast<int64_t>(file->size())) {
    prompter_.ShowMessage(kUnrecognizedFileMessage);
    return FailOpen();
  }
  // user_db_size then excludes the lead, so WriteUserDatabase's image_length (size minus header)
  // matches the length read here. The lead is kept so the save writes back at the same offset.
  layout_.user_db_size -= *start;
  user_db_lead_bytes_ = *start;
  const auto region = std::span<const uint8_t>(*file).subspan(
      static_cast<std::size_t>(image_offset), static_cast<std::size_t>(image_length));
  // A non-zero result from the parser fails the open. A Rearrange result of 0 means failure.
  if (db_.image().parserdb(region, prompter_) != 0) return FailOpen();
  if (db_.image().Rearrange(RearrangeMode::kWorkingRenumber, db_.layouts(), prompter_) == 0) {
    prompter_.ShowMessage(kOpenDatabaseFailedMessage);
    return FailOpen();
  }
  // The renumbering load's flag stays on while this database is open: every
  // later listing of all services marks the services "Factory" again. The
  // next open or Close clears it.
  db_.set_renumber(mark_factory);
  // The tree is built only after the image is in working form.
  navigator_.Fill();
  // The database starts out unmodified, and kOpened resets the undo history.
  db_.set_modified(false);
  loaded_ = LoadedDatabase::kUser;
  SetFileTitle(path);
  navigator_.SelectAllServices();
  Notify(DocumentEvent::kOpened);
  return true;
}

bool Document::OpenImageDefaultDatabase(const std::string& path) {
  if (path.empty()) return false;
  if (!Close()) return false;
  ResetDatabase();
  default_db_path_.clear();
  image_path_ = path;

  const auto file = ReadImageFile(path, kUnrecognizedFileMessage);
  if (!file) return FailOpen();
  if (!RecogniseImage(*file)) {
    prompter_.ShowMessage(kUnrecognizedFileMessage);
    return FailOpen();
  }
  // A default database chunk that is the last chunk (offset 0) has no region.
  if (layout_.default_db_offset == 0 || layout_.default_db_size <= kChunkHeaderSize) {
    return FailOpen();
  }
  // Capacity of the empty database image: three times the file size when there is no user chunk,
  // else the user chunk's size after its lead. It is capped at kMaxImageSize in both cases.
  // Example: a 2 MiB file with no user chunk asks for 6 MiB before the cap.
  int64_t capacity = 3 * static_cast<int64_t>(file->size());
  if (layout_.user_db_offset != 0) {
    const auto header = std::span<const uint8_t>(*file).subspan(
        static_cast<std::size_t>(layout_.user_db_offset), kChunkHeaderSize);
    const auto start = DatabaseImage::StartOffsetFromBlock(header);
    // A user chunk with no room after its lead makes the file unrecognised, even though only the
    // default database is being opened.
    if (!start || layout_.user_db_size - *start <= 0) {
      prompter_.ShowMessage(kUnrecognizedFileMessage);
      return FailOpen();
    }
    layout_.user_db_size -= *start;
    user_db_lead_bytes_ = *start;
    capacity = layout_.user_db_size;
  }
  // The database image cannot be larger than the compaction area.
  capacity = std::min<int64_t>(capacity, kMaxImageSize);
  if (!db_.image().create_empty_header(static_cast<int>(capacity))) return FailOpen();
  // The load appends satellites under the "Satellite Information" root, so both roots exist before
  // it.
  tree_.AddRoot(NAV_ALL_SERVICES, std::string(kAllServicesLabel));
  tree_.AddRoot(NAV_SATELLITES, std::string(kSatellitesLabel));

  const int64_t region_start = layout_.default_db_offset + kChunkHeaderSize;
  const int64_t region_end = layout_.default_db_offset + layout_.default_db_size;
  // The region starts after the chunk header and ends at the chunk's end; it must lie inside the
  // file.
  if (region_end > static_cast<int64_t>(file->size())) {
    prompter_.ShowMessage(kOpenDatabaseFailedMessage);
    return FailOpen();
  }
  std::vector<uint8_t> work;
  const auto stream = PlainDefaultStream(
      std::span<const uint8_t>(*file).subspan(static_cast<std::size_t>(region_start),
                                              static_cast<std::size_t>(region_end - region_start)),
      work);
  // ordered_format_ is not set here; LoadDefaultStream takes the format from the content.
  if (!stream) return FailOpen();
  if (!LoadDefaultStream(*stream)) {
    prompter_.ShowMessage(kOpenDatabaseFailedMessage);
    return FailOpen();
  }
  loaded_ = LoadedDatabase::kDefault;
  SetFileTitle(path);
  Notify(DocumentEvent::kOpened);
  return true;
}

// Both ranges are half-open, so [10, 20) and [20, 30) do not overlap.
bool Document::OverlapsChunk(int64_t start, int64_t end) const {
  return std::any_of(chunk_extents_.begin(), chunk_extents_.end(),
                     [&](const auto& chunk) { return start < chunk.second && chunk.first < end; });
}

void Document::SetImageOutputArea() {
  // An unusable area keeps start and end at 0, so output_area and AreaBytes are empty.
  area_ = {};
  const auto size = static_cast<int64_t>(image_copy_.size());
  int64_t start = 0;
  int64_t end = 0;
  if (layout_.default_db_offset == 0 && layout_.default_db_size == 0) {
    // No default database chunk: the fixed region, which has no chunk header
    // of its own. It is used only where it belongs to no chunk of the chain,
    // so that no other chunk's data (or CRC) is overwritten.
    start = kFixedDefaultDbStart;
    end = kFixedDefaultDbEnd;
    area_.usable = end <= size && !OverlapsChunk(start, end);
  } else {
    // With a chunk, the area runs from the end of its header to its end; it needs at least one
    // byte and must lie inside the copy.
    start = layout_.default_db_offset + kChunkHeaderSize;
    end = layout_.default_db_offset + layout_.default_db_size;
    area_.chunk_header = true;
    area_.usable = start < end && end <= size;
  }
  if (area_.usable) {
    area_.start = static_cast<std::size_t>(start);
    area_.end = static_cast<std::size_t>(end);
  }
}

// Reads image_path_ fresh, replacing any earlier copy, then sets the output area from layout_.
bool Document::LoadImageCopy() {
  if (image_path_.empty()) return false;
  auto file = ReadImageFile(image_path_, {});
  if (!file) return false;
  ReleaseImageCopy();
  image_copy_ = std::move(*file);
  SetImageOutputArea();
  return true;
}

// One entry per PROG slot, holding kNoOrderNumber where no number can be read.
Document::OrderSnapshot Document::TakeOrderNumbers() const {
  const Database::OrderNumbers orders = db_.OrderNumberAccess();
  OrderSnapshot snapshot(static_cast<std::size_t>(db_.image().SlotCount(NODE_PROG)),
                         kNoOrderNumber);
  for (std::size_t slot = 0; slot < snapshot.size(); ++slot) {
    if (const auto number = orders.Read(static_cast<int32_t>(slot))) snapshot[slot] = *number;
  }
  return snapshot;
}

// Only slots that had a number are written back. The values came from int16 reads, so the
// narrowing keeps them intact.
void Document::RestoreOrderNumbers(const OrderSnapshot& snapshot) {
  const Database::OrderNumbers orders = db_.OrderNumberAccess();
  for (std::size_t slot = 0; slot < snapshot.size(); ++slot) {
    if (snapshot[slot] != kNoOrderNumber) {
      orders.Write(static_cast<int32_t>(slot), static_cast<int16_t>(snapshot[slot]));
    }
  }
}

void Document::UpdateUserChunkCrc() {
  const auto chunk = static_cast<std::size_t>(layout_.user_db_offset);
  uint8_t* header = image_copy_.data() + chunk;
  // A chunk marked kChunkNoCrc carries no CRC and is left alone.
  if (LoadBe32(header + kChunkCrcField) == kChunkNoCrc) return;
  // The big-endian length is read, not rewritten. The CRC covers `length` bytes from
  // kChunkCrcStart, and it is skipped if that span runs past the copy.
  const uint32_t length = LoadBe32(header + kChunkLengthField);
  if (chunk + kChunkCrcStart + uint64_t{length} > image_copy_.size()) return;
  const auto covered =
      std::span<const uint8_t>(image_copy_).subspan(chunk + kChunkCrcStart, length);
  StoreBe32(header + kChunkCrcField, ChunkCrc(covered, context_.crc));
}

bool Document::WriteUserDatabase() {
  if (layout_.user_db_offset == 0) {
    prompter_.ShowMessage(kNoUserDatabaseMessage);
    return false;
  }
  // Reuses a copy that SaveImageTo's default database step already filled, so both databases end
  // up in one file.
  if (image_copy_.empty() && !LoadImageCopy()) return false;
  const int64_t file_length = static_cast<int64_t>(image_copy_.size());
  const int64_t data_start = layout_.user_db_offset + kChunkHeaderSize;
  if (file_length < data_start || file_length - data_start < kMinUserDbSpan) {
    prompter_.ShowMessage("The image ends " + std::to_string(file_length - data_start) +
                          " bytes after the start of the user database, short of the " +
                          std::to_string(kMinUserDbSpan) +
                          " bytes it must reach. Nothing was written.");
    return false;
  }
  // The database goes after the header and the lead bytes recorded at open. Its length is
  // user_db_size, already without the lead, minus the header.
  const int64_t image_offset = data_start + user_db_lead_bytes_;
  const int64_t image_length = layout_.user_db_size - kChunkHeaderSize;
  if (image_length <= 0 || image_offset + image_length > file_length) {
    prompter_.ShowMessage(kUserChunkPastTheEndMessage);
    return false;
  }

  DatabaseImage& image = db_.image();
  // Every refusal after the flash rearrange restores these numbers. A success does not, so the
  // services keep the numbers left by the rearranges.
  const OrderSnapshot orders = TakeOrderNumbers();
  if (image.Rearrange(RearrangeMode::kFlash, db_.layouts(), prompter_) == 0) {
    prompter_.ShowMessage(kFlashFormFailedMessage);
    return false;
  }
  // The nodes and the three headers after them must lie inside both the
  // database image and its place in the flash image.
  const int64_t capacity = image.size();
  // The copy may not exceed either the database image or its place in the file. Example: capacity
  // 0x8000 and a place of 0x6000 give room 0x6000, which must hold the nodes up to the free
  // pointer plus the encoded headers.
  const int64_t room = std::min(capacity, image_length);
  const int64_t headers = static_cast<int64_t>(image.EncodeHeaders().size());
  const int64_t needed = image.free_pointer() + headers;
  // Back to the working form the editor keeps, and the message.
  auto refuse = [&](std::string_view message) {
    (void)image.Rearrange(RearrangeMode::kWorkingRenumber, db_.layouts(), prompter_);
    RestoreOrderNumbers(orders);
    prompter_.ShowMessage(message);
    return false;
  };
  if (needed > room) {
    return refuse("The user database needs " + std::to_string(needed) + " bytes, more than the " +
                  std::to_string(room) + " bytes of its place in the image. Nothing was written.");
  }
  if (!image.HeadersReadBack(image.free_pointer())) return refuse(kHeadersNotReadBackMessage);
  if (image.WriteHeaders(image.free_pointer()) != headers) return refuse(kFlashFormFailedMessage);
  // The headers are written at the free pointer, which then moves past them so the copied bytes
  // include them.
  image.set_free_pointer(image.free_pointer() + static_cast<int>(headers));

  // When the database image is smaller than its place, a message is shown, and the part of the
  // place the image does not fill is erased below.
  if (capacity < image_length) prompter_.ShowMessage(kOutOfRangeMessage);
  const auto target =
      std::span<uint8_t>(image_copy_)
          .subspan(static_cast<std::size_t>(image_offset), static_cast<std::size_t>(image_length));
  const auto copied = static_cast<std::size_t>(room);
  std::copy_n(image.bytes().begin(), copied, target.begin());
  // Whatever the database image does not cover reads as erased flash, so no
  // older header generation is left behind it.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied), target.end(), kErasedByte);
  UpdateUserChunkCrc();

  (void)image.Rearrange(RearrangeMode::kWorkingRenumber, db_.layouts(), prompter_);
  return true;
}

// --- Default database ------------------------------------------------------------

bool Document::GenerateDefaultDatabase() {
  // Only the DVB-S V4 project kind compresses the default database.
  const bool compressed = context_.project_kind == kProjectDvbsV4;
  // A default database file takes precedence over an image. Its buffer has a fixed size, the
  // compressed or plain file size, and the area is the whole buffer.
  if (!default_db_path_.empty()) {
    ReleaseImageCopy();
    standalone_buffer_.assign(compressed ? kCompressedDefaultDbSize : kDefaultDbFileSize, 0);
    area_ = OutputArea{.standalone = true,
                       .usable = true,
                       .chunk_header = false,
                       .start = 0,
                       .end = standalone_buffer_.size()};
  } else if (!image_path_.empty()) {
    if (!LoadImageCopy()) return false;
    if (!area_.usable) {
      // No region to hold it: the default chunk is the last chunk, or the
      // region lies outside the file or over the user database.
      prompter_.ShowMessage(kGenerateFailedMessage);
      return false;
    }
  } else {
    return false;
  }
  std::span<uint8_t> area = AreaBytes();
  // The area is zeroed first, so bytes past the stream, or past the packed data, read as zero.
  std::fill(area.begin(), area.end(), uint8_t{0});

  // Where the stream goes, for the message that refuses one that does not fit.
  const std::string where =
      (area_.standalone ? std::string("the default database file (")
                        : std::string("the image's default database region (")) +
      std::to_string(area.size()) + " bytes" + (compressed ? " once compressed)" : ")");

  // A stream the area cannot hold whole is never written: a shorter one
  // would silently drop the services that did not fit.
  DefaultStreamGenerator generator(db_, tree_, ordered_format_);
  // The stream is built whole in a work buffer of kDefaultDbWorkSize bytes, refused if incomplete,
  // and only then compressed into the area.
  if (compressed) {
    std::vector<uint8_t> work(kDefaultDbWorkSize, 0);
    const int length = generator.GenerateDefaultStream(work);
    if (length < 0) {
      prompter_.ShowMessage(kGenerateFailedMessage);
      return false;
    }
    if (!generator.complete()) {
      prompter_.ShowMessage(DoesNotFitText(
          generator.counters(), generator.CountTree(),
          "the default database (" + std::to_string(kDefaultDbWorkSize) +
              " bytes before compression)"));
      return false;
    }
    std::size_t packed = 0;
    const int rc = CompressLevel1(
        std::span<const uint8_t>(work).first(static_cast<std::size_t>(length)), area, packed);
    if (rc != 0) {
      prompter_.ShowMessage(CompressErrorText(rc));
      // A buffer error means the packed stream exceeds the area, and CompressedFit finds how many
      // services would have fitted, for the message.
      if (rc == kZlibBufferError) {
        prompter_.ShowMessage(
            DoesNotFitText(CompressedFit(area.size()), generator.CountTree(), where));
      }
      return false;
    }
    // Shrinking the area to the packed length makes output_area cover only the packed bytes.
    area_.end = area_.start + packed;
  } else {
    if (generator.GenerateDefaultStream(area) < 0) {
      prompter_.ShowMessage(kGenerateFailedMessage);
      return false;
    }
    if (!generator.complete()) {
      prompter_.ShowMessage(DoesNotFitText(generator.counters(), generator.CountTree(), where));
      return false;
    }
  }

  // Only an image's default chunk has a header; its length and CRC are rewritten to cover the new
  // region contents.
  if (area_.chunk_header) {
    // The chunk's length covers header bytes 16..127 and the whole region.
    const auto chunk = static_cast<std::size_t>(layout_.default_db_offset);
    const auto covered_length = static_cast<std::size_t>(layout_.default_db_size - kChunkCrcStart);
    uint8_t* header = image_copy_.data() + chunk;
    StoreBe32(header + kChunkLengthField, static_cast<uint32_t>(covered_length));
    const auto covered =
        std::span<const uint8_t>(image_copy_).subspan(chunk + kChunkCrcStart, covered_length);
    StoreBe32(header + kChunkCrcField, ChunkCrc(covered, context_.crc));
  }
  return true;
}

// Finds the written counters of the longest stream, cut after a number of services, whose
// compressed form fits `capacity`. The probe is quiet, and it reuses one work buffer and one
// output buffer for every trial. If even zero services do not fit, the counters are empty.
DefaultStreamGenerator::Counters Document::CompressedFit(std::size_t capacity) {
  DefaultStreamGenerator probe(db_, tree_, ordered_format_);
  probe.set_quiet(true);
  const int total = probe.CountTree().services;
  std::vector<uint8_t> work(kDefaultDbWorkSize, 0);
  std::vector<uint8_t> packed(capacity);
  // The counters of a stream cut after `limit` services, when it compresses
  // into the capacity.
  auto fits = [&](int limit) -> std::optional<DefaultStreamGenerator::Counters> {
    probe.set_service_limit(limit);
    const int length = probe.GenerateDefaultStream(work);
    std::size_t size = 0;
    if (length < 0 ||
        CompressLevel1(std::span<const uint8_t>(work).first(static_cast<std::size_t>(length)),
                       packed, size) != 0) {
      return std::nullopt;
    }
    return probe.counters();
  };
  // More services never compress smaller, so the largest count that fits is
  // found by halving between one that fits and one that does not (all of them).
  auto best = fits(0);
  if (!best) return {};
  int lo = 0;
  // lo always fits and hi is taken not to fit, since the full stream already failed. Example:
  // total 2500 first tries 1250; if that fits, it tries 1875, and so on, about 12 compressions in
  // all, until hi - lo is 1.
  int hi = total;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (auto counters = fits(mid)) {
      lo = mid;
      best = counters;
    } else {
      hi = mid;
    }
  }
  return *best;
}

bool Document::LoadDefaultStream(std::span<const uint8_t> data) {
  // The trace is written and the tree refreshed even when the load fails, and ordered_format_
  // takes whatever format the load leaves in `ordered`. The failing open path then resets the
  // partial load.
  LoadTrace trace(trace_folder_);
  StreamLoadTarget target{db_, navigator_, service_transponders_, trace};
  bool ordered = ordered_format_;
  const bool loaded = velmora::LoadDefaultStream(data, target, ordered);
  ordered_format_ = ordered;
  (void)trace.Write();
  navigator_.TreeChanged();
  if (!loaded) return false;
  db_.set_modified(false);
  navigator_.SelectAllServices();
  return true;
}

std::optional<std::span<const uint8_t>> Document::PlainDefaultStream(
    std::span<const uint8_t> stored, std::vector<uint8_t>& work) {
  // Other project kinds store the stream uncompressed and return it as is. For DVB-S V4 the
  // returned span points into `work`, which must outlive it.
  if (context_.project_kind != kProjectDvbsV4) return stored;
  work.assign(kDefaultDbWorkSize, 0);
  std::size_t length = 0;
  const int rc = Uncompress(stored, work, length);
  if (rc != 0) {
    prompter_.ShowMessage(UncompressErrorText(rc));
    return std::nullopt;
  }
  return std::span<const uint8_t>(work).first(length);
}

bool Document::OpenDefaultDatabaseFile(const std::string& path) {
  // The paths are set before the read so that FailOpen clears them on any failure. OpenFile has
  // already closed the previous document.
  image_path_.clear();
  default_db_path_ = path;
  // Read before anything else, so that a folder, a fifo or a huge file is
  // refused with its reason and never waited for; a missing file is the
  // check that failed.
  const FileContents file = ReadLimitedFile(path, kDefaultDbFileLimit);
  if (!file.ok()) {
    prompter_.ShowMessage(file.problem == ReadProblem::kMissing ? std::string(kCheckFailedMessage)
                                                                : file.message);
    return FailOpen();
  }
  ResetDatabase();
  // A fixed-capacity empty image receives the loaded nodes, under the two roots the load expects.
  if (!db_.image().create_empty_header(kDefaultDbImageSize)) return FailOpen();
  tree_.AddRoot(NAV_ALL_SERVICES, std::string(kAllServicesLabel));
  tree_.AddRoot(NAV_SATELLITES, std::string(kSatellitesLabel));

  std::vector<uint8_t> work;
  const auto stream = PlainDefaultStream(file.bytes, work);
  if (!stream) return FailOpen();
  if (!LoadDefaultStream(*stream)) {
    prompter_.ShowMessage(kLoadDefaultDbFailedMessage);
    return FailOpen();
  }
  SetFileTitle(path);
  Notify(DocumentEvent::kOpened);
  if (save_after_default_open_) {
    // Rewrites the file in the format its content had (version 3 when ordered).
    SetModified(true);
    // The save's result is ignored; the file stays open either way.
    SaveDocument();
  }
  return true;
}

// Returns 0 when unmodified (if only_when_modified is set) or generation is refused, -1 when the
// write fails, and 1 when saved.
int Document::SaveDefaultDatabaseFile(bool only_when_modified) {
  if (only_when_modified && !modified()) return 0;
  if (!GenerateDefaultDatabase()) {
    ReleaseImageCopy();
    return 0;
  }
  const bool written = WriteDatabaseFile(default_db_path_, output_area());
  ReleaseImageCopy();
  if (!written) return -1;
  SetModified(false);
  Notify(DocumentEvent::kSaved);
  return 1;
}

int Document::SaveDefaultDatabaseFileAs() {
  const auto path = prompter_.ChooseSaveFile(kDefaultDbSaveAsFilter);
  if (!path) return 0;
  // A .csv choice only exports a listing; the database path and format are unchanged.
  if (EqualsIgnoreCase(ExtensionOf(*path), kExtensionCsv)) return ExportCsvListing(*path);
  default_db_path_ = *path;
  // Any extension other than .df2, including none, gives the unordered format. The title changes
  // before the save, even if the save then fails.
  ordered_format_ = EqualsIgnoreCase(ExtensionOf(*path), kExtensionDf2);
  SetFileTitle(*path);
  return SaveDefaultDatabaseFile(/*only_when_modified=*/false);
}

// --- Listing -----------------------------------------------------------------------

int Document::ExportTextListing(const std::string& path) {
  // With no current item, or an item without a service list, the listing is built from a null list
  // with a count of 0, filtered by the list view's type filter.
  const NavItem* item = list_view_.current_item();
  const ServiceList* list =
      item != nullptr && item->services.services ? &*item->services.services : nullptr;
  const int count = item != nullptr ? item->services.service_count : 0;
  const std::string text = BuildTextListing(db_, list, count, list_view_.type_filter());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return WriteFile(path, std::span<const uint8_t>(bytes, text.size())) ? 1 : -1;
}

int Document::ExportCsvListing(const std::string& path) {
  // The CSV is built from the database, the list view and the tree together.
  const std::string text = BuildCsvListing(db_, list_view_, tree_);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return WriteFile(path, std::span<const uint8_t>(bytes, text.size())) ? 1 : -1;
}

}  // namespace velmora
