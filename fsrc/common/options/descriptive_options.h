// Options of the descriptive, tabulating and time-series commands.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class SpectralWindow { Unweighted, Bartlett, Tukey, Parzen };

struct DescriptiveOptions {
  std::optional<size_t> lags;  // ;Pds=n on DSTAT, IDENTIFY, SPECTRAL, ARMAX and their like

  // DSTAT. ;Output=1, 2 or 3 sets the first two as well; ;All is selection.all_observations and
  // ;Normal is heterogeneity.normal.
  bool covariances = false;           // ;Covariance
  bool correlations = false;          // ;Correlation; CORRELATE
  bool quantiles = false;             // ;Quantiles; QUANTILES
  bool box_plots = false;             // ;BoxPlots, also on HISTOGRAM; BOXPLOT
  bool no_outliers = false;           // ;NoOutliers
  bool autocorrelation = false;       // ;AR1  ;AC1
  bool standard_errors = false;       // ;SEM
  bool t_ratios = false;              // ;SEM(T)
  bool confidence_intervals = false;  // ;Confidence
  bool list_values = false;           // ;Values
  bool plot = false;                  // ;Plot, also on ARMAX
  bool panel_statistics = false;      // DSTAT;Panel, which is run as a regression on ONE
  bool by_category = false;           // ;Category with that, and on TABLES

  // HISTOGRAM; ;Int=n also on SURVIVAL.
  std::optional<size_t> intervals;  // ;Int=n
  OptionText interval_limits;       // ;Limits=list
  OptionText width;                 // ;Width=w
  OptionText bins;                  // ;Bin=list
  OptionText choices;               // ;Choices=list
  bool multiple = false;            // ;Multiple
  bool vertical = false;            // ;Vertical
  bool kernel_density = false;      // ;Kernel
  bool continuous = false;          // ;Continuous
  bool normal_rescaled = false;     // ;Normal(R)
  bool roster_labels = false;       // ;Roster
  bool standardize = false;         // ;Standardize, also on ALPHA

  // CROSSTAB.
  bool exact_test = false;   // ;Exact
  OptionText cell_contents;  // ;Output=letters
  OptionText store;          // ;Store=name

  // SPECTRAL.
  SpectralWindow window = SpectralWindow::Unweighted;  // ;Window=name
  bool truncated = false;                              // ;Truncate

  // SORT.
  bool descending = false;  // ;Descending

  // CLASSIFY.
  OptionText prior;                  // ;Prior  ;Prior=list
  OptionText sigma;                  // ;Sigma=name
  bool pooled = false;               // ;Pooled
  bool separate_variances = false;   // ;Var
  bool identity_covariance = false;  // ;Var=Identity
};

}  // namespace rorode
