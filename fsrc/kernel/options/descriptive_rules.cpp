// The options of the descriptive, tabulating and smoothing commands.

#include "common/options/descriptive_options.h"
#include "common/options/smoothing_options.h"
#include "common/scanning.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;
using Describe = DescriptiveOptions;

// Shared by the table and by ReadSmoothing, which lets these models give a kernel letter where a
// bandwidth is expected.
constexpr ModelSet kKernelModels{Kernel, NonparametricRegression, Semiparametric};
// The order is the encoding: a letter's place, counted from 1, is cast to KernelShape, so E is 1,
// N is 2 and P is 8. Reordering the letters changes the shape that each one selects, and the
// length sets the highest number ReadKernel accepts.
constexpr std::string_view kKernelInitials = "ENLUBCTP";

// The place, from 1, of the value's first letter among `initials`; 0 if it is not there.
int PlaceOfInitial(const Option& option, std::string_view initials) {
  // An option without a value is looked up as a space, which none of the lists contains, so it
  // yields 0 without calling front() on an empty text. For N in the kernel list, find gives 1 and
  // the result is 2.
  const size_t place = initials.find(option.has_value() ? option.value().front() : ' ');
  return place == std::string_view::npos ? 0 : static_cast<int>(place) + 1;
}

// By its name or by its number.
void ReadKernel(const Option& option) {
  if (option.value().starts_with("IC")) return ReadOutputLevel(option);
  int shape = PlaceOfInitial(option, kKernelInitials);
  // No known letter, so the value has to be a number: 4 selects the same shape as U, the fourth
  // letter.
  if (shape == 0) shape = option.Integer(Message::BadOutputLevel);
  // A zero leaves the kernel as it was.
  if (shape == 0) return;
  // Numbers outside 1 to 8, such as -1 or 9, fall back to the logistic kernel instead of being
  // cast to a shape that has no letter.
  const bool known = shape > 0 && shape <= static_cast<int>(kKernelInitials.size());
  option.options.smoothing->kernel =
      known ? static_cast<KernelShape>(shape) : KernelShape::Logistic;
}

void ReadDegree(const Option& option) {
  // L, Q and C give degrees 1, 2 and 3. Any other value leaves the degree unchanged.
  if (const int degree = PlaceOfInitial(option, "LQC")) option.options.smoothing->degree = degree;
}

void ReadStatisticsLevel(const Option& option) {
  ReadOutputLevel(option);
  // The level is taken back from the settings, so ReadOutputLevel has to run first.
  const int level = option.options.settings.technical_output;
  // Level 1 asks for covariances, level 2 for correlations, and 3 or more for both. The |= keeps
  // what ;COV or ;COR has already switched on.
  option.options.descriptive->covariances |= level == 1 || level >= 3;
  option.options.descriptive->correlations |= level >= 2;
}

void ReadWindow(const Option& option) {
  // B, T and P become 1, 2 and 3. Other values, or none, store 0, replacing an earlier window.
  option.options.descriptive->window = static_cast<SpectralWindow>(PlaceOfInitial(option, "BTP"));
}

void ReadClassVariances(const Option& option) {
  Describe& descriptive = *option.options.descriptive;
  descriptive.identity_covariance = option.value().starts_with('I');
  // The two flags are set as opposites, so a repeated option cannot leave both on.
  descriptive.separate_variances = !descriptive.identity_covariance;
}

// Condition for ;CAT under Regress. It looks at panel_statistics at the moment it is called, so
// that flag has to be set by then. The ;CAT row for Tables has no such condition.
bool DescribesPanel(const Option& option) { return option.options.descriptive->panel_statistics; }

