/*
 * Splits the variation of one variable in a panel into parts between and within its groups, and
 * reports it as an analysis of variance or as short panel statistics. The constructor computes
 * every sum of squares, and the run then chooses one outcome: keep deviations or group means as
 * variables, print a table for a variable that is constant within groups, or store results and
 * print the regular table. The checks on variation come before the ratios that divide by it. After
 * the table, a random effects model can be estimated from the mean squares found here.
 */
#include "linear/panel/analysis_of_variance.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "estimation/gather_sample.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"
#include "linear/panel/panel_report.h"
#include "linear/panel/random_effects_mle.h"

namespace rorode {
namespace {

// Compared with the sums of squares themselves, not with their shares of the total.
constexpr double kLeastVariation = 1e-10;

// One part of the variation. The mean square needs degrees above zero: the run refuses a single
// group, and with one observation in each group there is no variation within, so that case leaves
// before the within mean square is used.
struct Source {
  double squares;
  size_t degrees;

  double mean_square() const { return squares / degrees; }
  double deviation() const { return std::sqrt(mean_square()); }
};

class Analysis {
 public:
  // The initializers build on one another in the order in which the fields are declared. For 20
  // observations in 4 groups the average size is 5, and the degrees are 3 between, 16 within and
  // 19 in total.
  explicit Analysis(const PanelTask& task)
      : task_(task),
        panel_(task.panel),
        y_(panel_.sample.y()),
        moments_(RegressionMoments(panel_.sample)),
        means_(moments_.means.front()),
        mean_(moments_.between.means.front()),
        average_size_(static_cast<double>(panel_.size()) / means_.size()),
        between_{moments_.between_squares(), means_.size() - 1},
        within_{moments_.within_squares(), panel_.size() - means_.size()},
        total_{moments_.total_squares(), panel_.size() - 1} {}

  void Run() const {
    // Comes first, so that the average sizes are stored whichever way the run ends.
    KeepAverageSizes();
    const PredictionOptions& asked = task_.options.predictions;
    // A request to keep series replaces the analysis: no table is printed and none of the checks
    // below apply.
    if (asked.residuals || asked.fitted) return KeepDeviationsAndMeans(asked);
    Require(between_.degrees > 0, "No between groups degrees of freedom. 1 group!");
    Require(total_.squares >= kLeastVariation, "No variation in this X! All values are identical");
    Require(between_.squares > kLeastVariation, "No between groups variation. Cannot do ANOVA");

    Output& out = task_.engine.out();
    const bool describes = task_.options.descriptive->panel_statistics;
    const bool varies_within = within_.squares > kLeastVariation;
    // For panel statistics a variable that is constant within groups is a result to show, while
    // for the analysis of variance it is refused just below. This way out stores nothing beyond
    // the average sizes.
    if (describes && !varies_within) return out.FlushReportLines(InvariantTable());
    Require(varies_within,
            format::Text("('There is no within group variation in ',A8)", y_.name()));
    // The F ratio divides by the within mean square, so this has to follow the check on it.
    KeepResults();
    out.FlushReportLines(describes ? ShortTable() : FullTable());
    if (task_.options.panel.random_effects && task_.options.method.maximum_likelihood) {
      // The variance of the group effects by the method of moments, as a starting value. Mean
      // squares of 10 and 4 with an average size of 5 give 1.2; it is negative if the between mean
      // square is the smaller.
      const double u = (between_.mean_square() - within_.mean_square()) / average_size_;
      EstimateRandomEffectsByMl(task_, Vector{mean_}, {within_.mean_square(), u});
    }
  }

 private:
  void Require(bool holds, std::string_view text) const {
    if (!holds) Fail(task_.engine, Message::AnalysisOfVarianceRefused, text);
  }

  // The total must not be zero, which the run has checked before any table that shows shares.
  double ShareOf(const Source& source) const { return source.squares / total_.squares; }

  void KeepAverageSizes() const {
    double inverse_sizes = 0;
    // AVG_TI is the mean of the inverse sizes, not the inverse of the mean. For groups of 2 and 4
    // observations, AVG_T is 3 and AVG_TI is (0.5 + 0.25) / 2 = 0.375.
    for (const double size : moments_.weights) inverse_sizes += 1 / size;
    task_.engine.scalars().SetResultScalar("AVG_T", average_size_);
    task_.engine.scalars().SetResultScalar("AVG_TI", inverse_sizes / means_.size());
  }

