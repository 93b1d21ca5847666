#pragma once

#include <string>

namespace velmora {

// The directory of the running executable, ending in '/', where config.ini and
// script.ini live. Empty when it cannot be determined.
std::string ProgramDirectory();

}  // namespace velmora
