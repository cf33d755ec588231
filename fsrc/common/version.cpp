/*
 * Joins the program's name and RORODE_VERSION, a string-literal macro, at compile time.
 */
#include "common/version.h"

namespace rorode {

std::string_view VersionLine() { return "RORODE version " RORODE_VERSION; }

}  // namespace rorode
