#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/edit_commands.h"
#include "tests/support/channel_db_builder.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/template_builder.h"

namespace velmora::testing {

// The model of an open database as the document wires it (navigator, list
// view observing it, edit commands), opened from a channel plan with a fresh
// history.
class EditFixture : public ::testing::Test {
 protected:
  void SetUp() override { nav_.AddObserver(&view_); }
  void TearDown() override { nav_.RemoveObserver(&view_); }

  void Open(const ChannelPlan& plan) {
    ASSERT_TRUE(OpenChannels(db_, plan));
    nav_.Fill();
    view_.SetUpColumns();
    db_.set_modified(false);
    edits_.ResetHistory();
  }
  NavItem* All() const { return tree_.FindRoot(NAV_ALL_SERVICES); }
  NavItem* Sat(int index) const { return tree_.FindRoot(NAV_SATELLITES)->Child(index); }
  NavItem* Tp(int sat, int index) const { return Sat(sat)->Child(index); }

  // The first list column of every row.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int row = 0; row < view_.row_count(); ++row) out.push_back(view_.CellText(row, 1));
    return out;
  }
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> out;
    for (int row : view_.SelectedRows()) out.push_back(view_.CellText(row, 1));
    return out;
  }
  void Select(std::vector<int> rows) { view_.SelectRows(rows); }
  int Order(int slot) const { return db_.ReadOrderNumber(NODE_PROG, slot).value_or(-99); }
  // The order numbers of the shown rows, in row order.
  std::vector<int> RowOrders() const {
    std::vector<int> out;
    for (int row = 0; row < view_.row_count(); ++row) {
      const auto data = view_.RowData(row);
      out.push_back(data ? Order(data->owner->services->at(data->position)) : -99);
    }
    return out;
  }
  std::vector<std::string> SatelliteLabels() const {
    std::vector<std::string> out;
    for (const auto& s : tree_.FindRoot(NAV_SATELLITES)->children) out.push_back(s->label);
    return out;
  }
  std::vector<uint8_t> ImageBytes() const {
    const auto bytes = db_.image().bytes();
    return {bytes.begin(), bytes.end()};
  }

  NodeTemplate layouts_ = DemoTemplate();
  ScriptedPrompter prompter_;
  Database db_{layouts_, prompter_};
  NavTree tree_;
  Navigator nav_{tree_, db_};
  ServiceListView view_{db_};
  EditCommands edits_{db_, nav_, view_};
};

// Services named `names` on satellite 7 ("Astra"), transponder 1 (and a second,
// empty transponder 2), TV unless the name starts with "Radio".
inline ChannelPlan OneTransponder(const std::vector<std::u16string>& names) {
  ChannelPlan plan;
  plan.satellites = {{u"Astra", 7}, {u"Hotbird", 3}};
  plan.transponders = {{7, 1, 11778, 0, 27500}, {7, 2, 12000, 1, 22000}, {3, 5, 10971, 1, 29700}};
  int id = 100;
  for (const auto& name : names) {
    const bool radio = name.rfind(u"Radio", 0) == 0;
    plan.services.push_back(
        {.name = name, .sat_id = 7, .tp_id = 1, .type = radio ? 0 : 1, .service_id = id++});
  }
  return plan;
}

}  // namespace velmora::testing
