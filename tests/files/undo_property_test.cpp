// Undo over random edit sequences: after any sequence of edits and as many
// undos, a save writes exactly the files a save before those edits writes;
// after undoing and redoing, exactly what a save right after the edits
// writes. Each sequence is drawn from a seeded generator; a failure names
// its seed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text_codec.h"
#include "model/edit_commands.h"
#include "model/form_commands.h"
#include "tests/files/document_fixture.h"
#include "tools/demo/demo_content.h"

namespace velmora::files_test {
namespace {

constexpr uint32_t kSeeds = 40;
constexpr int kMaxEdits = 14;

std::u16string Utf16(const char* text) {
  return Utf8ToUtf16(text, 64).value_or(u"?");
}

// The bundled demo's channels, with a few services twice so that there are
// duplicates to find.
testing::ChannelPlan DemoLikeChannels() {
  testing::ChannelPlan plan;
  int sat_id = 0;
  int tp_id = 0;
  for (const demo::DemoSatellite& sat : demo::DemoSatellites()) {
    plan.satellites.push_back({Utf16(sat.name), sat_id});
    for (const demo::DemoTransponder& tp : sat.transponders) {
      plan.transponders.push_back({sat_id, tp_id, tp.frequency, tp.vertical, tp.symbol_rate});
      for (const demo::DemoService& s : tp.services) {
        plan.services.push_back({.name = Utf16(s.name),
                                 .sat_id = sat_id,
                                 .tp_id = tp_id,
                                 .type = s.type,
                                 .favorite = s.favorite,
                                 .scramble = s.scramble,
                                 .service_id = s.service_id,
                                 .audio_count = s.audio_count});
      }
      ++tp_id;
    }
    ++sat_id;
  }
  plan.services.push_back(plan.services[0]);  // same id and name
  plan.services.push_back(plan.services[3]);
  plan.services.back().service_id = 999;  // same name only
  return plan;
}

// One document on its own copy of the image, with its own prompter, writing
// its saves into memory.
struct Session {
  explicit Session(const std::string& path) {
    context.project_kind = kProjectDvbsV2;
    doc = std::make_unique<Document>(context, layouts, prompter);
    doc->set_trace_folder(dir.Dir());
    doc->set_file_writer(
        [this](const std::string& target, std::span<const uint8_t> bytes, std::string&) {
          written[target].assign(bytes.begin(), bytes.end());
          return true;
        });
    prompter.database_choices.push_back(Prompter::DatabaseChoice{false, true});
    opened = doc->OpenFile(path);
  }

  // Save As .df2, then Save As .bin with both databases: the two files.
  std::vector<std::vector<uint8_t>> Save() {
    prompter.save_files = {dir.File("out.df2"), dir.File("out.bin")};
    prompter.database_choices = {Prompter::DatabaseChoice{true, true}};
    EXPECT_EQ(doc->SaveDocumentAs(), 1);
    EXPECT_EQ(doc->SaveDocumentAs(), 1);
    return {written[dir.File("out.df2")], written[dir.File("out.bin")]};
  }

  std::vector<uint8_t> ImageBytes() const {
    const auto bytes = doc->database().image().bytes();
    return {bytes.begin(), bytes.end()};
  }

  AppContext context;
  NodeTemplate layouts = testing::DemoTemplate();
  testing::ScriptedPrompter prompter;
  testing::TempDir dir;
  std::map<std::string, std::vector<uint8_t>> written;
  std::unique_ptr<Document> doc;
  bool opened = false;
};

// Draws and runs edits. The same seed on the same document state draws the
// same edits.
class EditDriver {
 public:
  EditDriver(Session& s, uint32_t seed) : s_(s), rng_(seed) {}

