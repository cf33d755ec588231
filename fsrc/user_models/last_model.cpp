/*
 * Reads parameter estimates and their covariance matrix from the options of a command, then either
 * stores them as the current fitted model or displays them as a table of estimates. Both commands
 * go through ReadEstimates, which cuts the text into name and value pieces, collects them in any
 * order and checks sizes, symmetry and signs once they are read. The checked GivenEstimates then
 * fills a FittedModel or a ModelReport. A failed check ends the command through Refuse before
 * either is built, so the two entry points can rely on matching dimensions.
 */
#include "user_models/last_model.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/engine.h"
#include "common/estimation_settings.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/fitted_model.h"
#include "estimation/replication/multiple_imputation.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "user_models/effect_functions.h"

namespace rorode {
namespace {

// The literal 90'000 in ReadEstimates is the square of this, a full covariance matrix of 300
// parameters, and the default labels have three digits for it; the three must change together.
constexpr size_t kMostParameters = 300;
// The "=" of an option stands within its first 19 characters.
constexpr size_t kEqualsWithin = 19;
constexpr size_t kBoxWidth = 60;
constexpr size_t kMostStatistics = 3;
constexpr double kZero = 1e-15;

// Does not return, which lets callers dereference an optional straight after testing it.
[[noreturn]] void Refuse(Engine& engine, std::string_view text) {
  Fail(engine, Message::LastModelRefused, text);
}

// The estimates that the command gives, checked.
struct GivenEstimates {
  Vector b;
  SymmetricMatrix v;
  std::vector<std::string> labels;
  // Set when just the n variances were given. The off-diagonal zeros of v are then filler, and
  // DISPLAY does not print the matrix.
  bool variances_only = false;
  std::string title;
  // Empty when not given or when its value could not be resolved; neither the box nor the
  // statistics then show it.
  std::optional<double> log_likelihood;
  OptionText test;
  bool print_covariance = false;
  std::optional<std::string> imputation;
  OptionText table;
  std::vector<NamedValue> statistics;
};

// The options in the order given, each as its name part and its value (from both the capitals and
// the typed text, whose blanks and case a title keeps).
struct OptionPiece {
  std::string head;   // before the "="
  std::string value;  // after it
  std::string typed_value;
};

// Cuts both texts at the semicolons outside brackets and pairs them by position, so the two must
// hold the same pieces in the same order. Empty pieces are passed over but still count in that
// position.
std::vector<OptionPiece> CutOptions(Engine& engine, const Command& command) {
  std::vector<OptionPiece> pieces;
  const std::vector<std::string_view> capitals = SplitOutsideBrackets(command.text, ';');
  const std::vector<std::string_view> typed = SplitOutsideBrackets(command.typed, ';');
  for (size_t i = 0; i < capitals.size(); ++i) {
    const std::string_view option = capitals[i];
    if (option.empty()) continue;
    // The first "=" divides a piece and later ones belong to the value, so TITLE=A=B has the value
    // A=B. A first "=" at the twentieth character or beyond counts as absent.
    const size_t equals = option.substr(0, kEqualsWithin).find('=');
    if (equals == std::string_view::npos)
      Refuse(engine, "LastModel command missing ... = specification.");
    OptionPiece piece{std::string(option.substr(0, equals)),
                      std::string(option.substr(equals + 1))};
    if (i < typed.size()) {
      const std::string_view with_case = typed[i];
      const size_t at = with_case.find('=');
      if (at != std::string_view::npos) piece.typed_value = Trim(with_case.substr(at + 1));
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// ;Stats:name=value,name=value: up to three statistics beside the log likelihood.
void ReadStatistics(Engine& engine, std::string_view text, GivenEstimates& given) {
  // Works on a copy, so that a malformed item leaves the statistics as they were instead of adding
  // half a list. The limit counts what is already there: with Log-L in place two more fit, and
  // items past the limit are ignored unread.
  std::vector<NamedValue> statistics = given.statistics;
  for (const std::string_view item : SplitOutsideBrackets(text, ',')) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals >= 9) return;
    if (statistics.size() == kMostStatistics) break;
    const std::optional<double> value = ResolveExpressionOperand(engine, item.substr(equals + 1));
    if (!value) return;
    statistics.push_back({std::string(item.substr(0, std::min<size_t>(equals, 8))), *value});
  }
  given.statistics = std::move(statistics);
}

// The flag display decides one thing, whether ;Imputation is allowed. Options are recognised by
// their first letters; one that matches no test is passed over, and a repeated ;Parameters or
// ;Covariance replaces the earlier one.
GivenEstimates ReadEstimates(Engine& engine, const Command& command, bool display) {
  GivenEstimates given;
  std::optional<Vector> covariance;
  bool has_labels = false;
  for (const OptionPiece& piece : CutOptions(engine, command)) {
    const std::string_view head = piece.head;
    const auto starts = [&](std::string_view letters) { return head.starts_with(letters); };
    if (starts("IMP")) {
      if (!display) Refuse(engine, ";Imputation is not useable with LAST MODEL");
      MultipleImputation* const imputation = MultipleImputation::Current(engine);
      if (!engine.run().IsReplicationActive() || !imputation) {
        Refuse(engine, ";Imputation is only useable inside a procedure.");
      }
      if (!imputation->NamesModel(piece.value)) {
        Refuse(engine, "Name in ;IMPUTATION=name is not in list w/ EXEC");
      }
      given.imputation = piece.value;
    }
    if (starts("LA")) {
      given.labels = ReadListFromCommand(engine, piece.value);
      has_labels = true;
    }
    if (starts("PA")) {
      const std::optional<OptionValues> values = TryReadOptionValue(engine, piece.value, 90'000);
      if (!values) Refuse(engine, "Unable to read parameters or covariance in LastModel");
      given.b = values->values;
    }
    if (starts("PR")) given.print_covariance = true;
    if (starts("C")) {
      const std::optional<OptionValues> values = TryReadOptionValue(engine, piece.value, 90'000);
      if (!values) Refuse(engine, "Unable to read parameters or covariance in LastModel");
      covariance = values->values;
    }
    // ;Test: is read from its sixth character on.
    if (starts("TE"))
      given.test = (piece.head + "=" + piece.value).substr(std::min<size_t>(5, piece.head.size()));
    if (starts("TI")) given.title = piece.typed_value.substr(0, 80);
    if (starts("LO")) given.log_likelihood = ResolveExpressionOperand(engine, piece.value);
    if (starts("TABL")) given.table = std::string(piece.value);
  }
  // ;Stats: has no "=" of its own before its list.
  for (const std::string_view option : SplitOutsideBrackets(command.text, ';')) {
    // A second scan, after the loop above, so that the log likelihood is known wherever it stood
    // in the command and can be placed ahead of the listed statistics.
    if (option.starts_with("STAT") && option.size() > 5 && option[5] == ':') {
      if (given.log_likelihood) given.statistics.push_back({"Log-L", *given.log_likelihood});
      ReadStatistics(engine, option.substr(6), given);
    }
  }
  if (given.statistics.empty() && given.log_likelihood) {
    given.statistics.push_back({"Log-L", *given.log_likelihood});
  }

  const size_t n = given.b.size();
  // Without ;Labels the parameters are called _B001, _B002 and so on. The bound keeps an oversized
  // vector from building needless labels before the size check below refuses it.
  if (!has_labels) {
    for (size_t i = 1; i <= std::min(n, kMostParameters); ++i) {
      given.labels.push_back(format::Text("('_B',I3.3)", i));
    }
  }
  if (given.b.empty() || !covariance) {
    Refuse(engine, "LastModel must include ;Parameters and ;Covariance");
  }
  if (given.labels.size() != n || n > kMostParameters) {
    Refuse(engine, "Number of labels does not match number of parameters");
  }
  const size_t count = covariance->size();
  // The layout is told by the count alone: for n = 3, nine values are the full matrix, six its
  // packed triangle and three the variances. For n = 1 the three counts coincide and the full
  // matrix is taken, so variances_only stays false.
  if (count != n * n && count != n * (n + 1) / 2 && count != n) {
    Refuse(engine, "Covariance matrix is the wrong size for parameters");
  }
  given.v = SymmetricMatrix(n);
  if (count == n * n) {
    const Vector& full = *covariance;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        const double a = full[i * n + j];
        const double c = full[j * n + i];
        // The gap is judged relative to the size of the pair: 2 and 2.0002 differ by 0.00005 of
        // their sum and pass, while 2 and 2.001 differ by 0.00025 and are refused. Pairs whose
        // sizes add up to 1e-8 or less are not compared, which also avoids dividing by zero.
        const double s = std::abs(a) + std::abs(c);
        if (s > 1e-8 && std::abs(c - a) / s > 0.0001) {
          Refuse(engine, "Covariance matrix is not symmetric");
        }
      }
      // Where the two triangles differ within the tolerance, the lower one is kept.
      for (size_t j = 0; j <= i; ++j) given.v(i, j) = full[i * n + j];
    }
  } else if (count == n * (n + 1) / 2) {
    std::ranges::copy(*covariance, given.v.packed().begin());
  } else {
    given.variances_only = true;
    for (size_t i = 0; i < n; ++i) given.v(i, i) = (*covariance)[i];
  }
  // Comes before the sign check, so that a variance of -1e-16 left by rounding counts as zero and
  // is not refused.
  for (double& value : given.v.packed()) {
    if (std::abs(value) <= kZero) value = 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (given.v(i, i) < 0) Refuse(engine, "Covariance matrix is not nonnegative definite");
  }
  return given;
}

std::vector<ParameterName> NamesOf(const std::vector<std::string>& labels) {
  std::vector<ParameterName> names;
  for (const std::string& label : labels) names.push_back({.name = label});
  return names;
}

}  // namespace

// Without options this only reports the title of the current model and changes nothing.
void RunLastModelCommand(Engine& engine, const Command& command) {
  if (command.text.empty()) {
    const FittedModel* model = FindFittedModel(engine);
    engine.out().WriteOutputLine(model ? format::Text("('The last estimated model is ',A40)",
                                                      PredictionTitle(*model, engine.data()))
                                       : "No model has been estimated yet.");
    return;
  }
  GivenEstimates given = ReadEstimates(engine, command, false);
  FittedModel model{.parameters = given.b,
                    .covariance = std::move(given.v),
                    .record = {.kind = PredictionKind::UserFunction}};
  model.layout.blocks = {{"", NamesOf(given.labels)}};
  // They are the estimates B and VARB that WALD and the matrix commands read, as a model's are.
  SaveEstimationResults(engine, model.parameters, model.covariance);
  // Has to come last, because it moves the model away while the call above still reads its
  // parameters and covariance.
  StoreFittedModel(engine, std::move(model));
}

void RunDisplayCommand(Engine& engine, const Command& command) {
  GivenEstimates given = ReadEstimates(engine, command, true);
  ModelOptions options;
  options.settings = engine.table<DefaultSettings>().values;
  options.parameters.test = given.test;
  options.output.print_covariance = given.print_covariance && !given.variances_only;
  options.output.table = given.table;

  ModelReport report;
  report.box = ReportLines::StartFramedBox(0, kBoxWidth);
  report.box.AddText(given.title.empty() ? "User Specified Model" : given.title);
  if (given.log_likelihood) {
    report.box.AddLine("('Log Likelihood Function = ',G14.6)", *given.log_likelihood);
  }
  report.box.AddBoxRule();
  report.table = {.estimates = given.b, .covariance = std::move(given.v)};
  report.table.layout.blocks = {{"", NamesOf(given.labels)}};
  report.short_name = "UsrModel";
  report.statistics = given.statistics;
  if (given.imputation) {
    MultipleImputation* const imputation = MultipleImputation::Current(engine);
    // ReadEstimates has already made sure that the pointer is not null. If a combined table comes
    // back, it replaces the one of this command; otherwise the command's own estimates are shown.
    if (std::optional<EstimatesTable> combined =
            imputation->AccumulateReplicateEstimates(*given.imputation, report.table)) {
      report.table = std::move(*combined);
    }
  }
  ShowWithoutKeeping(engine, options, report);
}

}  // namespace rorode
