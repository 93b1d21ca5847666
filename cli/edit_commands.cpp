/*
 * Registers seven subcommands. Each opens a file as the editor would and runs the satellite,
 * transponder or service form on a chosen tree item or list row. It then types the --set values
 * into the form, checks and accepts it, and saves with Save As. RegisterEditCommands builds each
 * subcommand from one kCommands row, with its own EditArgs that the parser fills and the callback
 * reads. RunEdit takes the steps in order: pick the item, show its list, open the form, apply the
 * settings, check, accept, save. Any failing step reports, sets the exit code and stops the run.
 */
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_app.h"
#include "cli/file_commands.h"
#include "model/form_commands.h"

namespace velmora::cli {
namespace {

// The seven commands that run the editor's edit dialogs on their forms.
enum class EditCommand {
  kAddSatellite,
  kEditSatellite,
  kAddTransponder,
  kEditTransponder,
  kAddService,
  kInsertService,
  kEditService,
};

// Zero in sat, tp or row means the option was not given, since every one of these options is
// checked as a positive number.
struct EditArgs {
  OpenArgs open;
  std::string output;
  std::vector<std::string> write = {"default"};
  std::string filter = "all";
  int sat = 0;  // 1-based satellite in tree order
  int tp = 0;   // 1-based transponder of that satellite
  int row = 0;  // 1-based row of the shown list
  std::vector<std::string> sets;
};

using BoxSetting = std::pair<std::string, std::string>;

// Marks a wrong use of the command with the usage exit code; problems with the file or the form
// use a plain run.Fail() instead.
void UsageError(CliRun& run, const std::string& message) {
  run.err << message << '\n';
  run.Fail(kExitUsage);
}

// "Box=value" settings split at their first '='.
std::optional<std::vector<BoxSetting>> ParseSettings(CliRun& run,
                                                     const std::vector<std::string>& sets) {
  std::vector<BoxSetting> settings;
  for (const std::string& set : sets) {
    // Only the first '=' splits, so "Name=A=B" sets box "Name" to "A=B", and "=x" gives an empty
    // label that Set will not find.
    const auto at = set.find('=');
    if (at == std::string::npos) {
      UsageError(run, "--set \"" + set + "\": use --set \"Box=value\"");
      return std::nullopt;
    }
    settings.emplace_back(set.substr(0, at), set.substr(at + 1));
  }
  return settings;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string LabelList(const Form& form) {
  std::string list;
  for (const FormBox& b : form.boxes()) list += (list.empty() ? "" : ", ") + Quoted(b.label);
  return list;
}

std::string RowList(const FormBox& box) {
  std::string list;
  for (const ComboEntry& row : box.rows) list += (list.empty() ? "" : ", ") + Quoted(row.label);
  // A box with no rows reads "none", so the error message never ends in an empty list.
  return list.empty() ? "none" : list;
}

// Applies the settings in order as a user's edits; an edit the dialog would
// not take is a usage error.
bool ApplySettings(CliRun& run, Form& form, const std::vector<BoxSetting>& settings) {
  // Settings stop at the first one refused. Earlier ones stay applied to the form, but RunEdit
  // then returns, so nothing is accepted or saved.
  for (const auto& [label, value] : settings) {
    const SetResult result = form.Set(label, value);
    if (result == SetResult::kOk) continue;
    // The index is used only in the cases below where the box exists; kNoSuchBox never reads it.
    const int index = form.FindBox(label);
    std::string message;
    switch (result) {
      case SetResult::kNoSuchBox:
        message = "no box " + Quoted(label) + "; the boxes are " + LabelList(form);
        break;
      case SetResult::kDisabled:
        // The message shows the value the box keeps: the selected row's label for a choice that
        // has one, otherwise its text.
        message = "box " + Quoted(label) + " is disabled and keeps " +
                  Quoted(form.box(index).is_choice() && form.box(index).selected_row()
                             ? form.box(index).selected_row()->label
                             : std::string_view(form.box(index).text));
        break;
      case SetResult::kTooLong:
        message = "box " + Quoted(label) + " takes at most " +
                  std::to_string(form.box(index).max_length) + " characters";
        break;
      // Every other result is reported as a value that matches none of the box's rows.
      default:
        message = "box " + Quoted(label) + " offers no row " + Quoted(value) + "; its rows are " +
                  RowList(form.box(index));
        break;
    }
    UsageError(run, message);
    return false;
  }
  return true;
}

// The satellite --sat names, or nullptr after a usage error.
NavItem* PickSatellite(CliRun& run, Document& doc, int sat) {
  NavItem* satellites = doc.tree().FindRoot(NAV_SATELLITES);
  // The 1-based --sat maps to a 0-based child, so --sat 1 is Child(0); a missing Satellites root
  // and a null child give the same error.
  NavItem* satellite = satellites ? satellites->Child(sat - 1) : nullptr;
  if (satellite == nullptr) UsageError(run, "no satellite " + std::to_string(sat));
  return satellite;
}

NavItem* PickTransponder(CliRun& run, Document& doc, int sat, int tp) {
  // PickSatellite has already reported when it returns null, so only the transponder case is
  // reported here.
  NavItem* satellite = PickSatellite(run, doc, sat);
  if (satellite == nullptr) return nullptr;
  NavItem* transponder = satellite->Child(tp - 1);
  if (transponder == nullptr) {
    UsageError(run,
               "satellite " + std::to_string(sat) + " has no transponder " + std::to_string(tp));
  }
  return transponder;
}

// The item whose list edit-service picks from: all services, a satellite or
// a transponder.
NavItem* PickListItem(CliRun& run, Document& doc, const EditArgs& args) {
  // In edit-service, --sat and --tp are optional. No --sat means the all-services list, and --tp
  // alone is refused.
  if (args.sat == 0) {
    if (args.tp != 0) {
      UsageError(run, "--tp needs --sat");
      return nullptr;
    }
    NavItem* all = doc.tree().FindRoot(NAV_ALL_SERVICES);
    if (all == nullptr) UsageError(run, "the file has no service list");
    return all;
  }
  return args.tp == 0 ? PickSatellite(run, doc, args.sat)
                      : PickTransponder(run, doc, args.sat, args.tp);
}

// Shows `item`'s list with the type filter the dialog opens with.
void ShowList(Document& doc, NavItem* item, const std::string& filter) {
  // Selecting the item is what fills the list view, so it must come before the filter and before
  // any row is counted or picked.
  doc.navigator().Select(item);
  ServiceListView& view = doc.list_view();
  if (FilterValue(filter) != view.type_filter()) view.SetTypeFilter(FilterValue(filter));
}

bool SelectRow(CliRun& run, ServiceListView& view, int row) {
  // --row counts rows as the filtered list shows them, from 1: in a 5-row list, --row 3 selects
  // view row 2, and 0 or 6 is refused.
  if (row < 1 || row > view.row_count()) {
    UsageError(run, "no row " + std::to_string(row) + " in the list (" +
                        std::to_string(view.row_count()) + " rows)");
    return false;
  }
  view.SelectRow(row - 1);
  return true;
}

void RunEdit(CliRun& run, EditCommand command, const EditArgs& args) {
  // Settings are parsed before the file is opened, so a malformed --set fails without reading
  // anything.
  const auto settings = ParseSettings(run, args.sets);
  if (!settings) return;
  auto doc = OpenLikeEditor(run, args.open);
  if (!doc) return;
  Navigator& navigator = doc->navigator();
  ServiceListView& view = doc->list_view();

  std::unique_ptr<NavigatorEdit> tree_edit;
  std::unique_ptr<ServiceEdit> list_edit;
  NavItem* item = nullptr;
  // This first switch picks the item the dialog works on; add-satellite works on the Satellites
  // root itself.
  switch (command) {
    case EditCommand::kAddSatellite:
      item = doc->tree().FindRoot(NAV_SATELLITES);
      if (item == nullptr) {
        run.err << "the file has no satellite tree to add to\n";
        run.Fail();
        return;
      }
      break;
    case EditCommand::kEditSatellite:
    case EditCommand::kAddTransponder:
      item = PickSatellite(run, *doc, args.sat);
      break;
    case EditCommand::kEditTransponder:
    case EditCommand::kAddService:
    case EditCommand::kInsertService:
      item = PickTransponder(run, *doc, args.sat, args.tp);
      break;
    case EditCommand::kEditService:
      item = PickListItem(run, *doc, args);
      break;
  }
  // A null item has already been reported by the pick helpers.
  if (item == nullptr) return;
  // The openers below take only the navigator or the view, so this selection is the only way the
  // chosen item reaches the dialog.
  ShowList(*doc, item, args.filter);

  switch (command) {
    case EditCommand::kAddSatellite:
    case EditCommand::kAddTransponder:
      // Add and Edit may return null when the dialog cannot open on the current selection; that
      // case is caught after this switch.
      tree_edit = NavigatorEdit::Add(navigator);
      break;
    case EditCommand::kEditSatellite:
    case EditCommand::kEditTransponder:
      tree_edit = NavigatorEdit::Edit(navigator);
      break;
    case EditCommand::kAddService:
      list_edit = ServiceEdit::Open(view, ServiceFormMode::kAdd);
      break;
    case EditCommand::kInsertService:
      // Insert and edit work on the selected row, so the row is selected before ServiceEdit::Open.
      if (!SelectRow(run, view, args.row)) return;
      list_edit = ServiceEdit::Open(view, ServiceFormMode::kInsert);
      break;
    case EditCommand::kEditService:
      if (!SelectRow(run, view, args.row)) return;
      list_edit = ServiceEdit::Open(view, ServiceFormMode::kEdit);
      break;
  }
  if (!tree_edit && !list_edit) {
    run.err << "the dialog cannot be opened here\n";
    run.Fail();
    return;
  }
  // Exactly one edit is set at this point, because the check above returned when both were null.
  Form& form = tree_edit ? tree_edit->form() : list_edit->form();
  if (!ApplySettings(run, form, *settings)) return;

  // The check's findings go through the prompter to the error stream; a form that fails is neither
  // accepted nor written.
  const FormCheck check = form.Check();
  ShowFormCheck(check, run.prompter);
  if (!check.passed()) {
    run.Fail();
    return;
  }
  EditCommands& edits = doc->edits();
  // Accepting a tree edit yields a pointer, null when refused; accepting a service edit yields a
  // bool.
  const bool written = tree_edit ? edits.AcceptNavigatorEdit(*tree_edit) != nullptr
                                 : edits.AcceptServiceEdit(*list_edit);
  if (!written) {
    run.Fail();
    return;
  }
  // SaveLikeEditor reports its own failures and sets the exit code.
  SaveLikeEditor(run, *doc, args.output, args.write);
}

// The boxes of a dialog for the command's help, taken from the form itself
// opened on an empty database.
std::string BoxHelp(const Form& form) {
  std::string text = "Boxes for --set \"Box=value\" (a choice list takes the label of a row):\n";
  for (const FormBox& b : form.boxes()) {
    std::string line = "  " + std::string(b.label) + ": ";
    switch (b.kind) {
      case BoxKind::kText:
        // A disabled text box cannot be typed into, so the help lists it as shown only.
        line += b.enabled ? "text" : "shown only";
        if (b.max_length > 0) line += ", at most " + std::to_string(b.max_length) + " characters";
        break;
      case BoxKind::kInteger:
        line += "whole number";
        break;
      case BoxKind::kUnsigned:
        line += "whole number without sign";
        break;
      case BoxKind::kDecimal:
        line += "number";
        break;
      case BoxKind::kChoice: {
        std::string rows;
        for (const ComboEntry& row : b.rows)
          rows += (rows.empty() ? "" : " | ") + std::string(row.label);
        // A choice box with no rows on a fresh form gets this explanation in place of a list of
        // rows.
        line += rows.empty() ? "rows offered once the LNB type is User or Universal" : rows;
        break;
      }
    }
    text += line + "\n";
  }
  return text;
}

enum class DialogKind { kSatellite, kTransponder, kService };

// Builds each form on a throwaway database with an empty NodeTemplate and fresh IdUsage, so help
// needs no file. The item carries only its kind; the service form opens on a transponder item at
// index 0 in add mode with the all filter.
std::string DialogHelp(CliRun& run, DialogKind kind) {
  const NodeTemplate no_layouts;
  Database db(no_layouts, run.prompter);
  IdUsage ids;
  NavItem item;
  switch (kind) {
    case DialogKind::kSatellite:
      item.kind = NAV_SATELLITE;
      return BoxHelp(SatelliteForm(db, ids, item, NavFormMode::kNew));
    case DialogKind::kTransponder:
      item.kind = NAV_TP;
      return BoxHelp(TransponderForm(db, ids, item, NavFormMode::kNew));
    case DialogKind::kService:
      item.kind = NAV_TP;
      return BoxHelp(ServiceForm(db, item, 0, ServiceFormMode::kAdd, kFilterAll));
  }
  // Reached by no listed kind; a kind outside the switch gets an empty footer.
  return {};
}

// One row per subcommand; RegisterEditCommands turns the flags into options.
struct CommandPlan {
  const char* name;
  EditCommand command;
  const char* description;
  bool sat;            // takes --sat
  bool tp;             // takes --tp
  bool row;            // takes --row
  // Only edit-service sets this false, making its --sat and --tp optional; --row is required
  // wherever it is taken.
  bool item_required;  // --sat (and --tp, --row where taken) must be given
  DialogKind dialog;
};

constexpr CommandPlan kCommands[] = {
    {"add-satellite", EditCommand::kAddSatellite,
     "Add a satellite through the satellite dialog's form, then Save As OUT", false, false, false,
     true, DialogKind::kSatellite},
    {"edit-satellite", EditCommand::kEditSatellite,
     "Edit satellite --sat N through the satellite dialog's form, then Save As OUT", true, false,
     false, true, DialogKind::kSatellite},
    {"add-transponder", EditCommand::kAddTransponder,
     "Add a transponder to satellite --sat N through the transponder dialog's form, then Save "
     "As OUT",
     true, false, false, true, DialogKind::kTransponder},
    {"edit-transponder", EditCommand::kEditTransponder,
     "Edit transponder --tp M of satellite --sat N through the transponder dialog's form, then "
     "Save As OUT",
     true, true, false, true, DialogKind::kTransponder},
    {"add-service", EditCommand::kAddService,
     "Add a service at the end of transponder --sat N --tp M through the service dialog's "
     "form, then Save As OUT",
     true, true, false, true, DialogKind::kService},
    {"insert-service", EditCommand::kInsertService,
     "Insert a service before row --row R of transponder --sat N --tp M through the service "
     "dialog's form, then Save As OUT",
     true, true, true, true, DialogKind::kService},
    {"edit-service", EditCommand::kEditService,
     "Edit the service in row --row R of all services, of --sat N or of --sat N --tp M through "
     "the service dialog's form, then Save As OUT",
     true, true, true, false, DialogKind::kService},
};

}  // namespace

void RegisterEditCommands(CLI::App& app, CliRun& run) {
  for (const CommandPlan& plan : kCommands) {
    // Each subcommand gets its own EditArgs. The shared pointer is captured by the callback, so
    // the storage the options write into lives as long as the callback.
    auto args = std::make_shared<EditArgs>();
    CLI::App* command = app.add_subcommand(plan.name, plan.description);
    AddOpenOptions(*command, args->open);
    AddBackupOption(*command, args->open.common);
    command
        ->add_option("out", args->output,
                     "File to write, by its extension (.bin, .df2, .ddf, "
                     ".txt, .csv) as save does")
        ->required();
    // The ',' delimiter lets "--write default,user" give both databases in one option.
    command
        ->add_option("--write", args->write,
                     "Databases a .bin gets: default, user or both (default: default)")
        ->delimiter(',')
        ->check(CLI::IsMember({"default", "user"}));
    command
        ->add_option("--filter", args->filter,
                     "Type filter the dialog opens with (and of the rows --row counts): all, tv "
                     "or radio")
        ->check(CLI::IsMember({"all", "tv", "radio"}));
    if (plan.sat) {
      auto* sat = command->add_option("--sat", args->sat, "N-th satellite (1-based, tree order)")
                      ->check(CLI::PositiveNumber);
      if (plan.item_required) sat->required();
    }
    if (plan.tp) {
      auto* tp =
          command->add_option("--tp", args->tp, "M-th transponder of that satellite (1-based)")
              ->check(CLI::PositiveNumber);
      if (plan.item_required) tp->required();
    }
    if (plan.row) {
      command
          ->add_option("--row", args->row, "R-th row of the shown list (1-based, as list shows it)")
          ->check(CLI::PositiveNumber)
          ->required();
    }
    // Without extra args, each --set takes one value; more settings need the option repeated, and
    // they apply in the order given.
    command
        ->add_option("--set", args->sets,
                     "\"Box=value\": a dialog box by its label and what to type or choose in it; "
                     "repeatable, applied in order")
        ->allow_extra_args(false);
    // The footer is built at registration, so each of the seven subcommands opens a form on an
    // empty database before any parsing.
    command->footer(DialogHelp(run, plan.dialog));
    const EditCommand which = plan.command;
    // run is captured by reference and must outlive the parsed app; the command kind is copied.
    command->callback([&run, args, which] { RunEdit(run, which, *args); });
  }
}

}  // namespace velmora::cli
