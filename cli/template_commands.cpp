/*
 * Registers two subcommands on the CLI app. "template" parses a firmware header into the run's
 * node template, checks that it can be saved, writes it to the output path and reports each
 * outcome through the prompter, failing the run at the first step that fails. "layout" loads a
 * compiled template through the common options and prints the field layouts of the node kinds, as
 * indented JSON with --json or as an aligned table otherwise. Both printers walk kLayoutKinds, so
 * the JSON keys and the table headings come out in the same order with the same names.
 */
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

#include "cli/cli_app.h"
#include "common/display_width.h"
#include "common/file_io.h"
#include "files/project_config.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

namespace velmora::cli {
namespace {

struct KindName {
  int kind;
  const char* key;
};
// Each node kind is paired with the key used both as its JSON member name and as its table
// heading; this array's order is the output order.
constexpr KindName kLayoutKinds[] = {
    {NODE_TP, "tp"}, {NODE_SAT, "sat"}, {NODE_PROG, "prog"}, {NODE_DEF_PROG, "def_prog"}};

// Any kind other than string or array is shown as "number", including values this switch does not
// know.
const char* FieldKindName(int32_t kind) {
  switch (kind) {
    case FIELD_STRING: return "string";
    case FIELD_ARRAY: return "array";
    default: return "number";
  }
}

nlohmann::json LayoutJson(const NodeTemplate& tmpl) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [kind, key] : kLayoutKinds) {
    nlohmann::json fields = nlohmann::json::array();
    if (const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations)) {
      for (int i = 0; i < static_cast<int>(list->size()); ++i) {
        const FieldLayout* f = list->at(i);
        // A null entry ends the list, so fields after it are not shown even if the list's size
        // counts them.
        if (!f) break;
        fields.push_back({{"name", f->name},
                          {"kind", FieldKindName(f->kind)},
                          {"masked", f->masked},
                          {"pos", f->pos},
                          {"width", f->width},
                          {"bits", f->total_bits},
                          {"offset", f->bit_offset},
                          {"word", f->word_index}});
      }
    }
    // Every kind gets an entry, even one with no layout: it then carries its size and column count
    // with an empty fields array.
    doc[key] = {{"size", tmpl.NodeSize(kind)},
                {"columns", tmpl.ColumnCount(kind)},
                {"fields", std::move(fields)}};
  }
  return doc;
}

void PrintLayoutTable(std::ostream& out, const NodeTemplate& tmpl) {
  for (const auto& [kind, key] : kLayoutKinds) {
    out << key << ": " << tmpl.NodeSize(kind) << " bytes, " << tmpl.ColumnCount(kind)
        << " columns\n";
    const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
    if (!list) {
      out << "  (no layout)\n\n";
      continue;
    }
    // The table rows are built in a fixed buffer; snprintf cuts off anything longer than it.
    char line[400];
    std::snprintf(line, sizeof line, "  %-24s %-7s %6s %4s %5s %5s %6s %4s\n", "name", "kind",
                  "masked", "pos", "width", "bits", "offset", "word");
    out << line;
    for (int i = 0; i < static_cast<int>(list->size()); ++i) {
      const FieldLayout* f = list->at(i);
      if (!f) break;
      // A field name may come from the header in any script: padded by display width.
      std::snprintf(line, sizeof line, " %-7s %6d %4d %5d %5d %6d %4d\n", FieldKindName(f->kind),
                    f->masked, f->pos, f->width, f->total_bits, f->bit_offset, f->word_index);
      // The row's format starts with a space, so two spaces, the padded name and that space line
      // up with the header's "  %-24s ".
      out << "  " << PadToWidth(f->name, 24) << line;
    }
    out << '\n';
  }
}

}  // namespace

void RegisterTemplateCommands(CLI::App& app, CliRun& run) {
  struct TemplateArgs {
    std::string header;
    std::string output;
  };
  // The arguments live in a shared_ptr that the callback holds, because CLI11 fills them during
  // parsing and the callback runs after this function has returned.
  auto args = std::make_shared<TemplateArgs>();
  CLI::App* compile = app.add_subcommand(
      "template", "Parse a firmware header's node layouts and write them as a compiled template");
  compile->add_option("header", args->header, "Template header (.h)")->required();
  compile->add_option("-o,--output", args->output, "Compiled template to write")->required();
  // The run is captured by reference, so it must outlive the app's parse.
  compile->callback([&run, args] {
    // A result of 0 means the header did not parse.
    if (ParseTemplate(args->header, run.node_template, run.prompter) == 0) {
      run.prompter.ShowMessage(kParseTemplateFailedText);
      run.Fail();
      return;
    }
    if (!CanSaveCompiledTemplate(run.node_template)) {
      run.prompter.ShowMessage(kTemplateMissingText);
      run.Fail();
      return;
    }
    if (!SaveCompiledTemplate(run.node_template, args->output)) {
      run.err << "cannot write " << args->output << '\n';
      run.Fail();
      return;
    }
    run.prompter.ShowMessage(kSaveTemplateOkText);
  });

  auto options = std::make_shared<CommonOptions>();
  CLI::App* layout = app.add_subcommand("layout", "Show the four node layouts");
  AddCommonOptions(*layout, *options, false);
  layout->callback([&run, options] {
    // When no template loads, nothing is printed and this callback adds no failure of its own.
    if (!run.LoadTemplate(options->template_path)) return;
    if (options->json) {
      run.out << LayoutJson(run.node_template).dump(2) << '\n';
    } else {
      PrintLayoutTable(run.out, run.node_template);
    }
  });
}

}  // namespace velmora::cli
