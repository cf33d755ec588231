/*
 * Prints descriptive tables for the variables of a sample and stores some of them as matrices.
 * RunDescriptiveStatistics checks the options, gathers the sample once and makes a Description for
 * each stratum, if there are strata, and then one for the whole sample. A Description computes the
 * moments when it is built; Show prints them and then the other tables that the options ask for.
 * Variable descriptions and plots come last and are given the whole sample.
 */
#include "statistics/descriptive/dstat.h"

#include <algorithm>
#include <cmath>
#include <ranges>
#include <span>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "statistics/descriptive/summaries.h"
#include "statistics/plots/distribution_plots.h"
#include "statistics/tables/frequencies.h"
#include "statistics/time_series/autocorrelation.h"
#include "statistics/time_series/identify.h"

namespace rorode {
namespace {

constexpr size_t kMostStrata = 1000;

struct Statistic {
  std::string heading;
  Vector values;  // one for each variable
};

// The tables of one stratum, or of the whole sample.
class Description {
 public:
  // Keeps references to the engine, the options and the sample, which must all outlive it.
  // `moments_` is built from `missing_` and `meaning_`, so those two have to stay declared before
  // it.
  Description(Engine& engine, const ModelOptions& options, const EstimationSample& sample)
      : engine_(engine),
        options_(options),
        asked_(*options.descriptive),
        sample_(sample),
        missing_(engine.data().missing()),
        meaning_(MeaningOfWeights(options)),
        moments_(MomentsOf(sample, missing_, meaning_)) {}

  void Show(const std::string& title) const {
    ShowMoments(title);
    ShowStatistics("Sampling variation of the means", PrecisionOfMeans());
    ShowStatistics("Shape of the distributions", Shape());
    if (asked_.autocorrelation) ShowStatistics("Serial correlation", {FirstAutocorrelations()});
    if (asked_.quantiles) ShowQuantiles();
    if (asked_.covariances || asked_.correlations) ShowAssociation();
    for (const Series& x : sample_.x) {
      if (asked_.list_values) PrintFrequencies(engine_, x, sample_.weights, meaning_);
      if (asked_.lags.value_or(0) > 0) PrintCorrelogram(engine_, options_, x, sample_.rows);
    }
  }

 private:
  std::string Name(size_t j) const {
    const std::string& name = sample_.x[j].name();
    return name == "ONE" ? name : RowLabel(engine_, name);
  }

  // std::invoke lets a caller pass either a data member, as &Moments::mean, or a function of the
  // moments.
  template <class Function>
  Statistic Each(std::string heading, Function of_moments) const {
    Statistic statistic{std::move(heading)};
    for (const Moments& m : moments_) statistic.values.push_back(std::invoke(of_moments, m));
    return statistic;
  }

  void ShowMoments(const std::string& title) const {
    TextTable table = MomentsTable("Variable");
    Matrix kept(moments_.size(), 6);
    for (size_t j = 0; j < moments_.size(); ++j) {
      const Moments& m = moments_[j];
      table.AddRow(Name(j), MomentsRow(m));
      // This order fixes the columns of LASTDSTA, which has one row for each variable, and the
      // number of figures must match the width of 6 above.
      std::ranges::copy(Vector{m.mean, m.standard_deviation, m.minimum, m.maximum,
                               static_cast<double>(m.cases), static_cast<double>(m.missing)},
                        kept.row(j).begin());
    }
    table.Print(engine_,
                sample_.weighted() ? title + ", weighted by " + sample_.weights.name() : title);
    StoreFigures(engine_, "LASTDSTA", std::move(kept));
  }

  void ShowStatistics(std::string_view title, const std::vector<Statistic>& statistics) const {
    // An empty list is how PrecisionOfMeans and Shape say that nothing was asked for.
    if (statistics.empty()) return;
    TextTable::Cells headings;
    for (const Statistic& statistic : statistics) headings.push_back(statistic.heading);
    TextTable table("Variable", headings);
    for (size_t j = 0; j < moments_.size(); ++j) {
      Vector row;
      for (const Statistic& statistic : statistics) row.push_back(statistic.values[j]);
      table.AddFigures(Name(j), row);
    }
    table.Print(engine_, title);
  }

