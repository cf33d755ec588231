/*
 * Carries out the IMPUTE command: it fits and stores an equation, lists or deletes stored ones, or
 * fills a variable with draws. The actions share the equation table in the engine and reach it
 * through UsableImputationEquations, so even a listing first drops equations whose variables are
 * gone. Fitting runs the caller's estimate function, then collects its results from the
 * LastEstimates table and the engine's scalars. Filling later uses the stored equation with the
 * engine's random generator. The table holds at most one equation for each dependent variable,
 * which is the key for every lookup.
 */
#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "estimation/replication/imputation.h"
#include "estimation/replication/last_estimates.h"
#include "numerics/factorization.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

using Kind = ImputationEquation::Kind;

// The code fills the two-character type column of the listing, and the method goes into the note
// written after a fit.
struct KindNames {
  std::string_view code;
  std::string_view method;
};

KindNames NamesOf(Kind kind) {
  switch (kind) {
    case Kind::Linear:
      return {"LR", "Linear Regression"};
    case Kind::BinaryLogit:
      return {"BR", "Binary Logistic"};
    case Kind::FractionalLogit:
      return {"FL", "Binary Logistic"};
    case Kind::MultinomialLogit:
      return {"ML", "Multinomial Logit"};
    case Kind::Ordered:
      return {"OL", "Ordered Logit"};
    default:
      return {"PR", "Poisson Count"};
  }
}

// An empty dependent equals no stored id, so an unknown variable name simply yields end().
auto FindEquation(std::vector<ImputationEquation>& equations, std::optional<VariableId> dependent) {
  return std::ranges::find(equations, dependent, &ImputationEquation::dependent);
}

void AddCounts(ReportLines& list, const DataAreaState& data, const ImputationEquation& equation) {
  const size_t rows = data.filled_rows();
  size_t lacking_rhs = 0;
  size_t lacking_lhs = 0;
  for (size_t row = 0; row < rows; ++row) {
    const auto is_missing = [&](VariableId v) {
      return data.IsMissingValue(data.GetDataCell(row, v));
    };
    // Regressors are tested first, so a row that lacks both sides counts only under lacking_rhs.
    // That leaves lacking_lhs as the number of rows that the equation can impute. Of 10 rows, if 2
    // lack a regressor and 3 others lack only the dependent variable, the line shows 3 missing on
    // the left, 2 on the right and 5 complete for the equation.
    if (std::ranges::any_of(equation.regressors, is_missing)) {
      ++lacking_rhs;
    } else if (is_missing(equation.dependent)) {
      ++lacking_lhs;
    }
  }
  list.AddLine("(A8,2X,A2,2X,I7,'|',I4,I10,'|',I6,I7,I8,'|')", data.name(equation.dependent),
               NamesOf(equation.kind).code, lacking_lhs, equation.regressors.size(), lacking_rhs,
               rows - lacking_lhs, rows - lacking_rhs, rows - lacking_lhs - lacking_rhs);
}

void ListImputationEquations(Engine& engine) {
  constexpr std::string_view kRule = "---------------------+--------------+---------------------+";
  ReportLines list;
  list.AddLine("(/59('-')/'Imputation Equations')");
  list.AddText("Equations currently available for multiple imputation");
  list.AddLine("('The full sample contains',I12,' observations')", engine.data().filled_rows());
  list.AddText("Complete observations counts apply to full sample");
  list.AddText("Missing obs for RHS is based on listwise deletion");
  list.AddText("Types: LR=linear regression, BR=binary logistic");
  list.AddText("       OL=ordered logit,     ML=multinomial logit");
  list.AddText("       FL=fractional logit,  PR=Poisson regression");
  list.AddText(kRule);
  list.AddText("      Equation       |    RHS Vars  |Complete Observations|");
  list.AddText("LHS      type missing|Number Missing|   LHS    RHS     Eqn|");
  list.AddText(kRule);
  for (const ImputationEquation& equation : UsableImputationEquations(engine)) {
    AddCounts(list, engine.data(), equation);
  }
  list.AddText(kRule);
  engine.out().FlushReportLines(list);
}