// The same word can mean different things by model: OUT is a statistics level for Dstat, a listing
// for Histogram and cell contents for Crosstab. SEM(T stands before SEM and NORMAL(R before NOR,
// so a prefix search from the top meets the longer form first.
constexpr OptionRule kRules[] = {
    {"COV", {Dstat}, Switch<&Describe::covariances>},
    {"COR", {Dstat}, Switch<&Describe::correlations>},
    {"OUT", {Dstat}, ReadStatisticsLevel},
    {"QUA", {Dstat}, Switch<&Describe::quantiles>},
    {"BOX", {Dstat, Histogram}, Switch<&Describe::box_plots>},
    {"NOO", {Dstat}, Switch<&Describe::no_outliers>},
    {"AR1 AC1", {Dstat}, Switch<&Describe::autocorrelation>},
    {"SEM(T", {Dstat}, Switch<&Describe::standard_errors, &Describe::t_ratios>},
    {"SEM", {Dstat}, Switch<&Describe::standard_errors>},
    {"CONF", {Dstat}, Switch<&Describe::confidence_intervals>},
    {"VAL", {Dstat}, Switch<&Describe::list_values>},
    {"PLO", {Dstat, Armax}, Switch<&Describe::plot>},
    {"CAT", {Tables}, Switch<&Describe::by_category>},
    {"CAT", {Regress}, Switch<&Describe::by_category>, DescribesPanel},
    {"NORMAL(R", {Histogram}, Switch<&HeterogeneityOptions::normal, &Describe::normal_rescaled>},
    {"NOR", {Dstat, Histogram, Kernel}, Switch<&HeterogeneityOptions::normal>},

    {"LIM", {Histogram}, KeepText<&Describe::interval_limits>},
    {"WID", {Histogram}, KeepText<&Describe::width>},
    {"BIN", {Histogram}, KeepText<&Describe::bins>},
    {"CHO", {Histogram}, KeepText<&Describe::choices>},
    {"COU", {Histogram}, ReadWeights},
    {"MUL", {Histogram}, Switch<&Describe::multiple>},
    {"VER", {Histogram}, Switch<&Describe::vertical>},
    {"KER", {Histogram}, Switch<&Describe::kernel_density>},
    {"CON", {Histogram}, Switch<&Describe::continuous>},
    {"ROS", {Histogram}, Switch<&Describe::roster_labels>},
    {"OUT", {Histogram}, Switch<&PredictionOptions::list>},
    {"PRO", {Histogram}, KeepText<&PredictionOptions::fitted>},
    {"STA", {Histogram, Alpha}, Switch<&Describe::standardize>},
    {"PRO KEE", {Alpha}, KeepText<&PredictionOptions::probabilities>},
    {"FIT", {Groups}, KeepText<&PredictionOptions::fitted>},

    {"EXA", {Crosstab}, Switch<&Describe::exact_test>},
    {"OUT SMO GRI", {Crosstab}, KeepText<&Describe::cell_contents>},
    {"STO", {Crosstab}, KeepText<&Describe::store>},

    {"DES CRO", {Sort}, Switch<&Describe::descending>},

    {"WIN", {Spectral}, ReadWindow},
    {"TRU QUA TOB CON SEQ", {Spectral}, Switch<&Describe::truncated>},

    {"PRI", {Classify}, KeepText<&Describe::prior>, NamesPrior},
    {"SIG", {Classify}, KeepText<&Describe::sigma>},
    {"POO", {Classify}, Switch<&Describe::pooled>},
    {"VAR", {Classify}, ReadClassVariances},

    {"KER OUT", kKernelModels, ReadKernel},
    {"BAN", kKernelModels | ModelSet{Match, Lowess, Frontier}, ReadSmoothing},
    {"CDF", {Kernel}, Switch<&SmoothingOptions::cumulative>},
    {"ALG", {Lowess}, ReadDegree},
};

}  // namespace

OptionRules DescriptiveRules() { return kRules; }

// The table names this reader before its definition, relying on a declaration from a header. It
// therefore stays outside the unnamed namespace, where it would be a different function.
void ReadSmoothing(const Option& option) {
  SmoothingOptions& smoothing = *option.options.smoothing;
  if (option.IsFor({Lowess, Frontier})) {
    const std::vector<double> values = option.Numbers(Message::BadSmoothing);
    smoothing.bandwidth = values.front();
    // Three numbers, such as 0.5,0.1,0.9, give the bandwidth 0.5 and the search pair 0.1 and 0.9.
    // With any other count the search stays as it was.
    if (values.size() == 3) smoothing.search = {values[1], values[2]};
  } else if (option.IsFor(kKernelModels) && PlaceOfInitial(option, kKernelInitials) > 0 &&
             !ResolveExpressionOperand(option.engine, option.value())) {
    // Reached when the value starts with a kernel letter and does not resolve as an expression. A
    // value such as B that does resolve is taken as a bandwidth, so a user's own name wins over
    // the kernel letter.
    ReadKernel(option);
  } else {
    // Match comes here too, since it is not among the kernel models, and so its value is read as a
    // number even if it starts with a kernel letter.
    smoothing.bandwidth = option.Number(Message::BadSmoothing);
  }
}

}  // namespace rorode