  std::vector<Statistic> PrecisionOfMeans() const {
    // t ratios alone do not bring up the table; they only add a column to it.
    if (!asked_.standard_errors && !asked_.confidence_intervals) return {};
    const auto error = [](const Moments& m) { return m.standard_deviation / std::sqrt(m.size); };
    std::vector statistics{Each("Mean", &Moments::mean), Each("Std.Error", error)};
    if (asked_.t_ratios) {
      statistics.push_back(Each("t ratio", [&](const Moments& m) { return m.mean / error(m); }));
    }
    if (!asked_.confidence_intervals) return statistics;
    const double level = options_.settings.confidence_level;
    // For size 25 and standard deviation 10 the error is 2; at level 0.95 the 0.975 quantile of t
    // with 24 degrees of freedom is about 2.064, so the margin is about 4.13. A size of 1 or less
    // leaves no degrees of freedom and gives kUndefined.
    const auto margin = [&](const Moments& m) {
      return m.size > 1 ? StudentTQuantile((1 + level) / 2, m.size - 1) * error(m) : kUndefined;
    };
    const std::string percent = ShortValue(100 * level) + '%';
    statistics.push_back(Each("Lower " + percent, [&](auto& m) { return m.mean - margin(m); }));
    statistics.push_back(Each("Upper " + percent, [&](auto& m) { return m.mean + margin(m); }));
    return statistics;
  }

  // The test of normality is that of Bowman and Shenton, and of Jarque and Bera.
  std::vector<Statistic> Shape() const {
    if (!options_.selection.all_observations && !options_.heterogeneity.normal) return {};
    std::vector statistics{Each("Skewness", &Moments::skewness),
                           Each("Kurtosis", &Moments::kurtosis)};
    if (!options_.heterogeneity.normal) return statistics;
    // Size 100, skewness 0.5 and kurtosis 4 give 100 * (0.25 / 6 + 1 / 24) = 8.33; a normal
    // distribution has skewness 0 and kurtosis 3.
    const auto test = [](const Moments& m) {
      return m.size * (std::pow(m.skewness, 2) / 6 + std::pow(m.kurtosis - 3, 2) / 24);
    };
    statistics.push_back(Each("Normality Chi2[2]", test));
    // The upper tail of chi-squared with 2 degrees of freedom is exactly exp(-x / 2), so 8.33
    // gives about 0.016.
    statistics.push_back(Each("P value", [&](const Moments& m) { return std::exp(-test(m) / 2); }));
    return statistics;
  }

  // The lags of a sample that skips rows within a series join the rows on either side, as those
  // of ;Pds do, and the user is told so.
  Statistic FirstAutocorrelations() const {
    Statistic statistic{"First order autocorrelation"};
    for (const Series& x : sample_.x) {
      const auto valid = [&](double value) { return !missing_.Matches(value); };
      const auto first = std::ranges::find_if(x, valid);
      const auto last = std::ranges::find_if(x | std::views::reverse, valid);
      // Only the rows from the first to the last valid value are examined, so missing values at
      // the ends raise no warning. The sizes must agree because positions in x are used as
      // positions in `rows`.
      if (first != x.end() && sample_.rows.size() == x.size()) {
        const auto begin = static_cast<size_t>(first - x.begin());
        // `last` is a reverse iterator, so its distance from rbegin counts the missing values at
        // the end. With 10 values, valid from index 2 to 7, `begin` is 2, `end` is 10 - 2 = 8 and
        // the span has 6 rows.
        const auto end = x.size() - static_cast<size_t>(last - std::ranges::rbegin(x));
        WarnOfGapsInSeries(engine_, x.name(), std::span(sample_.rows).subspan(begin, end - begin));
      }
      // Runs for each variable, warned of or not, so that the values stay in step with the rows of
      // the table.
      statistic.values.push_back(FirstAutocorrelation(x, missing_));
    }
    return statistic;
  }

  void ShowQuantiles() const {
    const Vector shares{.01, .025, .05, .1, .2, .25, .3,   .4, .5,
                        .6,  .7,   .75, .8, .9, .95, .975, .99};
    Matrix quantiles(shares.size(), sample_.x.size());
    TextTable::Cells names;
    for (size_t j = 0; j < sample_.x.size(); ++j) {
      engine_.run().ThrowIfStopped();
      // Ordered once for each variable, outside the loop over the shares, which then only looks up
      // its quantiles.
      const OrderedValues ordered({sample_.x[j], sample_.weights, missing_, meaning_});
      for (size_t k = 0; k < shares.size(); ++k) quantiles(k, j) = ordered.Quantile(shares[k]);
      names.push_back(Name(j));
    }
    TextTable table("Percent", names);
    for (size_t k = 0; k < shares.size(); ++k) {
      table.AddFigures(Figure(100 * shares[k], 1), quantiles.row(k));
    }
    table.Print(engine_, "Quantiles");
    StoreFigures(engine_, "LASTQNTL", std::move(quantiles));
  }