  // Runs one edit: first the looking around and picking that comes before
  // it (selecting items and rows, filling a dialog), then, when `command`,
  // the edit command itself. The draws do not depend on `command`.
  void Step(bool command = true) {
    Document& doc = *s_.doc;
    if (Pick(3) == 0) Navigate();
    if (Pick(8) == 0) doc.list_view().SetTypeFilter(Pick(3));
    EditCommands& edits = doc.edits();
    ServiceListView& view = doc.list_view();
    Navigator& nav = doc.navigator();
    s_.prompter.indexes.clear();
    std::function<void()> run;
    switch (Pick(14)) {
      case 0:
        SelectRows();
        run = [&] { edits.MoveSelectedUp(); };
        break;
      case 1:
        SelectRows();
        run = [&] { edits.MoveSelectedDown(); };
        break;
      case 2: {
        SelectRows();
        const auto rows = view.SelectedRows();
        const int target = Pick(view.row_count() + 1);
        run = [&edits, rows, target] { edits.MoveRowsTo(rows, target); };
        break;
      }
      case 3:
        SelectRows();
        s_.prompter.indexes.push_back(1 + Pick(std::max(1, view.row_count())));
        run = [&] { edits.MoveSelectedToIndex(); };
        break;
      case 4:
        SelectRows();
        if (!view.SelectedRows().empty()) run = [&] { edits.DeleteSelected(); };
        break;
      case 5:
        if (view.row_count() > 0) view.SelectRow(Pick(view.row_count()));
        s_.prompter.indexes.push_back(1 + Pick(std::max(1, view.row_count())));
        run = [&] { edits.SwitchSelectedWithIndex(); };
        break;
      case 6: {
        const int column = Pick(static_cast<int>(view.columns().size()));
        const SortOrder order = Pick(2) == 0 ? SortOrder::kAscending : SortOrder::kDescending;
        run = [&edits, column, order] { edits.SortList(column, order); };
        break;
      }
      case 7:
        run = PrepareServiceDialog();
        break;
      case 8:
        PickTreeItem();
        run = [&] { edits.RemoveItem(); };
        break;
      case 9:
        PickTreeItem();
        if (Pick(2) == 0) {
          run = [&] { edits.ItemUp(); };
        } else {
          run = [&] { edits.ItemDown(); };
        }
        break;
      case 10:
        PickTreeItem();
        s_.prompter.indexes.push_back(1 + Pick(4));
        run = [&] { edits.MoveItem(); };
        break;
      case 11:
        run = PrepareTreeDialog();
        break;
      case 12: {
        const auto extra = ExtraCopies(edits.FindDuplicates());
        run = [&edits, extra] { edits.DeleteDuplicates(extra); };
        break;
      }
      case 13:
        if (NavItem* all = doc.tree().FindRoot(NAV_ALL_SERVICES)) nav.Select(all);
        SelectRows();
        if (!view.SelectedRows().empty()) run = [&] { edits.DeleteSelected(); };
        break;
    }
    const std::size_t position = edits.history().position();
    if (command && run) run();
    recorded_ = edits.history().position() != position;
    s_.prompter.indexes.clear();
  }
  // Whether the last Step's command recorded a step.
  bool recorded() const { return recorded_; }