void DeleteImputationEquation(Engine& engine, std::string_view name) {
  std::vector<ImputationEquation>& equations = UsableImputationEquations(engine);
  const auto equation = FindEquation(equations, engine.data().Find(name));
  // An unknown name and a variable without an equation end up here alike; the command then reports
  // it and returns normally.
  if (equation == equations.end()) {
    return engine.out().WriteOutputLine("Name in IMPUTE;Delete name $ is not in the table.");
  }
  equations.erase(equation);
  engine.out().Line("('Imputation equation for ',A8,' has been deleted.')", name);
}

// Copies source into target and replaces the missing cells with draws, leaving source as it was. A
// row that lacks a regressor receives the missing code, so target may still have gaps.
void FillImputedVariables(Engine& engine, VariableId target, VariableId source) {
  std::vector<ImputationEquation>& equations = UsableImputationEquations(engine);
  const auto equation = FindEquation(equations, source);
  // The code below dereferences equation, so it relies on Fail not returning.
  if (equation == equations.end()) {
    Fail(engine, Message::ImputationRefused,
         "No imputation model was fit for RHS variable in IMPUTE;Fill");
  }
  // Writing to target would change data that a stored equation refers to. The test also rules out
  // target being the same variable as source, since source is the dependent variable of the
  // equation just found.
  for (const ImputationEquation& other : equations) {
    if (other.dependent == target || std::ranges::count(other.regressors, target) > 0) {
      Fail(engine, Message::ImputationRefused,
           "LHS var in IMPUTE;fill may not be in an imputation model");
    }
  }
  DataAreaState& data = engine.data();
  const std::vector<size_t> rows = MissingRows(data, source);
  const Vector drawn = DrawImputedValues(*equation, data, rows, engine.table<RandomGenerator>());
  // The whole column is copied first and the draws are laid over it; in the opposite order the
  // copy would wipe them out. All filled rows take part, whatever the current sample is.
  data.SetColumn(target, data.Gather(source, Sample::Range(0, data.filled_rows())).ToVector());
  data.Scatter(target, Sample::OfRows(rows), drawn);
}

// Among the logit models, the data decide.
Kind KindOf(Engine& engine, ModelCode model, const ImputationEquation& equation) {
  if (model == ModelCode::Regress) return Kind::Linear;
  if (model == ModelCode::Poisson) return Kind::Poisson;
  if (model == ModelCode::Ordered) return Kind::Ordered;
  // Needs the coefficients to be stored already. With 3 regressors, 3 coefficients mean a
  // two-outcome model and 6 mean three outcomes.
  if (equation.coefficients.size() > equation.regressors.size()) return Kind::MultinomialLogit;
  const SharedColumn y = engine.data().Gather(equation.dependent, engine.sample());
  // A single value such as 0.4 in the current sample makes the equation fractional, while only
  // whole numbers make it binary.
  return std::ranges::all_of(y, [](double value) { return value == std::trunc(value); })
             ? Kind::BinaryLogit
             : Kind::FractionalLogit;
}

void WriteStoredNote(Engine& engine, const ImputationEquation& equation) {
  const DataAreaState& data = engine.data();
  const std::string& name = data.name(equation.dependent);
  ReportLines note;
  note.AddLine("(/57('-')/'Equation stored for imputing missing values of   ',A8)", name);
  note.AddLine("('Imputation method: ',A18)", NamesOf(equation.kind).method);
  note.AddLine("('Observations currently in full data set        =',I9)", data.filled_rows());
  // This count is the estimation sample, whereas the counts around it cover the full data set.
  note.AddLine("('Complete observations for imputation equation  =',I9)", engine.sample().size());
  note.AddLine("('Missing observations on ',A8,' in data set   =',I9/57('-')/)", name,
               MissingRows(data, equation.dependent).size());
  engine.out().FlushReportLines(note);
}

