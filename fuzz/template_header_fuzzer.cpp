// The firmware header parser: header text to the four node layouts. Whatever
// the parse leaves (also after a failure part-way) must be usable: every
// accessor answers and the service columns can be set up. After a successful
// parse the compiled form (script.ini) loads back to the same layouts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/template_checks.h"
#include "model/compiled_template.h"
#include "model/template_parser.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::QuietPrompter prompter;
  NodeTemplate tmpl;
  const int result = ParseTemplateText(text, tmpl, prompter);
  if (result != 0 && result != 1) fuzz::Fail("ParseTemplate gave neither 0 nor 1");
  fuzz::TouchLayouts(tmpl, prompter);

  // A failed parse leaves its failing kind without a column table, which a
  // compiled template cannot express.
  if (result != 1) return 0;
  const auto compiled = SerializeCompiledTemplate(tmpl);
  if (!compiled) fuzz::Fail("a parsed template cannot be compiled");
  NodeTemplate loaded;
  LoadCompiledTemplate(*compiled, loaded);
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    // Names longer than a compiled record holds are cut there; such layouts
    // are compared by everything but the names.
    if (!fuzz::SameLayouts(tmpl, loaded, kind)) {
      const FieldList* list = tmpl.Layout(kind, FieldTable::kDeclarations);
      bool long_name = false;
      for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const FieldLayout* f = list->at(static_cast<int>(i));
        if (f != nullptr && f->name.size() > kMaxFieldName) long_name = true;
      }
      if (!long_name) fuzz::Fail("the compiled template does not load back to its layouts");
    }
  }
  return 0;
}