 private:
  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::vector<NavItem*> Items(bool movable_only) {
    std::vector<NavItem*> items;
    s_.doc->tree().ForEach([&](NavItem& item) {
      if (!movable_only || item.kind == NAV_SATELLITE || item.kind == NAV_TP) {
        items.push_back(&item);
      }
    });
    return items;
  }
  void Navigate() {
    const auto items = Items(false);
    if (!items.empty())
      s_.doc->navigator().Select(
          items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))]);
  }
  void PickTreeItem() {
    const auto items = Items(true);
    if (!items.empty())
      s_.doc->navigator().Select(
          items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))]);
  }
  void SelectRows() {
    ServiceListView& view = s_.doc->list_view();
    std::vector<int> rows;
    const int n = view.row_count();
    const int count = n == 0 ? 0 : 1 + Pick(std::min(4, n));
    for (int i = 0; i < count; ++i) rows.push_back(Pick(n));
    view.SelectRows(rows);
  }
  static bool Fill(Form& form, const std::vector<std::pair<std::string, std::string>>& sets) {
    for (const auto& [label, value] : sets) {
      if (form.Set(label, value) != SetResult::kOk) return false;
    }
    return form.Check().passed();
  }
  std::function<void()> PrepareServiceDialog() {
    ServiceListView& view = s_.doc->list_view();
    const int mode = Pick(3);
    std::shared_ptr<ServiceEdit> edit;
    if (mode == 0) {
      if (view.row_count() == 0) return {};
      view.SelectRow(Pick(view.row_count()));
      edit = ServiceEdit::Open(view, ServiceFormMode::kEdit);
      if (!edit || !Fill(edit->form(), {{"Service name", "Edited " + std::to_string(Pick(100))}})) {
        return {};
      }
    } else {
      // Add or insert on a transponder.
      std::vector<NavItem*> tps;
      for (NavItem* item : Items(true)) {
        if (item->kind == NAV_TP) tps.push_back(item);
      }
      if (tps.empty()) return {};
      s_.doc->navigator().Select(tps[static_cast<std::size_t>(Pick(static_cast<int>(tps.size())))]);
      if (mode == 2 && view.row_count() > 0) view.SelectRow(Pick(view.row_count()));
      edit = ServiceEdit::Open(view, mode == 2 ? ServiceFormMode::kInsert : ServiceFormMode::kAdd);
      if (!edit || !Fill(edit->form(), {{"Service name", "New " + std::to_string(Pick(100))},
                                        {"Video PID", std::to_string(100 + Pick(500))}})) {
        return {};
      }
    }
    return [this, edit] { s_.doc->edits().AcceptServiceEdit(*edit); };
  }
  std::function<void()> PrepareTreeDialog() {
    Navigator& nav = s_.doc->navigator();
    const int what = Pick(3);
    std::shared_ptr<NavigatorEdit> edit;
    if (what == 0) {
      nav.Select(s_.doc->tree().FindRoot(NAV_SATELLITES));
      edit = NavigatorEdit::Add(nav);
      if (!edit || !Fill(edit->form(), {{"Satellite name", "Sat " + std::to_string(Pick(1000))}})) {
        return {};
      }
    } else {
      PickTreeItem();
      NavItem* item = nav.selected();
      if (item == nullptr) return {};
      if (what == 1 && item->kind == NAV_SATELLITE) {
        edit = NavigatorEdit::Add(nav);
        if (!edit || !Fill(edit->form(), {{"Frequency (MHz)", std::to_string(10700 + Pick(2000))},
                                          {"Polarisation", Pick(2) ? "Vertical" : "Horizontal"},
                                          {"Symbol rate (kS/s)", "27500"}})) {
          return {};
        }
      } else {
        edit = NavigatorEdit::Edit(nav);
        if (!edit) return {};
        const bool ok =
            item->kind == NAV_SATELLITE
                ? Fill(edit->form(), {{"Satellite name", "Renamed " + std::to_string(Pick(1000))}})
                : Fill(edit->form(), {{"Symbol rate (kS/s)", std::to_string(20000 + Pick(9000))}});
        if (!ok) return {};
      }
    }
    return [this, edit] { s_.doc->edits().AcceptNavigatorEdit(*edit); };
  }

  Session& s_;
  std::mt19937 rng_;
  bool recorded_ = false;
};

class UndoPropertyTest : public DocumentTest {
 protected:
  std::string DemoImage() {
    ImageParts p;
    p.default_bytes = DefaultBytes(true);
    p.user_region = testing::BuildChannelRegion(layouts_, DemoLikeChannels(), 0x10000);
    return Write("demo.bin", BuildImage(p));
  }
};

// VELMORA_UNDO_SEED=N runs the one sequence a failure named;
// VELMORA_UNDO_SEEDS=N runs the first N sequences instead of kSeeds.
std::vector<uint32_t> Seeds() {
  if (const char* only = std::getenv("VELMORA_UNDO_SEED")) {
    return {static_cast<uint32_t>(std::strtoul(only, nullptr, 10))};
  }
  uint32_t count = kSeeds;
  if (const char* many = std::getenv("VELMORA_UNDO_SEEDS")) {
    count = static_cast<uint32_t>(std::strtoul(many, nullptr, 10));
  }
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed <= count; ++seed) seeds.push_back(seed);
  return seeds;
}

