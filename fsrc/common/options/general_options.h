// The groups of options that mean the same on every model command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/term.h"

namespace rorode {

// The text of a value that the estimator reads itself: what follows the "=" or ":" of its
// specification, or stands in its brackets. It is empty when the specification has no value, and
// absent when it was not given.
using OptionText = std::optional<std::string>;

// Matrices in the place of variables, which exist. ;Rhs=matrix, ;Rhs=matrix[column] or
// ;Rhs=matrix[column,label] on DSTAT, HISTOGRAM and KERNEL; ;Lhs=matrix on CROSSTAB; both sides of
// MPLOT and MINIMIZE.
struct MatrixData {
  std::vector<MatrixId> lhs;
  std::vector<MatrixId> rhs;
  std::optional<size_t> column;  // from 0
  std::string label;
  std::optional<MatrixId> weights;  // ;Wts=matrix on HISTOGRAM
};

struct VariableOptions {
  MatrixData matrices;
  TermList lhs;  // ;Lhs=list
  TermList rhs;  // ;Rhs=list  ;Rh1=list
  TermList rh2;  // ;Rh2=list  ;Inst=list  (;Hfn=list on TOBIT and TRUNCATION)
  // ;Eq1=list, ;Eq2=list, ... by their numbers; an equation that was left out is empty.
  std::vector<TermList> equations;
  TermList skip;  // ;Skip=list: more variables whose missing values drop a row
};

struct WeightOptions {
  std::optional<VariableId> variable;  // ;Wts=name; absent for ONE  (;Count=name on HISTOGRAM)
  bool unscaled = false;               // ;Wts=name,N
  double scale = 1;  // multiplies every weight; makes them average 1 unless they are unscaled
};

// Consecutive rows that belong together: each group has a fixed size, or a variable tells.
struct Grouping {
  size_t size = 0;                     // ;Pds=5
  std::optional<VariableId> variable;  // ;Pds=name: the groups' sizes  ;Cluster=name: their codes

