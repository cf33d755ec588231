// Options of REGRESS and 2SLS with their panel forms, and of TSCS, QREG and BOXCOX.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

enum class JackknifeIv { None, Jive, Improved };

// ;Date=name,first-last
struct DateRange {
  VariableId variable;
  long first = 0;
  long last = 0;
};

// ;Model=S1,R0: the one model at which TSCS stops.
struct TscsModel {
  int covariance = 0;                  // S0, S1 or S2
  std::optional<int> autocorrelation;  // R0, R1 or R2
};

// ;RCM=Pooled, and ;RCM=Common or ;Alg=C: the disturbance variance of each group's equation, which
// by default is its own.
enum class GroupVariances { Own, Pooled, Common };

struct RegressionOptions {
  bool white = false;                // ;Het
  bool groupwise = false;            // ;Het=GroupSpecific
  size_t newey_west_lags = 0;        // ;Pds=L without ;Panel; also the lags of ;PPT
  bool breusch_pagan = false;        // ;BPT
  TermList breusch_pagan_variables;  // ;BPT=list; else the test takes those of ;Hfe
  bool reset_test = false;           // ;RESET
  bool wu_test = false;              // ;WuTest
  bool phillips_perron = false;      // ;PPT
  bool cusum = false;                // ;Cusum  ;All
  bool skip_results = false;         // ;NoFit
  bool no_constant = false;          // ;NoConstant
  OptionText residual_plot;          // ;Plot  ;Plot(name)
  bool standardize = false;          // ;Standardize: the residuals that are kept, listed or plotted
  bool treatment_verb = false;       // TREATMENT

  bool ar1 = false;                 // ;AR1  ;Rho=r
  std::optional<double> rho;        // ;Rho=r
  bool hatanaka = false;            // ;Hatanaka
  std::vector<double> differences;  // ;Dfrncs=list
  OptionText garch;                 // ;Model=GARCH(p,q): the text from the "("
  OptionText conditional_variance;  // ;Cvar=name
  bool local_frontier = false;      // ;Model=Lowess on REGRESS or FRONTIER

  JackknifeIv jackknife = JackknifeIv::None;  // ;JIVE  ;IJIVE

  // The panel forms.
  bool random_coefficients = false;  // ;RCM  ;RCM=Pooled  ;RCM=Common
  GroupVariances group_variances = GroupVariances::Own;
  bool group_means = false;                 // ;Means
  bool pooled_only = false;                 // ;Pooled
  bool scattered_groups = false;            // ;NonContiguous
  bool reorder = false;                     // ;Reorder
  bool first_differences = false;           // ;Differences; FD2SLS
  bool unrestricted_covariance = false;     // REFGLS
  size_t panel_lags = 0;                    // ;Lags=n
  std::vector<double> variance_components;  // ;Var=s2e,s2u,s2w
  OptionText hausman_taylor;                // ;H&T=list  ;Start=list
  OptionText prior;                         // ;Prior  ;Prior=list
  bool dynamic_panel = false;               // ;DPD
  std::optional<DateRange> dates;           // ;Date=name,first-last
  OptionText instrument_pattern;            // ;Ztype=letter[,A]

  // TSCS.
  bool panel_corrected = false;         // ;PCSE  ;Robust
  std::optional<TscsModel> tscs_model;  // ;Model=Sk,Rm

  // QREG and QCREG.
  std::vector<double> quantiles;  // ;Quantile=list  ;Qnt=list

  // BOXCOX, whose form is model.code and whose grid has simulation.points.
  std::vector<double> lambda;         // ;Lambda=value  ;Lambda=lower,upper[,theta]
  std::optional<double> theta;        // ;Theta=value
  bool fixed_transformation = false;  // ;Fixed
};

}  // namespace rorode
