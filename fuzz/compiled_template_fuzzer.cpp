// The compiled template reader (script.ini): sections of marker, records and
// seven numbers per field, all of them untrusted. The layouts it leaves must be
// usable, and saving them again must give a file that loads to the same
// layouts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/template_checks.h"
#include "model/compiled_template.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::QuietPrompter prompter;
  NodeTemplate tmpl;
  LoadCompiledTemplate(std::span<const uint8_t>(data, size), tmpl);
  fuzz::TouchLayouts(tmpl, prompter);

  const auto compiled = SerializeCompiledTemplate(tmpl);
  if (!compiled) return 0;
  NodeTemplate loaded;
  LoadCompiledTemplate(*compiled, loaded);
  for (int kind = 0; kind < kNodeKindCount; ++kind) {
    if (!fuzz::SameLayouts(tmpl, loaded, kind)) {
      fuzz::Fail("a saved compiled template does not load back to its layouts");
    }
  }
  return 0;
}