  void ShowAssociation() const {
    const auto rows = CompleteObservations(engine_, sample_);
    // Gives up only these tables, where CompleteDescribed would end the whole command; the rest of
    // the output still follows.
    if (rows && rows->empty()) {
      return engine_.out().WriteOutputLine(
          "No observation has all the variables, so there are no covariances or correlations.");
    }
    const EstimationSample complete = rows ? sample_.Select(*rows) : sample_;
    // Computed from complete rows only, so with missing values the variances can differ from those
    // behind the moments table, which counts missing values variable by variable.
    const SymmetricMatrix covariances = CovarianceMatrix(complete, MeaningOfWeights(options_));
    const std::vector<std::string> names = NamesOf(sample_.x);
    const std::string basis = " of " + std::to_string(complete.size()) + " complete observations";
    if (asked_.covariances) {
      Matrix full = covariances.ToFull();
      TextTable table("", names);
      for (size_t j = 0; j < names.size(); ++j) table.AddFigures(names[j], full.row(j));
      table.Print(engine_, "Covariances" + basis);
      StoreFigures(engine_, "LASTCOV", std::move(full));
    }
    if (!asked_.correlations) return;
    DisplayCorrelationMatrix(engine_, CorrelationsOf(covariances).ToFull(), {names, names},
                             "Correlations" + basis);
    // A correlation with a variable of variance 0 is undefined, so the zeros in the matrix need a
    // note for each such variable.
    for (size_t j = 0; j < names.size(); ++j) {
      if (covariances(j, j) > 0) continue;
      engine_.out().WriteOutputLine(names[j] + " does not vary; its correlations are shown as 0.");
    }
  }

  Engine& engine_;
  const ModelOptions& options_;
  const DescriptiveOptions& asked_;
  const EstimationSample& sample_;
  MissingValue missing_;
  WeightMeaning meaning_;
  std::vector<Moments> moments_;
};

void CheckOptions(Engine& engine, const ModelOptions& options) {
  const DescriptiveOptions& asked = *options.descriptive;
  std::string keys =
      "RHS RH1 WTS STR= GRP OUT COV COR QUA BOX PLO ALL NOR AR1 AC1 SEM CONF VAL PDS";
  // Plot keys are served only when a plot is asked for, so ;TEX without one is refused. kPlotKeys
  // brings its own leading blank, which keeps it apart from the key before.
  if (asked.box_plots || asked.plot) keys += kPlotKeys;
  if (asked.box_plots) keys += " NOO LAB";
  RequireServedOptions(engine, options, "DSTAT", keys);
  if (options.weights.variable && (asked.autocorrelation || asked.lags.value_or(0) > 0)) {
    FailToDescribe(engine, "Autocorrelations cannot be weighted.");
  }
}

}  // namespace

void RunDescriptiveStatistics(Engine& engine, const ModelOptions& options) {
  CheckOptions(engine, options);
  EstimationSample sample = GatherDescribed(engine, options);
  // With * for ;Rhs the constant ONE is dropped, unless it is the only series, as the sample would
  // then have no variables.
  if (options.Find("RHS") == "*" && sample.x.size() > 1) {
    std::erase_if(sample.x, [](const Series& x) { return x.name() == "ONE"; });
  }
  const std::string title = options.output.title.value_or("Descriptive Statistics");
  engine.out().WriteResultsPageHeader();
  if (options.panel.stratum) {
    for (const SamplePart& stratum : Strata(engine, options, sample, kMostStrata)) {
      engine.run().ThrowIfStopped();
      Description(engine, options, stratum.sample).Show(title + " for " + stratum.label);
    }
  }
  // Comes after the strata, so the last figures stored under a name such as LASTDSTA are those of
  // the whole sample.
  Description(engine, options, sample)
      .Show(options.panel.stratum ? title + " for all observations" : title);
  PrintDescriptions(engine, sample.x);
  if (options.descriptive->box_plots) PlotBoxes(engine, options, sample);
  if (options.descriptive->plot) PlotNormalQuantiles(engine, options, sample);
}

}  // namespace rorode
