#include "kernel/statement.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

// A list is words of four letters with a blank between them.
bool IsAmong(std::string_view word, std::string_view list) {
  for (size_t i = 0; i < list.size(); i += 5) {
    if (list.substr(i, 4) == word) return true;
  }
  return false;
}

std::string_view WithoutAlias(std::string_view verb) {
  constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"DUMP", "SAVE"}, {"QUIT", "STOP"}, {"EXIT", "STOP"}, {"CLEA", "CREA"}, {"MXCL", "MATR"},
      {"CLOG", "DISC"}, {"MLOG", "LOGI"}, {"BLOG", "LOGI"}, {"OPRO", "ORDE"}, {"BVPR", "BIVA"},
      {"MVPR", "MPRO"}, {"ECLO", "TARN"}, {"CLCO", "NLCO"}};
  for (const auto& [alias, meaning] : kAliases) {
    if (verb == alias) return meaning;
  }
  return verb;
}

// Verbs that are other names for one model. NLSQ keeps its own code, which tells it from MINIMIZE.
ModelCode WithoutSynonym(ModelCode model) {
  if (model == ModelCode::RegressVerb || model == ModelCode::OlsqVerb) return ModelCode::Regress;
  return model == ModelCode::PropensityMatch ? ModelCode::Match : model;
}

// Whether the value of a specification keeps its letter case and its blanks.
bool KeepsValue(std::string_view verb, std::string_view keyword) {
  constexpr std::string_view kFileVerbs = "READ APPE LOAD WRIT SAVE DUMP MERG IMPO EXPO NLCO";
  constexpr std::string_view kTextVerbs =
      "FPLO PLOT SPLO DSTA HIST KERN SPEC REVI MPLO ARMA SURV REGR LOGI NPRE LOGL CPLO LOWE BINA "
      "PART DISP SIMU MAKE FRON BOXP MEAN PROB COMP ALPH ROST CROS HLOG GNLO RPLO LCLO MNPR ECLO "
      "GMXL BCLO SMNL LCRP NLRP RRLO SLCL DOGI CLOG TARN NLCO SURE IDEN PPLO FREQ TABL CORR QUAN";

  const std::string_view key = keyword.substr(0, 4);
  if (verb == "OPEN") return IsAmong(key, "INPU OUTP EXPO");
  if (key == "FILE") return IsAmong(verb, kFileVerbs);
  // In CREATE any other keyword is the name of a variable, such as SUBTOTAL or SOURCE.
  if (verb == "CREA") return keyword == "TITLE";
  if (!IsAmong(verb, kTextVerbs)) return false;
  if (keyword == "CATEGORY") return true;
  if (keyword == "LIST") return verb != "SURV";
  if (key == "LABE") return !IsAmong(verb, "PART DISP SIMU FPLO WALD CPLO");
  return IsAmong(key, "TITL YAXI VAXI SUBT LEGE SOUR FOOT TEXT");
}

// Capitals without blanks, outside quoted paths.
std::string Compact(std::string_view text) {
  std::string compact;
  for (size_t i = 0; i < text.size(); ++i) {
    if (const auto end = text[i] == '"' ? FindPathEnd(text, i) : std::nullopt) {
      compact += text.substr(i, *end + 1 - i);
      i = *end;
    } else if (text[i] != ' ') {
      compact += UpperCase(text[i]);
    }
  }
  return compact;
}

std::string WithValueAsTyped(std::string_view specification) {
  return Compact(Before(specification, '=')) + '=' + std::string(Trim(After(specification, '=')));
}

std::string NormalizeSpecification(std::string_view verb, std::string_view specification) {
  const std::string keyword = Compact(Before(specification, '='));
  if (!Contains(specification, "=") || !KeepsValue(verb, keyword)) return Compact(specification);
  return WithValueAsTyped(specification);
}

// CALC may open with TITLE=text; (after its FOR[...] prefix), a text to be shown as it was typed.
// A TITLE= that ends the command is an assignment to a scalar, and so is one further on.
std::optional<size_t> CalcTitle(std::string_view verb,
                                std::span<const std::string_view> specifications) {
  if (verb != "CALC") return std::nullopt;
  std::vector<size_t> given;
  for (size_t i = 0; i < specifications.size(); ++i) {
    if (!Trim(specifications[i]).empty()) given.push_back(i);
  }
  size_t first = 0;
  if (first < given.size() && Compact(specifications[given[first]]).starts_with("FOR[")) ++first;
  if (first + 1 >= given.size()) return std::nullopt;
  const std::string_view title = specifications[given[first]];
  if (!Contains(title, "=") || Compact(Before(title, '=')) != "TITLE") return std::nullopt;
  return given[first];
}

// Puts the string variables in the place of "ST0", "ST1" and "ST2".
std::string SubstituteStrings(Engine& engine, std::string text) {
  for (size_t i = text.find('"'); i != text.npos; i = text.find('"', i)) {
    const std::string token = UpperCaseText(std::string_view(text).substr(i, 5));
    if (token.size() < 5 || !token.starts_with("\"ST") || !IsOneOf(token[3], "012") ||
        token[4] != '"') {
      ++i;
      continue;
    }
    const std::string& value = engine.table<StringTable>().texts[token[3] - '0'];
    text.replace(i, token.size(), value);
    i += value.size();
  }
  return text;
}

