// The results of a bivariate probit: its box, its table, and what later commands may use.

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "choice/bivariate/bivariate_model.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/results/model_report.h"

namespace rorode {
namespace {

using enum BivariateStructure;

// Turns a fitted bivariate probit into its printed report and the record that later commands read.
// BivariateLayout names and groups the parameters, and ReportBivariateProbit finds the correlation
// and the coefficient columns through the layout kept in the model, so positions are not computed
// twice. The helpers choose title, notes and labels from the model's structure and equations. In
// the treatment structure equation 0 explains the treatment and equation 1 the outcome, which is
// why that structure gets its own label, stored order and block.
constexpr double kBoundaryCorrelation = 0.999;

bool IsTetrachoric(const BivariateModel& model) { return model.inputs == TermList{Term(), Term()}; }

// The order of the tests settles the overlaps: a treatment model keeps its title whatever its
// terms are, and a recursive model whose inputs are just two default terms is titled as a
// tetrachoric correlation.
std::string Title(const BivariateModel& model) {
  if (model.structure == Treatment) return "Probit with Endogenous Treatment Effect";
  if (IsTetrachoric(model)) return "FIML Estimation of Tetrachoric Correlation";
  return model.structure == Recursive ? "FIML - Recursive Bivariate Probit Model"
                                      : "FIML Estimates of Bivariate Probit Model";
}

std::string DependentLabel(const BivariateModel& model) {
  if (model.has_shares()) return "Shares";
  if (model.structure == Treatment) return model.OutcomeName(1);
  return format::Text("(A3,2X,A3)", model.OutcomeName(0), model.OutcomeName(1));
}

// Relies on variables() listing the slopes first, then the variance terms of equation 0 and of
// equation 1. With 5 slopes and variances of 2 and 3 terms, the notes say that 2 estimates follow
// the fifth variable and 3 follow the seventh.
void AddVarianceNotes(std::vector<std::string>& notes, const BivariateModel& model) {
  const SeriesList variables = model.variables();
  size_t before = model.slope_count();
  if (before == variables.size()) return;
  notes.push_back("Disturbance model is multiplicative het.");
  notes.push_back(format::Text("('Var. Parms follow ',I3,' slope estimates.')", before));
  for (const size_t m : {0, 1}) {
    const size_t count = model.equations[m].h.size();
    if (count == 0) continue;
    notes.push_back(format::Text("('For e(',I1,'),',I3,' estimates follow ',A8)", m + 1, count,
                                 variables[before - 1].name()));
    before += count;
  }
}

std::vector<std::string> Notes(const BivariateModel& model) {
  std::vector<std::string> notes;
  if (model.has_selection()) {
    const size_t selected =
        model.sample.Where([&](size_t i) { return model.IsSelected(i); }).size();
    notes.push_back("Selection model based on " + model.OutcomeName(1));
    notes.push_back(format::Text("('Selected obs.',I6,', Nonselected:',I6)", selected,
                                 model.sample.size() - selected));
  }
  if (model.asked.choice_based) {
    notes.push_back("Std. errs corrected for choice based sample");
  }
  if (model.is_partial()) notes.push_back("Meng & Schmidt Partial Observability Model");
  AddVarianceNotes(notes, model);
  return notes;
}

// A column for each equation: its slopes (a treatment's too), then the coefficients of its
// variance.
Matrix CoefficientColumns(const ParameterLayout& layout, VectorView b) {
  const auto column = [&](std::initializer_list<BlockRole> roles) {
    Vector values;
    for (const BlockRole role : roles) {
      // A role without a block, such as a variance that is not modelled, adds nothing, so the
      // roles after it move up in the column.
      if (const std::optional<ParameterRange> block = layout.find(role)) {
        values = Concatenate(values, block->of(b));
      }
    }
    return values;
  };
  using enum BlockRole;
  const std::array<Vector, 2> equations{column({Index, Variance}),
                                        column({SecondIndex, Endogenous, SecondVariance})};
  // The longer equation sets the number of rows: columns of 4 and 6 values give a 6 by 2 matrix,
  // and the shorter one fills only its first 4 rows.
  Matrix columns(std::max(equations[0].size(), equations[1].size()), 2);
  for (const size_t m : {0, 1}) SetBlock(columns, 0, m, Matrix::Column(equations[m]));
  return columns;
}

ModelRecord ModelToStore(const BivariateModel& model) {
  const BivariateTerms& terms = model.terms;
  ModelRecord stored{.kind = PredictionKind::BivariateProbit,
                     .index = terms.regressors[0],
                     .second_index = terms.regressors[1],
                     .first_variance = terms.variances[0],
                     .second_variance = terms.variances[1],
                     .outcome = terms.outcomes[0],
                     .second_outcome = terms.outcomes[1]};
  const BivariateStructure structure = model.structure;
  if (structure == Recursive) stored.kind = PredictionKind::RecursiveBivariateProbit;
  if (structure == Treatment) {
    stored.kind = PredictionKind::ProbitTreatment;
    // The outcome of interest belongs to the second equation here, so the stored outcomes trade
    // places while the two indexes keep theirs.
    std::swap(stored.outcome, stored.second_outcome);
  }
  return stored;
}

}  // namespace

ParameterLayout BivariateLayout(const BivariateModel& model) {
  const std::string y1 = model.OutcomeName(0);
  const std::string y2 = model.OutcomeName(1);
  const bool tetrachoric = IsTetrachoric(model);
  const char* const heading = tetrachoric ? "('Estimated alpha for P[',A8,'=1] = F(alpha)')"
                                          : "('Index    equation for ',A8)";
  ParameterLayout layout{
      Coefficients(format::Text(heading, y1), model.sample.x, "B1", BlockRole::Index),
      Coefficients(format::Text(heading, y2), model.sample.z, "B2", BlockRole::SecondIndex)};
  std::vector<ParameterBlock>& blocks = layout.blocks;
  if (model.structure == Treatment) {
    blocks[0].heading = "Index equation for treatment indicator " + y1;
    // The last regressor of the second equation is taken as the treatment. Its new block must
    // follow directly, before a variance block is added, so that no parameter changes position:
    // with 3 and 4 regressors the treatment stays at position 6, counted from 0.
    blocks.push_back(
        {"Endogenous treatment indicator", {blocks[1].parameters.back()}, BlockRole::Endogenous});
    blocks[1].parameters.pop_back();
  }
  for (const auto& [m, role] : {std::pair{size_t{0}, BlockRole::Variance},
                                std::pair{size_t{1}, BlockRole::SecondVariance}}) {
    // An empty block is never added, so a search for the role finds nothing when the equation has
    // no variance terms.
    if (model.equations[m].h.empty()) continue;
    blocks.push_back(Coefficients("Variance equation for " + model.OutcomeName(m),
                                  model.equations[m].h, m == 0 ? "C1" : "C2", role));
  }
  ParameterBlock correlation{
      "Disturbance correlation", {{"RHO(1,2)", "R12"}}, BlockRole::Correlation};
  if (tetrachoric) {
    correlation.heading =
        format::Text("('Tetrachoric Correlation between ',A8,' and ',A8)", y1, y2);
  }
  if (model.structure == Treatment) correlation.parameters[0].name = "Rho(u,e)";
  blocks.push_back(correlation);
  return layout;
}

void ReportBivariateProbit(Engine& engine, const ModelOptions& options, const BivariateModel& model,
                           const Fit& fit) {
  ModelSummary summary{
      .title = Title(model), .notes = Notes(model), .sample = SampleSummary::Of(model.sample)};
  summary.sample.dependent = DependentLabel(model);
  ModelReport report = LikelihoodReport(engine, options, model.sample, fit, summary);
  report.short_name = "BivrPrbt";
  report.table.dependent = format::Text("(2A8)", model.OutcomeName(0), model.OutcomeName(1));
  report.table.layout = model.layout;
  // The correlation comes after a varying number of slopes and variance terms, so its position is
  // asked of the layout.
  const size_t rho = report.table.layout.range(BlockRole::Correlation).first;
  report.scalars.rho = fit.estimates[rho];
  report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
  report.third_matrix = {"B_BPROBT", CoefficientColumns(report.table.layout, fit.estimates)};
  report.fitted = FittedModel{.record = ModelToStore(model)};
  ReportAndStore(engine, options, report);
  // The sign does not matter: 0.9995 and -0.9995 both warn, 0.998 does not. The results are
  // already reported and stored by now, so this only adds a message.
  if (std::abs(report.scalars.rho) > kBoundaryCorrelation) {
    ReportWarning(engine, Message::CorrelationOutOfRange);
  }
}

}  // namespace rorode
