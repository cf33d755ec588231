/*
 * Splits a leading TITLE= in any case from the command and writes at most 60 characters of it;
 * without the keyword or a semicolon, the text returns whole.
 */
#include "expressions/title.h"

#include "common/output.h"
#include "common/text.h"

namespace rorode {

std::string_view WriteLeadingTitle(Output& out, std::string_view text) {
  constexpr std::string_view kKeyword = "TITLE=";
  constexpr std::size_t kLongestTitle = 60;
  if (UpperCaseText(text.substr(0, kKeyword.size())) != kKeyword || !Contains(text, ";")) {
    return text;
  }
  out.Blank();
  out.WriteOutputLine(Before(text, ';').substr(kKeyword.size(), kLongestTitle));
  return After(text, ';');
}

}  // namespace rorode