// The first offset at which two byte strings differ, for the failure text.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
         ", first difference at " + std::to_string(i);
}

TEST_F(UndoPropertyTest, UndoingEditsSavesWhatASaveBeforeThemSaved) {
  const std::string image = DemoImage();
  for (uint32_t seed : Seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 shape(seed * 7919u);
    const int edits = 1 + static_cast<int>(shape() % kMaxEdits);
    const int kept = static_cast<int>(shape() % static_cast<uint32_t>(edits + 1));

    // B: all edits, noting where each command began and whether it became a
    // step.
    Session b(image);
    ASSERT_TRUE(b.opened);
    const auto opened_bytes = b.ImageBytes();
    EditDriver drive_b(b, seed);
    std::vector<bool> recorded;
    for (int i = 0; i < edits; ++i) {
      drive_b.Step();
      recorded.push_back(drive_b.recorded());
    }
    // Undo goes back to right before the first command from `kept` on that
    // became a step: A does everything up to there and saves.
    int next_step = kept;
    while (next_step < edits && !recorded[static_cast<std::size_t>(next_step)]) ++next_step;
    std::size_t position = 0;
    for (int i = 0; i < next_step; ++i) position += recorded[static_cast<std::size_t>(i)] ? 1 : 0;
    int undone = 0;
    while (b.doc->edits().history().position() > position) {
      ASSERT_TRUE(b.doc->edits().Undo());
      ++undone;
    }
    if (position == 0 && undone > 0) {
      EXPECT_FALSE(b.doc->modified());
      EXPECT_FALSE(b.doc->edits().CanUndo());
    }
    const auto saved_after_undo = b.Save();

    Session a(image);
    ASSERT_TRUE(a.opened);
    EditDriver drive_a(a, seed);
    for (int i = 0; i < next_step; ++i) drive_a.Step();
    if (next_step < edits) drive_a.Step(/*command=*/false);
    const auto saved_before = a.Save();
    // Back before the first step, the image is byte for byte the one opened.
    if (position == 0 && next_step == 0) {
      EXPECT_TRUE(b.ImageBytes() == opened_bytes) << FirstDifference(b.ImageBytes(), opened_bytes);
    }
    ASSERT_EQ(saved_before.size(), saved_after_undo.size());
    EXPECT_TRUE(saved_before[0] == saved_after_undo[0])
        << ".df2 differs: " << FirstDifference(saved_before[0], saved_after_undo[0]);
    EXPECT_TRUE(saved_before[1] == saved_after_undo[1])
        << ".bin differs: " << FirstDifference(saved_before[1], saved_after_undo[1]);

    // C: all edits, all undone and redone; D: all edits. They save the same.
    Session c(image);
    EditDriver drive_c(c, seed);
    for (int i = 0; i < edits; ++i) drive_c.Step();
    const std::size_t steps = c.doc->edits().history().position();
    while (c.doc->edits().Undo()) {
    }
    for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(c.doc->edits().Redo());
    // (An edit that changes nothing may still mark the document modified, as
    // Up on the first satellite does, so only a redone step is checked.)
    if (steps > 0) {
      EXPECT_TRUE(c.doc->modified());
    }
    const auto saved_after_redo = c.Save();

    Session d(image);
    EditDriver drive_d(d, seed);
    for (int i = 0; i < edits; ++i) drive_d.Step();
    const auto saved_after_edits = d.Save();
    EXPECT_TRUE(saved_after_redo[0] == saved_after_edits[0])
        << ".df2 differs after redo: "
        << FirstDifference(saved_after_redo[0], saved_after_edits[0]);
    EXPECT_TRUE(saved_after_redo[1] == saved_after_edits[1])
        << ".bin differs after redo: "
        << FirstDifference(saved_after_redo[1], saved_after_edits[1]);
  }
}

}  // namespace
}  // namespace velmora::files_test
