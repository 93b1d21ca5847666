#pragma once

#include "common/prompter.h"

namespace velmora {

// The two boxes of the database choice dialog.
enum class DatabaseBox { kDefault, kUser };

// The boxes after the user clicked `box`: the clicked box flips; with
// `exclusive`, a box that becomes ticked clears the other one, so at most one
// is ticked and both may be clear.
inline Prompter::DatabaseChoice ClickDatabaseBox(Prompter::DatabaseChoice boxes, DatabaseBox box,
                                                 bool exclusive) {
  bool& clicked = box == DatabaseBox::kDefault ? boxes.default_db : boxes.user_db;
  bool& other = box == DatabaseBox::kDefault ? boxes.user_db : boxes.default_db;
  clicked = !clicked;
  if (exclusive && clicked) other = false;
  return boxes;
}

}  // namespace velmora
