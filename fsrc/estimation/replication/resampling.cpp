/*
 * Bootstraps or jackknifes a named result, a vector or a scalar, by running the same commands on
 * many samples. RunPass runs them first on the full sample and keeps the state they leave; each
 * later pass uses a replicate sample with output silenced, collects the result and puts the kept
 * state back. Report has to come after the passes: it turns the collected replicates into a
 * variance, publishes a table of estimates and stores the replicates as BOOTSTRP. Units are single
 * observations, or groups of rows when group sizes were read from the specification.
 */
#include "estimation/replication/resampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/command.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/options/general_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/draw.h"
#include "estimation/results/model_report.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/generator.h"

namespace rorode {
namespace {

// The longest result vector accepted, and the most cells that the stored matrix of replicates may
// have. At 300 elements each, 50,000 cells hold 166 replicates.
constexpr size_t kMaxResultLength = 300;
constexpr size_t kMaxStoredValues = 50'000;
// A scalar's report includes skewness and kurtosis and asks for 20 replicates, where a vector
// needs 2.
constexpr size_t kFewestScalarReplicates = 20;

// The lengths of the runs of equal values.
std::vector<size_t> RunLengths(const SharedColumn& identifiers) {
  // Identifiers 4, 4, 7, 4 give the sizes 2, 1, 1: rows of one group that are not adjacent count
  // as separate groups.
  const GroupLayout runs = GroupLayout::OfRuns(identifiers);
  std::vector<size_t> sizes;
  for (size_t run = 0; run < runs.size(); ++run) sizes.push_back(runs[run].size());
  return sizes;
}

std::vector<size_t> StatedSizes(Engine& engine, const Grouping& grouping) {
  // The sizes are checked against the base sample, the one whose rows the groups will divide.
  PanelGroups groups = CheckPanelGroupCounts(engine.data(), engine.sample().base(), grouping);
  if (groups.fault) Fail(engine, Message::PanelSpecificationRefused, PanelFaultText(*groups.fault));
  return std::move(groups.sizes);
}

}  // namespace

// Turns a group specification into group sizes. False means that the text is no such
// specification, and the settings are then left as they were, so the caller can try another
// reading.
bool ReadResamplingGroups(Engine& engine, std::string_view specification,
                          BootstrapSettings& settings) {
  const Sample& sample = engine.sample().base();
  const auto values = [&](VariableId variable) { return engine.data().Gather(variable, sample); };
  if (specification.starts_with("PANE") || specification.starts_with("CLUS")) {
    const auto panel = CurrentPanel(engine);
    if (!panel)
      Fail(engine, Message::SpecificationRefused, "Use SETPANEL before using ;Panel in commands.");
    settings.group_sizes = RunLengths(values(panel->group));
    return true;
  }
  if (!specification.starts_with("PDS=") && !specification.starts_with("GROUP=")) return false;

  const std::string_view word = After(specification, '=');
  // An integer that is missing, zero or negative fails this test, and the word is then tried as a
  // variable name.
  if (const auto size = ResolveInteger(engine, word); size > 0) {
    settings.group_sizes = StatedSizes(engine, {.size = static_cast<size_t>(*size)});
  } else if (const auto variable = LookupVariable(engine, word)) {
    // A variable after PDS= states the group sizes, while one after GROUP= holds identifiers whose
    // runs are measured.
    settings.group_sizes = specification.starts_with("PDS")
                               ? StatedSizes(engine, {.variable = variable})
                               : RunLengths(values(*variable));
  } else {
    Fail(engine, Message::PanelSpecificationRefused,
         "PDS=Number or variable. Could not identify item.");
  }
  return true;
}

Resampling::Resampling(Engine& engine, const BootstrapSettings& settings)
    : Resampling(engine, settings, engine.sample().base()) {}

// A jackknife leaves out each unit once, so its number of replications is the number of units and
// the requested number is not used. Since units() reads settings_ and base_, both must be
// initialized before replications_.
Resampling::Resampling(Engine& engine, const BootstrapSettings& settings, Sample base)
    : engine_(engine),
      settings_(settings),
      base_(std::move(base)),
      replications_(settings.jackknife ? units() : settings.replications) {
  // One unit is not enough: a jackknife would leave it out and have an empty sample.
  if (units() < 2) Fail(engine, Message::SampleEmpty);
}

size_t Resampling::units() const {
  return settings_.group_sizes.empty() ? base_.size() : settings_.group_sizes.size();
}

// Pass 1 is the full sample and must come first, as the later passes restore what it kept. Pass 2
// is replicate 0. Returns what the commands returned, whether or not the replicate failed.
bool Resampling::RunPass(size_t pass, const std::function<bool()>& commands) {
  const SampleGuard sample(engine_, pass == 1 ? base_ : Replicate(pass - 2));
  const auto silence = engine_.out().Silence(pass > 1);
  // Failures are counted from here, so that those of earlier passes are not charged to this one.
  const size_t failures = engine_.run().failures;
  bool goes_on = false;
  try {
    goes_on = commands();
  } catch (...) {
    // An exception in a replicate must not leave its results behind as if they were the full
    // sample's. In pass 1 nothing has been kept yet.
    if (pass > 1) RestoreFullSample();
    throw;
  }
  // A failed replicate has left the result of the one before it.
  const bool failed = engine_.run().error_flag || engine_.run().failures > failures;
  if (pass == 1) {
    KeepFullSample();
  } else {
    // The result has to be read before the restore, which overwrites B and the kept scalars.
    // Failed replicates are left out, so the statistics divide by the number collected, not by the
    // number of passes.
    if (!failed) replicates_.push_back(ReadResult());
    RestoreFullSample();
  }
  return goes_on;
}

Sample Resampling::Replicate(size_t number) const {
  const std::vector<size_t>& groups = settings_.group_sizes;
  if (settings_.jackknife) {
    // Groups lie one after another in the base sample. With sizes 3, 2, 4, replicate 2 starts at
    // row 3 + 2 = 5 and drops rows 5 to 8; without groups, replicate n drops row n.
    const size_t first = groups.empty()
                             ? number
                             : std::accumulate(groups.begin(), groups.begin() + number, size_t{0});
    std::vector<bool> keep(base_.size(), true);
    std::fill_n(keep.begin() + first, groups.empty() ? 1 : groups[number], false);
    return base_.Keeping(keep);
  }
  RandomGenerator& random = engine_.table<RandomGenerator>();
  if (groups.empty()) {
    // The requested number of draws applies to single observations. With groups, as many are drawn
    // as there are, and the setting is not consulted.
    return DrawObservations(base_, settings_.draws.value_or(units()), Replacement::With, random);
  }
  return *DrawGroups(base_, groups, units(), Replacement::With, random,
                     std::numeric_limits<size_t>::max());
}

// Reads the named result as a vector, looking among the matrices first and then among the scalars;
// a scalar becomes a vector of length 1.
Vector Resampling::ReadResult() const {
  if (const Matrix* matrix = engine_.matrices().GetNamedMatrix(settings_.result)) {
    if (matrix->rows() != 1 && matrix->columns() != 1) {
      Fail(engine_, Message::ResamplingResultRefused,
           "Matrix specified in boot/jack setup is not a vector.");
    }
    if (matrix->size() > kMaxResultLength) {
      Fail(engine_, Message::ResamplingResultRefused,
           "Matrix specified in bootjack setup is too large (>300)");
    }
    // During pass 1 the kept result is still empty, so this check begins with the first replicate.
    // Replicates of unequal length could not be averaged.
    if (!full_.result.empty() && matrix->size() != full_.result.size()) {
      Fail(engine_, Message::ResamplingResultRefused,
           "The estimated vector changed its length between replications.");
    }
    return Vector(matrix->elements().begin(), matrix->elements().end());
  }
  const std::optional<double> value = engine_.scalars().GetResultScalar(settings_.result);
  // If the full sample gave a longer vector, a scalar of the same name is no substitute for it.
  if (!value || full_.result.size() > 1) {
    Fail(
        engine_, Message::ResamplingResultMissing,
        format::Text("(A9,' could not find estimated parameter ',A8)", method(), settings_.result));
  }
  return {*value};
}

void Resampling::KeepFullSample() {
  const MatrixTable& matrices = engine_.matrices();
  // ReadResult runs before the assignment to full_, so it still sees an empty kept result and
  // skips the length check.
  full_ = {.result = ReadResult(),
           .b = matrices[matrix_id::kB],
           .varb = matrices[matrix_id::kVarb],
           .model = engine_.table<FittedModelSetup>().model,
           .estimates = engine_.table<LastEstimates>()};
  is_scalar_ = !matrices.Find(settings_.result);
  // For a single model, the data, the matrices and all scalars are kept as well. Otherwise what
  // the commands change there carries over from one pass to the next, apart from B, VARB, the
  // reserved scalars and the result.
  if (settings_.is_single_model) {
    full_.data = engine_.data();
    full_.matrices = matrices;
  }
  const ScalarTable& scalars = engine_.scalars();
  for (const ScalarId id : scalars.ids()) {
    if (settings_.is_single_model || ScalarTable::IsReserved(id) ||
        scalars.name(id) == settings_.result) {
      full_.scalars.emplace_back(id, scalars[id]);
    }
  }
  // This is only a warning: the whole covariance is still published, and ReportVector cuts VARB
  // down to its leading block.
  if (full_.result.size() > kMaxParameters) {
    ReportWarning(engine_, Message::ResamplingResultRefused,
                  "Warning:Can only save 150x150 matrix in VARB for bootstrap");
  }
}

void Resampling::RestoreFullSample() {
  for (const auto& [id, value] : full_.scalars) {
    // A scalar that no longer exists is not created again.
    if (engine_.scalars().Contains(id)) engine_.scalars()[id] = value;
  }
  if (full_.data) engine_.data() = *full_.data;
  if (full_.matrices) engine_.matrices() = *full_.matrices;
  // B and VARB are put back in either case, also when the matrices as a whole were not kept.
  engine_.matrices().Replace(matrix_id::kB, full_.b);
  engine_.matrices().Replace(matrix_id::kVarb, full_.varb);
  engine_.table<FittedModelSetup>().model = full_.model;
}

void Resampling::Report() {
  // Failed replicates do not count here. Two are the least for a vector, whose bootstrap variance
  // divides by the count less 1.
  if (replicates_.size() < (is_scalar_ ? kFewestScalarReplicates : 2)) {
    Fail(engine_, Message::ResamplingTooFewReplications,
         "Too few replications were run to finish analysis.");
  }
  engine_.out().Line("('Completed ',I5,' ',A9,' iterations.')", replicates_.size(), method());
  is_scalar_ ? ReportScalar() : ReportVector();
  // The replicates have to be stored before the histogram, which is drawn from BOOTSTRP.
  StoreReplicates();
  if (!is_scalar_ || !settings_.histogram) return;
  RunNestedCommand(engine_,
                   format::Text("('HISTOGRAM;Rhs=BOOTSTRP;Title=Histogram of ',A,1X,A9,"
                                "' Replications for ',A)",
                                std::to_string(replicates_.size()), method(), settings_.result));
}

void Resampling::ReportVector() {
  const double count = replicates_.size();
  Vector mean(full_.result.size());
  for (const Vector& replicate : replicates_) mean += replicate;
  mean = (1.0 / count) * mean;
  SymmetricMatrix covariance(mean.size());
  // Deviations are taken about the mean of the replicates. With 10 of them, the sum of outer
  // products is multiplied by 0.9 in a jackknife and by 1/9 in a bootstrap; jackknife samples
  // differ by one unit and vary far less.
  const double factor = settings_.jackknife ? (count - 1) / count : 1 / (count - 1);
  for (const Vector& replicate : replicates_) AddOuterProduct(covariance, factor, replicate - mean);

  // The bias is estimated by mean - estimate in a bootstrap, and by R - 1 times that in a
  // jackknife.
  Vector estimates = full_.result;
  if (settings_.corrects_bias) {
    // With an estimate of 2.0 and a mean of 2.1 over 10 replicates, a bootstrap gives 2.0 - 0.1 =
    // 1.9 and a jackknife 2.0 - 9 * 0.1 = 1.1. The covariance stays as computed.
    estimates = estimates - (settings_.jackknife ? count - 1 : 1.0) * (mean - estimates);
  }

  const bool corrected = settings_.corrects_bias;
  WriteBox({corrected ? "Coefficients shown below are the bias"
                      : "Coefficients shown below are the original",
            corrected ? "corrected estimates using the " + std::string(method()) + '.'
                      : "model estimates based on the full sample.",
            SampleSizeLine(),
            format::Text("('Estimated parameter vector is ',A8,'.')", settings_.result),
            "Estimated variance matrix saved as VARB."});
  PublishEstimates(engine_, Table(estimates, covariance));

  MatrixTable& matrices = engine_.matrices();
  if (const auto result = matrices.Find(settings_.result)) {
    // The named matrix receives the estimates too, so that later commands read the corrected
    // values. The shorter length bounds the copy.
    std::ranges::copy_n(estimates.begin(), std::min(estimates.size(), matrices[*result].size()),
                        matrices.elements(*result).begin());
  }
  matrices.Replace(matrix_id::kVarb,
                   SubMatrix(covariance, 0, std::min(mean.size(), kMaxParameters)).ToFull());
  std::optional<FittedModel>& model = engine_.table<FittedModelSetup>().model;
  // The fitted model is updated only if its parameters equal the full-sample result exactly;
  // otherwise B belongs to something else, and the model keeps its own estimates.
  if (model && settings_.result == "B" && model->parameters == full_.result) {
    model->parameters = estimates;
    model->covariance = covariance;
  }
}

// The moments are taken about the estimate from the full sample.
void Resampling::ReportScalar() {
  const double estimate = full_.result[0];
  const double count = replicates_.size();
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  for (const Vector& replicate : replicates_) {
    const double d = replicate[0] - estimate;
    m2 += d * d / count;
    m3 += d * d * d / count;
    m4 += d * d * d * d / count;
  }
  // Zero means that no replicate differed from the estimate; the skewness and kurtosis below would
  // divide by it.
  if (m2 <= 0.0) {
    Fail(engine_, Message::ResamplingResultConstant,
         format::Text("('Estimated result, ',A8,' never changed.')", settings_.result));
  }
  SymmetricMatrix variance(1);
  // With 25 replicates and m2 = 0.04, a bootstrap reports the root 0.2, and a jackknife the root
  // of 24 * 0.04 = 0.96, about 0.98.
  variance(0, 0) = settings_.jackknife ? (count - 1) * m2 : m2;
  // The replicates are vectors of one element here, so comparing them orders them by value.
  const auto [least, greatest] = std::ranges::minmax(replicates_);

  WriteBox({"The statistics shown below are centered", "around the  original estimate  based on",
            "the original full sample of observations.",
            format::Text("('Result is ',A8,' = ',F19.5)", settings_.result, estimate),
            SampleSizeLine(), "Estimate  RtMnSqDev  Skewness   Kurtosis",
            format::Text("(F8.5,F11.5,F10.5,F11.5)", estimate, std::sqrt(variance(0, 0)),
                         m3 / std::pow(m2, 1.5), m4 / (m2 * m2)),
            format::Text("('Minimum = ',F9.5,'  Maximum = ',F9.5)", least[0], greatest[0])});
  // The full-sample estimate is published as it is; the bias correction applies to vectors.
  PublishEstimates(engine_, Table(full_.result, variance));
}

void Resampling::WriteBox(const std::vector<std::string>& lines) const {
  constexpr std::string_view kRule = "+------------------------------------------+";
  ReportLines box;
  box.AddText(kRule);
  box.AddLine("('| Results of ',A9,' estimation of model.|')", method());
  box.AddLine("('| Model has been reestimated',I8,' times.|')", replicates_.size());
  // The frame is 44 characters wide: two for the left edge, 41 for the text and one for the right
  // edge. Lines passed in have to fit 41.
  box.AddLine("('| ',A41,'|')", lines);
  box.AddText(kRule);
  engine_.out().FlushReportLines(box);
}

std::string Resampling::SampleSizeLine() const {
  const bool draws_given = settings_.draws && settings_.group_sizes.empty();
  // Mirrors Replicate: a jackknife sample lacks one unit, and the requested draws count only
  // without groups.
  const size_t size = settings_.jackknife ? units() - 1 : draws_given ? *settings_.draws : units();
  return std::string(settings_.jackknife ? "Jackknife" : "Bootstrap") + " samples have " +
         std::to_string(size) + (settings_.group_sizes.empty() ? " observations." : " groups.");
}

EstimatesTable Resampling::Table(Vector estimates, SymmetricMatrix covariance) const {
  const std::vector<std::string> model_names =
      settings_.result == "B" ? full_.estimates.table.names() : std::vector<std::string>();
  ParameterBlock block;
  for (size_t i = 0; i < estimates.size(); ++i) {
    // The number takes three digits, enough for the 300 elements allowed. Element 4 of THETA12
    // becomes THETA004, which keeps the name to 8 characters.
    const std::string numbered = settings_.result.substr(0, 5) + format::Text("(I3.3)", i + 1);
    // A label given by the user comes first, then the full-sample model's name if the result is B,
    // then a scalar's own name, and last the numbered name.
    block.parameters.push_back({i < settings_.labels.size() ? settings_.labels[i]
                                : i < model_names.size()    ? model_names[i]
                                : is_scalar_                ? settings_.result
                                                            : numbered});
  }
  EstimatesTable table{.dependent = settings_.jackknife ? "JckKnife" : "BootStrp",
                       .layout = {std::move(block)},
                       .estimates = std::move(estimates),
                       .covariance = std::move(covariance)};
  if (!settings_.jackknife)
    table.bootstrap = {replicates_.size(), settings_.draws.value_or(units())};
  return table;
}

void Resampling::StoreReplicates() const {
  const size_t columns = full_.result.size();
  // One row for each replicate, in the order of the passes. Those beyond the cell limit are not
  // stored, though the reported statistics used them.
  Matrix table(std::min(replicates_.size(), kMaxStoredValues / columns), columns);
  for (size_t i = 0; i < table.rows(); ++i) std::ranges::copy(replicates_[i], table.row(i).begin());
  StoreNamedMatrix(engine_, "BOOTSTRP", std::move(table));
}

}  // namespace rorode
