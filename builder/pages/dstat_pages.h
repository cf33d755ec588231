// The pages of DSTAT.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

// Two pages collect the settings of a descriptive statistics command: the first picks the
// variables, the second the weight, the strata and the output. Neither page writes option text
// itself; that text sits in the controls.
struct CCB_DSTAT_Page : CCBPage {
  CCB_DSTAT_Page() : CCBPage("Main") { Add(variables); }

  VariablePicker variables{"Variables:", "variable", Constant::Preselected};
};

struct CCB_DSTAT_Options_Page : CCBPage {
  CCB_DSTAT_Options_Page() : CCBPage("Options") {
    Add(Grid(weight, strata), Group("Output", covariances, correlations, quantiles, normal_plot,
                                    moments, autocorrelation, box_plots));
  }

  WeightVariable weight;
  // The picked name follows the key, so a variable region gives ;Str=region; the last string names
  // the field in messages.
  Option<NameCombo> strata{"Stratify using variable:", ";Str=", "stratify variable"};
  Switch covariances{"Display covariance matrix", ";Output=1"};
  Switch correlations{"Display correlation matrix", ";Output=2"};
  Switch quantiles{"Display sample quantiles", ";Quantiles"};
  Switch normal_plot{"Plot normal-quantile", ";Plot"};
  Switch moments{"Display skewness and kurtosis measures", ";All"};
  Switch autocorrelation{"Display first order autocorrelation", ";AR1"};
  Switch box_plots{"Display box and whisker plots", ";BoxPlots"};
};

}  // namespace rorode::builder