// A command ends at its first "$" outside a quoted path: what follows it on the line is not read.
// The texts of TYPE, TITLE and STRING run to the last "$", and DEFINE reads its own text.
std::string_view UpToFirstDollar(std::string_view statement, std::string_view verb) {
  if (IsAmong(verb, "TYPE TITL STRI DEFI")) return statement;
  for (size_t i = 0; i < statement.size(); ++i) {
    if (statement[i] == '"') i = FindPathEnd(statement, i).value_or(i);
    if (statement[i] == '$') return statement.substr(0, i);
  }
  return statement;
}

// The words before the first ";" of a model command: its verb, or the name of the model in two or
// three words, each known by its first four letters; a name may stop before its last word.
bool IsModelVerb(std::string_view words) {
  constexpr std::string_view kNames[] = {
      "BIVARIATE PROBIT",     "BINARY CHOICE ANALYSIS",  "INCIDENTAL TRUNCATION",
      "ORDERED PROBIT",       "DISCRETE CHOICE",         "BOXCOX REGRESSION",
      "FRONTIER REGRESSION",  "GROUPED DATA REGRESSION", "LOGNORMAL REGRESSION",
      "TRUNCATED REGRESSION", "SWITCHING REGRESSIONS",   "SURVIVAL MODEL"};
  std::vector<std::string> typed;
  for (const std::string_view word : Split(words, ' ')) {
    if (!word.empty()) typed.push_back(UpperCaseText(word.substr(0, 4)));
  }
  if (typed.size() < 2) return true;
  return std::ranges::any_of(kNames, [&](std::string_view name) {
    const std::vector<std::string_view> known = Split(name, ' ');
    if (typed.size() > known.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i) {
      if (typed[i] != known[i].substr(0, 4)) return false;
    }
    return true;
  });
}

}  // namespace

std::string FirstFourLetters(std::string_view statement) {
  std::string letters;
  for (size_t i = 0; i < statement.size() && letters.size() < 4; ++i) {
    if (statement[i] != ' ') letters += UpperCase(statement[i]);
  }
  return letters;
}

bool NeedsNoDollar(std::string_view statement) {
  const std::string verb = FirstFourLetters(statement);
  if (IsAmong(verb, "EXEC ROWS")) return !Contains(statement, ";");
  return IsAmong(verb,
                 "ANAL TRAC NOTR VERS PROC ENDP SILE NOSI DEBU NODE SKIP NOSK "
                 "STOP QUIT EXIT RESE DATA TIME");
}

bool HasKnownVerb(std::string_view statement) {
  const std::string letters = FirstFourLetters(statement);
  const std::string_view verb = WithoutAlias(letters);
  return FindModelVerb(verb) || (FindCommandVerb(verb) && verb != "MODE");
}

std::string NormalizeCommandText(std::string_view whole) {
  const std::string verb = FirstFourLetters(whole);
  const std::string_view statement = UpToFirstDollar(whole, verb);
  std::string text = Compact(Before(statement, ';'));
  if (!Contains(statement, ";")) return text;

  const std::string_view rest = After(statement, ';');
  if (IsAmong(verb, "TYPE TITL STRI DEFI")) return text.append(";").append(rest);
  const std::vector<std::string_view> specifications = SplitSpecifications(rest);
  const std::optional<size_t> calc_title = CalcTitle(verb, specifications);
  for (size_t i = 0; i < specifications.size(); ++i) {
    if (Trim(specifications[i]).empty()) continue;
    text += ';';
    text += i == calc_title ? WithValueAsTyped(specifications[i])
                            : NormalizeSpecification(verb, specifications[i]);
  }
  return text;
}

Command ParseCommand(Engine& engine, std::string_view whole) {
  if (!HasKnownVerb(whole)) Fail(engine, Message::UnrecognizedCommand);
  const std::string letters = FirstFourLetters(whole);
  const std::string_view verb = WithoutAlias(letters);
  const std::string_view statement = UpToFirstDollar(whole, letters);
  const std::string text = NormalizeCommandText(statement);

  Command command;
  command.number = FindCommandVerb(verb).value_or(CommandNumber::Model);
  command.model = WithoutSynonym(FindModelVerb(verb).value_or(ModelCode::None));
  command.verb = Before(text, ';');
  command.typed = After(statement, ';');
  command.text = After(text, ';');

  // More than a word before the first ";" means that one is missing, as in "SAMPLE 1-50$",
  // "CALC x = 1 ; y = 2$", "CALC x;List$" or "PROBIT x;Lhs=y$", whose x would be passed over. A
  // model's verb may be the model's name (BIVARIATE PROBIT), and the text of TYPE and TITLE is
  // free.
  const auto in_verb = [](char c) { return IsLetter(c) || IsDigit(c); };
  const std::string_view before = Trim(Before(statement, ';'));
  const bool model = command.number == CommandNumber::Model;
  const bool two_words = !IsAmong(verb, "TYPE TITL STRI DEFI") && Contains(statement, ";") &&
                         (model ? !IsModelVerb(before) : Contains(before, " "));
  if (!NeedsNoDollar(statement) && (two_words || !std::ranges::all_of(command.verb, in_verb))) {
    Fail(engine, Message::UnrecognizedCommand);
  }
  if (command.number == CommandNumber::String) {
    if (!Contains(statement, ";")) Fail(engine, Message::UnrecognizedCommand);
    command.text = Compact(Before(command.typed, '='));
    if (Contains(command.typed, "=")) command.text.append("=").append(After(command.typed, '='));
  } else if (command.number != CommandNumber::Define) {
    command.text = SubstituteStrings(engine, std::move(command.text));
  }
  return command;
}

}  // namespace rorode
