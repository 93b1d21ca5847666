#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/database.h"
#include "model/form.h"
#include "model/nav_tree.h"
#include "model/navigator.h"
#include "model/service_list_view.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora::form_test {

using testing::ChannelPlan;

// Astra (7) with 11778 V and 12000 H; Hotbird (3) with 10971 V. Services by
// slot (satellite/transponder): 0 One 7/1, 1 Two 7/1, 2 Three 7/1, 3 Four 3/5
// (radio), 4 Five 7/2.
inline ChannelPlan Channels() {
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Hotbird", 3}};
  plan.transponders = {{7, 1, 11778, 1, 27500}, {7, 2, 12000, 0, 22000}, {3, 5, 10971, 1, 29700}};
  plan.services = {{u"One", 7, 1},
                   {u"Two", 7, 1},
                   {u"Three", 7, 1},
                   {.name = u"Four", .sat_id = 3, .tp_id = 5, .type = 0},
                   {u"Five", 7, 2}};
  return plan;
}

// A database of its own with its navigator tree, for tests that need other
// layouts or another region than the fixture's.
struct Sandbox {
  Sandbox(NodeTemplate templ, Prompter& prompter)
      : layouts(std::move(templ)), db(layouts, prompter) {}
  [[nodiscard]] bool Open(const ChannelPlan& plan, int region_size = 65536) {
    if (!testing::OpenChannels(db, plan, region_size)) return false;
    nav.Fill();
    return true;
  }
  NavItem& Tp(int sat, int tp) const {
    return *tree.FindRoot(NAV_SATELLITES)->Child(sat)->Child(tp);
  }

  NodeTemplate layouts;
  Database db;
  NavTree tree;
  Navigator nav{tree, db};
};

// One open database with its navigator tree and service list, all on the
// demo layouts unless a test gives others.
class FormTest : public ::testing::Test {
 protected:
  void Open(const ChannelPlan& plan = Channels(), int region_size = 65536) {
    ASSERT_TRUE(testing::OpenChannels(db_, plan, region_size));
    nav_.Fill();
    view_.SetUpColumns();
    nav_.AddObserver(&view_);
  }

  NavItem* Satellites() const { return tree_.FindRoot(NAV_SATELLITES); }
  NavItem* AllServices() const { return tree_.FindRoot(NAV_ALL_SERVICES); }
  NavItem* Sat(int index) const { return Satellites()->Child(index); }
  NavItem* Tp(int sat, int tp) const { return Sat(sat)->Child(tp); }

  int Column(int kind, std::string_view name) const {
    return db_.FindField(kind, name, FieldTable::kColumns);
  }
  std::string Field(int kind, int slot, std::string_view name) {
    return db_.GetFieldText(kind, slot, Column(kind, name)).value_or("<unreadable>");
  }
  void SetField(int kind, int slot, std::string_view name, std::string_view text) {
    ASSERT_TRUE(db_.SetFieldText(kind, slot, Column(kind, name), text, 0, FieldTable::kColumns));
  }
  std::vector<uint8_t> Node(int kind, int slot) const {
    const int32_t at = db_.image().NodeAddress(kind, slot);
    EXPECT_GE(at, 0);
    if (at < 0) return {};
    const auto bytes = db_.image().bytes().subspan(
        static_cast<std::size_t>(at), static_cast<std::size_t>(layouts_.NodeSize(kind)));
    return {bytes.begin(), bytes.end()};
  }
  int Order(int slot) const { return db_.ReadOrderNumber(NODE_PROG, slot).value_or(-999); }

  // Sets boxes by label in order, failing the test on a refused edit.
  static void SetAll(Form& form, const std::vector<std::pair<std::string, std::string>>& sets) {
    for (const auto& [label, value] : sets) {
      EXPECT_EQ(form.Set(label, value), SetResult::kOk) << label << " = " << value;
    }
  }
  static std::string Shown(const Form& form, int box) {
    const FormBox& b = form.box(box);
    if (!b.is_choice()) return b.text;
    const ComboEntry* row = b.selected_row();
    return row ? std::string(row->label) : "<none>";
  }

  NodeTemplate layouts_ = testing::DemoTemplate();
  testing::ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
  NavTree tree_;
  Navigator nav_{tree_, db_};
  ServiceListView view_{db_};
};

// Little-endian bytes of a 16-bit value.
inline std::vector<uint8_t> Le16(int value) {
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

}  // namespace velmora::form_test