  [[nodiscard]] bool given() const { return size > 0 || variable.has_value(); }
};

struct PanelOptions {
  bool requested = false;             // ;Panel, and the verbs EC2SLS, RE2SLS, FE2SLS and FD2SLS
  Grouping periods;                   // ;Pds=T  ;Pds=name  ;Panel after SETPANEL
  std::optional<VariableId> stratum;  // ;Str=name  ;Grp=name
  bool fixed_effects = false;         // ;Fixed on REGRESS, 2SLS, LOGIT and POISSON
  bool random_effects = false;        // ;Random; ;REM on LOGLINEAR; EC2SLS, RE2SLS
  bool true_fixed_effects = false;    // ;FEM  ;TFE; ;Fixed on PROBIT, TOBIT and the like
  bool period_effects = false;        // ;Time  ;Time=name  ;Period=name
  std::optional<VariableId> period_variable;  // ;Time=name  ;Period=name  ;Effects=name
};

struct CovarianceOptions {
  bool robust = false;           // ;Robust
  int hc_variant = 0;            // ;HC1  ;HC2  ;HC3
  Grouping cluster;              // ;Cluster=name  ;Cluster=n
  bool cluster_switch = false;   // ;Cluster without a value
  Grouping strata;               // ;Stratum=name  ;Stratum=n
  Grouping population;           // ;FPC=name  ;FPC=n: the clusters in a stratum's population
  bool huber = false;            // ;Huber
  bool describe_design = false;  // ;Describe
  bool choice_based = false;     // ;Choice based sampling
  bool degrees_of_freedom_correction = false;  // ;DFC
  OptionText two_step;                         // ;2Step=name
  OptionText replacement;                      // ;CKR=matrix  ;VKZ=matrix
};

// ;Alg=name. The numbers appear in the output.
enum class Algorithm {
  Burg = 0,                      // B, on IDENTIFY
  GridSearch = 1,                // G; also ;MLE on REGRESS
  CochraneOrcutt = 2,            // C
  Dfp = 3,                       // D
  Newton = 4,                    // N or M
  Bhhh = 5,                      // BH
  SteepestDescent = 6,           // ST; stepwise regression on REGRESS
  Bfgs = 7,                      // BF
  Annealing = 8,                 // A
  Lu = 10,                       // LU
  LeastAbsoluteDeviations = 11,  // LA
  Simplex = 12,                  // SI
  DataEnvelopment = 13,          // DE  ;DEA
};

struct MethodOptions {
  Algorithm algorithm = Algorithm::Bfgs;  // ;Alg=name, else the model's usual one
  bool algorithm_chosen = false;          // ;Alg was given
  std::vector<double> grid;               // ;Alg=Grid(lower,upper,step)
  bool iterations_given = false;          // ;Maxit=n or ;LMTest was given
  size_t inner_iterations = 10;           // ;Mxit=n
  bool maximum_likelihood = false;        // ;MLE
};

struct ParameterOptions {
  OptionText start;  // ;Start=list  (;Parameters=list on WALD, PARTIALS and NPREG)
  // The values of ;Start as the command began, where it reads as a list of them: a fit on the way
  // to the model (its pooled form) keeps B, which ;Start=B does not mean.
  std::optional<std::vector<double>> start_values;
  bool load = false;        // ;Load: the start values are the estimates
  OptionText restrictions;  // ;Rst=list
  // The values that ;Rst names (scalars such as S, elements such as B(3)), as they stood when the
  // command began: a fit on the way to the model keeps S, LOGL and B, which ;Rst=...,S does not
  // mean.
  std::vector<std::pair<std::string, double>> restriction_scalars;
  OptionText constraints;     // ;CML:equations
  OptionText fix;             // ;Fix=list; "ALL" for ;FixAll
  bool fix_unlisted = false;  // ;Fix (or ;Fixed) with no list
  OptionText test;            // ;Test:equations  ;Wald:equations  ;CLS:equations  ;RLS:equations
  bool impose_test = false;   // it was ;CLS: or ;RLS: on REGRESS, 2SLS or SURE
  bool test_against_previous = false;  // ;Test:(PR...)
  bool keep_all = false;               // ;Parameters: B and VARB hold the ancillary parameters too
  std::vector<size_t> kept_covariances;  // ;Var=list: the parameters, from 0, that VARB covers
};

struct OutputOptions {
  bool quiet = false;               // ;Quietly, and the equations of IMPUTE
  bool no_warnings = false;         // ;NoWarnings
  bool print_covariance = false;    // ;PrintVC  ;Covariance
  bool show_least_squares = false;  // ;OLS
  bool summary = false;             // ;Summarize
  bool save = false;                // ;Save
  bool as_matrix = false;           // ;Matrix
  bool export_results = false;      // ;Export
  OptionText partial_effects;       // ;Margin  ;Margin=name  ;Partial Effects
  bool at_means = false;            // ;Means
  OptionText table;                 // ;Table=name
  OptionText title;                 // ;Title=text, with its \name references replaced
  OptionText labels;                // ;Labels=list  (;Choices=list on LOGIT)
};

// Each text names the variable to keep; an empty one asks for the usual name.
struct PredictionOptions {
  bool list = false;               // ;List
  bool fill = false;               // ;Fill
  bool clear_sample_only = false;  // ;Clear
  OptionText residuals;            // ;Res=name  ;Ind=name  ;IVB=name
  OptionText fitted;               // ;Keep=name; ;Prob=name where the model has no probabilities
  OptionText probabilities;        // ;Prob=name  ;IVL=name outside the choice family
  OptionText group;                // ;Group=name  ;Group=list
  OptionText conditional_probabilities;  // ;Cprob=name
  OptionText utility;                    // ;Utility=name
  OptionText density;                    // ;Density=name on BIVARIATE
};

// A constant, or a variable that gives each observation its own value.
struct Limit {
  double value = 1;
  std::optional<VariableId> variable;
};

struct LimitOptions {
  std::vector<Limit> values;  // ;Limits=list  ;Levels=list (LOGIT)  ;Threshold=value (BINARY)
  bool upper = false;         // ;Upper
  bool truncation = false;    // ;Truncation
};

struct HeterogeneityOptions {
  bool requested = false;  // ;Het
  // The variables of the disturbance's variance: ;Hfn=list  ;Hf1=list  ;Hfv=list (of v in a
  // frontier)  ;Hfe=list (of e in a panel regression)
  TermList variance;
  // Those of the variance of u, a frontier's inefficiency or a panel's individual effect:
  // ;Hfu=list  ;Hfh=list, and ;Hf2=list on FRONTIER and the linear models
  TermList effect_variance;
  // Those of the second equation's variance: ;Hf2=list on BIVARIATE and the others
  TermList second_variance;
  // Those that move the means of the random parameters: ;Hf2=list on ORDERED
  TermList means;
  // Those of the probability of a zero that is not a count: ;ZIB=list  ;Hfn=list on LOGLINEAR
  TermList zero_inflation;

  [[nodiscard]] bool has_lists() const {
    return !variance.empty() || !effect_variance.empty() || !second_variance.empty() ||
           !means.empty() || !zero_inflation.empty();
  }
  bool correlated = false;         // ;Cor
  bool normal = false;             // ;Normal
  bool logit = false;              // ;Logit
  bool random_parameters = false;  // ;RPM, ;LCM and their like: see MixtureOptions
};

struct SelectionOptions {
  bool requested = false;                        // ;Selection
  bool first_on_zero = false;                    // ;Selection=0: the first rule selects the zeros
  bool second_on_zero = false;                   // ;Selection=1,0: the second does
  bool all_observations = false;                 // ;All
  bool treatment = false;                        // ;Treatment
  std::optional<VariableId> treatment_variable;  // ;Treatment=name
  bool hold = false;                             // ;Hold
  std::optional<VariableId> mills_ratio;         // ;Hold(IMR=name): exists and is all missing
};

enum class DrawType { Random, Halton, Shuffled, LatinHypercube };

struct SimulationOptions {
  std::optional<size_t> points;               // ;Pts=n
  std::optional<size_t> draws;                // ;Draws=n
  std::optional<int> bootstrap_replications;  // ;Nbt=n
  DrawType draw_type = DrawType::Random;      // ;Halton  ;Shuffled  ;MLHS
};

// ;Model=name. Most families also have the form as a field of their own.
struct ModelType {
  int code = 0;  // from the first letters of the name; 0 without ;Model
  std::string name;
};

}  // namespace rorode