  void KeepDeviationsAndMeans(const PredictionOptions& asked) const {
    Engine& engine = task_.engine;
    const auto keep = [&](const OptionText& name, std::string_view what, VectorView values) {
      // Either series may be asked for alone; one without a name is skipped.
      if (!name) return;
      const std::optional<VariableId> variable = PrepareKeptVariable(engine, task_.options, *name);
      // Gives up the whole command, so the group means are not stored if the variable for the
      // deviations cannot be prepared.
      if (!variable) AbandonCommand();
      StoreSeries(engine, panel_.sample, *variable, values);
      engine.out().Line("(A11,1X,' for ',A8,' saved as ',A8)", what, y_.name(),
                        engine.data().name(*variable));
    };
    // Repeats each group's mean for its observations, so that it can be subtracted from y element
    // by element.
    const Vector means = ForObservations(panel_.groups(), means_);
    keep(asked.residuals, "Deviations", y_.values() - means);
    keep(asked.fitted, "Group means", means);
  }

  // The between share serves as R squared, since the fitted value of an observation is its group
  // mean. The entry for the degrees of freedom holds the number of declared groups, including
  // those without data.
  void KeepResults() const {
    Engine& engine = task_.engine;
    StoreResultScalars(engine, {.ssqrd = within_.mean_square(),
                                .rsqrd = ShareOf(between_),
                                .s = within_.deviation(),
                                .sumsqdev = between_.squares,
                                .rho = panel_.rho.value_or(0),
                                .degfrdm = static_cast<double>(panel_.declared.layout.size()),
                                .sy = total_.deviation(),
                                .ybar = mean_,
                                .nreg = panel_.size(),
                                .f_stat = between_.mean_square() / within_.mean_square()});
    // The means exist only for groups with data. They are spread over all the declared groups,
    // with the missing code in the gaps.
    StoreGroupVariable(engine, panel_.declared, "GRPMEANS",
                       panel_.ForDeclaredGroups(means_, engine.data().missing().code));
  }

  ReportLines InvariantTable() const {
    constexpr std::string_view kRule = "(8('-'),'+',52('-'))";
    ReportLines table;
    // The mean is the same in both rows, while the extremes are those of the values passed: the
    // group means for Between and the observations for Total.
    const auto add = [&](std::string_view source, double deviation, VectorView values) {
      table.AddLine("(A7,' |',1X,F10.4,2X,F10.4,4X,F8.2,4X,F8.2)", source, mean_, deviation,
                    std::ranges::min(values), std::ranges::max(values));
    };
    table.AddText("");
    table.AddLine(kRule);
    table.AddLine("(A8,'|',' There is no within group variation in this variable')", y_.name());
    table.AddLine("('Sample  | Groups:',I6,', Total sample:',I8,', Avg T:',F7.2)", means_.size(),
                  panel_.size(), average_size_);
    table.AddLine(kRule);
    table.AddText("Source  |       Mean   Std. Dev.         Min         Max");
    table.AddLine(kRule);
    add("Between", between_.deviation(), means_);
    add("Total", total_.deviation(), y_);
    table.AddLine(kRule);
    return table;
  }

  ReportLines ShortTable() const {
    ReportLines table;
    const auto add = [&](std::string_view name, const Source& source, VectorView values) {
      Vector range;
      // The within row passes no values, so its range stays empty and the row ends after the
      // percentage.
      if (!values.empty()) range = {std::ranges::min(values), std::ranges::max(values)};
      table.AddLine("(A17,F11.5,F9.2,F13.5,F13.5)", name, source.deviation(), 100 * ShareOf(source),
                    range);
    };
    table.AddLine("(63('-'))");
    table.AddText(y_.name());
    table.AddLine("(A13,F11.5)", "Mean", mean_);
    table.AddLine("(A17,I7)", "Sample       N = ", panel_.size());
    // Counts the declared groups, whereas the average size two rows down is taken over the groups
    // with data.
    table.AddLine("(A17,I7)", "Groups       n = ", panel_.declared.layout.size());
    table.AddLine("(A17,F7.1,'  Min =',I4,'  Max =',I4)", "Avg.Group    T = ", average_size_,
                  panel_.groups().smallest_size(), panel_.groups().largest_size());
    table.AddText("Variation          Std. Dev.      Pct           Min         Max");
    add("Between (means)", between_, means_);
    add("Within groups", within_, {});
    add("Overall", total_, y_);
    table.AddLine("(63('-'))");
    return table;
  }