// Fits the model and stores it as an equation, replacing any earlier one for the same dependent
// variable. The table entry is written last, so an attempt that is refused or does not converge
// leaves the earlier equation in place.
void FitImputationEquation(Engine& engine, const ModelOptions& options,
                           const std::function<void()>& estimate) {
  const VariableOptions& variables = options.variables;
  // An equation keeps plain variable ids and reads each regressor straight from a data cell, so it
  // has no way to hold a product of variables.
  if (!variables.lhs.front().is_variable() ||
      !std::ranges::all_of(variables.rhs, &Term::is_variable)) {
    engine.out().WriteOutputLine("Imputation eqns. may not be contain interaction variables.");
    AbandonCommand();
  }
  ImputationEquation equation{.dependent = variables.lhs.front().variable};
  for (const Term& term : variables.rhs) equation.regressors.push_back(term.variable);
  std::vector<ImputationEquation>& equations = UsableImputationEquations(engine);
  const auto slot = FindEquation(equations, equation.dependent);
  // A full table still accepts a new fit for a variable that already has an equation. Checking
  // before estimate() avoids running a model that could not be stored. As slot is held across that
  // call, estimate() must not add or remove equations.
  if (slot == equations.end() && equations.size() == ImputationEquationTable::kCapacity) {
    Fail(engine, Message::ImputationFault, "Imputation models table is full (30 equations)");
  }

  // Emptied first so that results left by an earlier model cannot be taken for this one.
  EstimatesTable& fit = engine.table<LastEstimates>().table = {};
  estimate();
  const std::optional<Matrix> factor = FactorSymmetricMatrix(fit.covariance);
  const bool converged = engine.scalars()[scalar::kExitCode] == 0;
  // Drawing reads one coefficient for each regressor from every block, so a shorter vector must
  // not be stored. The factor is required because parameter draws are made with it.
  if (!converged || !factor || fit.estimates.size() < std::max<size_t>(variables.rhs.size(), 1)) {
    engine.out().Line(
        "('Imputation model for ',A,' not successfully estimated. See earlier message.')",
        engine.data().name(equation.dependent));
    AbandonCommand();
  }
  equation.coefficients = fit.estimates;
  equation.covariance_factor = *factor;
  equation.kind = KindOf(engine, options.code, equation);
  if (equation.kind == Kind::Linear) {
    equation.s = engine.scalars()[scalar::kS];
    // With 200 observations and 5 coefficients this is 195, the degrees used for the chi-squared
    // draw.
    equation.degrees_of_freedom = engine.sample().size() - fit.estimates.size();
  }
  // In a project file s takes the place after the coefficients.
  if (fit.estimates.size() + (equation.kind == Kind::Linear) > ImputationEquation::kMaxParameters) {
    Fail(engine, Message::ImputationFault,
         "An imputation equation may have at most 50 parameters.");
  }
  // Has to come before the equation is moved into the table, because the note reads it.
  WriteStoredNote(engine, equation);
  if (slot == equations.end()) return equations.push_back(std::move(equation));
  *slot = std::move(equation);
}

}  // namespace

void RunImputeCommand(Engine& engine, const ModelOptions& options,
                      const std::function<void()>& estimate) {
  switch (options.imputation->action) {
    case ImputeAction::List:
      return ListImputationEquations(engine);
    case ImputeAction::Delete:
      return DeleteImputationEquation(engine, options.imputation->deleted);
    case ImputeAction::Fill:
      // For a fill, the first left-hand variable is the target and the first right-hand one the
      // source, so both lists must have an entry.
      return FillImputedVariables(engine, options.variables.lhs.front().variable,
                                  options.variables.rhs.front().variable);
    default:
      return FitImputationEquation(engine, options, estimate);
  }
}

}  // namespace rorode