  void AddSample(ReportLines& table) const {
    constexpr std::string_view kName = "(A24,9X,A8)";
    constexpr std::string_view kCount = "(A30,12X,I12,6X,A6,I5)";
    constexpr std::string_view kValue = "(A30,6X,G18.7)";
    const size_t groups = panel_.declared.layout.size();
    table.AddLine(kName, "Analysis of Variance for", y_.name());
    table.AddLine(kName, "Stratification Variable", GroupVariableName());
    if (panel_.sample.weighted()) {
      table.AddLine(kName, "Observations weighted by", panel_.sample.weights.name());
    }
    table.AddLine("(A30,12X,I12,6X,'Group Sizes')", "Total Sample Size", panel_.size());
    table.AddLine(kCount, "Number of Groups", groups, "Max = ", panel_.groups().largest_size());
    // With 10 declared groups, of which 8 have a mean, this line shows 2.
    table.AddLine(kCount, "Number of groups with no data", groups - means_.size(),
                  "Min = ", panel_.groups().smallest_size());
    table.AddLine("(A30,6X,G18.7,6X,A6,F5.1)", "Overall Sample Mean", mean_,
                  "Avg = ", average_size_);
    table.AddLine(kValue, "Total Sample Minimum", std::ranges::min(y_));
    table.AddLine(kValue, "Total Sample Maximum", std::ranges::max(y_));
    table.AddLine(kValue, "Sample Standard Deviation", total_.deviation());
    table.AddLine(kValue, "Total Sample Variance", total_.mean_square());
  }

  // The user's variable of ;Str= or of SETPANEL; the group numbers made for ;Pds= otherwise.
  std::string GroupVariableName() const {
    const PanelOptions& asked = task_.options.panel;
    const std::optional<PanelSetup::Variables> setup = CurrentPanel(task_.engine);
    std::optional<VariableId> group = asked.stratum;
    // The group variable of the current panel is named only if the periods asked for are that
    // panel's own group size variable. A stratum given with the command goes before it.
    if (!group && setup && asked.periods.variable == setup->group_size) group = setup->group;
    return group ? task_.engine.data().name(*group) : panel_.declared.identifier;
  }

  ReportLines FullTable() const {
    ReportLines table;
    const auto add = [&](std::string_view name, const Source& source) {
      table.AddLine("(A14,4X,F7.3,D17.10,I12,1X,D16.10)", name, 100 * ShareOf(source),
                    source.squares, source.degrees, source.mean_square());
    };
    // The between degrees belong to the numerator and the within degrees to the denominator;
    // exchanging them would change the P value.
    const FTest test{between_.mean_square() / within_.mean_square(), between_.degrees,
                     within_.degrees};
    table.AddLine("(74('-'))");
    AddSample(table);
    table.AddLine("(A19,5X,'%',8X,A9,5X,A7,6X,A11)", "Source of Variation", "Variation", "Deg.Fr.",
                  "Mean Square");
    add("Between Groups", between_);
    add("Within  Groups", within_);
    add("Total", total_);
    table.AddLine("(A14,6X,D22.10)", "Residual S.D.", within_.deviation());
    table.AddLine("(A9,11X,F22.10,5X,A7,3X,F14.5)", "R-squared", ShareOf(between_), "F ratio",
                  test.statistic);
    table.AddLine("(47X,A7,3X,F14.5)", "P value", test.p_value());
    table.AddLine("(74('-'))");
    return table;
  }

  // The task and the panel are held by reference and must outlive the analysis.
  const PanelTask& task_;
  const Panel& panel_;
  const Series& y_;
  // Has to stand before the group means, which are a view into it, and before the sources, which
  // are computed from it.
  GroupMoments moments_;
  VectorView means_;
  double mean_;
  double average_size_;
  Source between_;
  Source within_;
  Source total_;
};

}  // namespace

void AnalyseVarianceOfPanel(const PanelTask& task) {
  // A replicate pass skips the analysis but still gets the exit code below.
  if (!task.engine.run().IsReplicatePass()) Analysis(task).Run();
  SetExitCode(task.engine, ExitStatus::Converged);
}

}  // namespace rorode
