// The vocabulary of the command language. A verb is known by its first four letters.
#pragma once

#include <optional>
#include <string_view>

namespace rorode {

enum class CommandNumber {
  Analyze = 1,
  Draw = 2,
  List = 3,
  MakeTable = 4,
  Rename = 5,
  Open = 6,
  Read = 7,
  Create = 8,
  Calc = 9,
  Sample = 10,
  Reject = 11,
  Model = 12,
  Matrix = 13,
  Execute = 14,
  Stop = 15,
  Save = 16,
  Load = 17,
  Write = 20,
  Clist = 21,
  Recode = 24,
  Include = 25,
  Extract = 27,
  Rows = 28,
  Append = 29,
  String = 30,
  Pens = 31,
  Delete = 32,
  Reset = 33,
  Data = 34,
  Timer = 35,
  Dates = 36,
  Period = 37,
  Close = 38,
  GoTo = 39,
  Labels = 40,
  SetPanel = 41,
  Tags = 42,
  DoIf = 46,
  DoUntil = 47,
  DoWhile = 48,
  DoFor = 49,
  EndDo = 50,
  Local = 51,
  LastModel = 52,
  Display = 53,
  Defaults = 54,
  Merge = 55,
  NoTimer = 56,
  Import = 57,
  Export = 58,
  SetGroup = 59,
  SetChoice = 60,
  Halton = 61,
  Define = 62,
  Cells = 63,
  Reorder = 64,
};

// The numbers are kept in project files. Beside each stands its verb, if it has one.
enum class ModelCode {
  None = 0,
  Regress = 1,                  // CRMO
  TwoStageLeastSquares = 2,     // 2SLS
  Tobit = 3,                    // TOBI
  Truncation = 4,               // TRUN
  Plot = 5,                     // PLOT
  Probit = 6,                   // PROB
  Logit = 7,                    // LOGI
  Switching = 8,                // SWIT
  BivariateProbit = 9,          // BIVA
  Ordered = 10,                 // ORDE
  Dstat = 11,                   // DSTA
  Selection = 12,               // SELE
  Namelist = 13,                // NAME
  DiscreteChoice = 14,          // DISC
  Sure = 15,                    // SURE
  Histogram = 16,               // HIST
  Crosstab = 17,                // CROS
  Grouped = 18,                 // GROU
  Lognormal = 19,               // LOGN
  Minimize = 20,                // MINI
  ThreeStageLeastSquares = 21,  // 3SLS
  Incidental = 22,              // INCI
  Frontier = 23,                // FRON
  Survival = 24,                // SURV
  Sort = 25,                    // SORT
  Poisson = 26,                 // POIS
  Identify = 27,                // IDEN
  PanelRegression = 28,
  NonparametricRegression = 29,    // NPRE
  MaximumScore = 30,               // MSCO
  Armax = 31,                      // ARMA
  RegressVerb = 32,                // REGR
  OlsqVerb = 33,                   // OLSQ
  MatrixPlot = 34,                 // MPLO
  Tscs = 35,                       // TSCS
  FunctionPlot = 36,               // FPLO
  BoxCox = 37,                     // BOXC
  HeteroscedasticRegression = 38,  // HREG
  Wald = 39,                       // WALD
  NonlinearLeastSquares = 40,      // NLSQ
  ScatterMatrixPlot = 41,          // SPLO
  FunctionIntegral = 42,           // FINT
  NonlinearSure = 43,              // NLSU
  Maximize = 44,                   // MAXI
  Tarnex = 45,                     // TARN
  NegativeBinomial = 46,           // NEGB
  NestedTobit = 47,                // NTOB
  MultivariateProbit = 48,         // MPRO
  BivariateTobit = 49,             // BTOB
  GammaCount = 50,                 // GAMM
  Spectral = 51,                   // SPEC
  Kernel = 52,                     // KERN
  ReviewTables = 53,
  Semiparametric = 54,        // SEMI
  ComplementaryLogLog = 55,   // COMP
  Loglinear = 56,             // LOGL
  Burr = 57,                  // BURR
  Gompertz = 58,              // GOMP
  Gmm = 59,                   // GMME
  Classify = 60,              // CLAS
  Tables = 61,                // TABL
  BinaryChoiceAnalysis = 62,  // BINA
  QuantileRegression = 63,    // QREG
  PanelTwoStage = 64,
  Mimic = 65,                           // MIMI
  Match = 66,                           // MATC
  Glim = 67,                            // GLIM
  OrderedLogit = 68,                    // OLOG
  HeteroscedasticLogit = 69,            // HLOG
  GeneralizedNestedLogit = 70,          // GNLO
  RandomParametersLogit = 71,           // RPLO
  LatentClassLogit = 72,                // LCLO
  MultinomialProbit = 73,               // MNPR
  ErrorComponentsLogit = 74,            // ECLO
  ConvertChoiceData = 75,               // NLCO
  ContourPlot = 76,                     // CPLO
  Lowess = 77,                          // LOWE
  Solve = 78,                           // SOLV
  Function = 79,                        // FUNC
  GeneralizedMixedLogit = 80,           // GMXL
  BoxCoxLogit = 81,                     // BCLO
  ScaledLogit = 82,                     // SMNL
  Fractional = 83,                      // FRAC
  CountQuantileRegression = 84,         // QCRE
  LatentClassRandomParameters = 85,     // LCRP
  NonlinearRandomParameters = 86,       // NLRP
  RandomParametersMinimize = 87,        // RPMI
  RandomParametersMaximize = 88,        // RPMA
  RandomRegretLogit = 89,               // RRLO
  Impute = 90,                          // IMPU
  Arctangent = 91,                      // ARCT
  Partials = 92,                        // PART
  Liml = 93,                            // LIML
  Decompose = 94,                       // DECO
  ScaledLatentClass = 95,               // SLCL
  Treatment = 96,                       // TREA
  Simulate = 97,                        // SIMU
  TetrachoricCorrelation = 98,          // TCOR
  PolychoricCorrelation = 99,           // PCOR
  ErrorComponents2sls = 100,            // EC2S
  RandomEffects2sls = 101,              // RE2S
  FixedEffects2sls = 102,               // FE2S
  FirstDifference2sls = 103,            // FD2S
  Frequencies = 104,                    // FREQ
  BoxPlots = 105,                       // BOXP
  PPlot = 106,                          // PPLO
  Correlation = 107,                    // CORR
  Quantiles = 108,                      // QUAN
  Anova = 109,                          // ANOV
  Dogit = 110,                          // DOGI
  Means = 111,                          // MEAN
  Alpha = 112,                          // ALPH
  MarketShareLogit = 113,               // BLPL
  FixedEffectsMultinomialLogit = 114,   // FEML
  RandomEffectsMultinomialLogit = 115,  // REML
  SequentialLogit = 116,                // SEQL
  RandomParametersNonlinear = 117,      // RPNL
  Roster = 118,                         // ROST
  RandomParametersRegret = 119,         // RPRR
  LatentClassRegret = 120,              // LCRR
  BestWorstLogit = 121,                 // BWMN
  BestWorstRandomParameters = 122,      // BWRP
  InstrumentalOrderedProbit = 123,      // IVOP
  Refg = 124,                           // REFG
  PropensityMatch = 125,                // PSMA
  Groups = 126,                         // GRPS
  NonlinearFixedEffects = 127,
  RandomParameters = 128,
};

// These take four capital letters.
std::optional<CommandNumber> FindCommandVerb(std::string_view verb);
std::optional<ModelCode> FindModelVerb(std::string_view verb);

// The name of a model in headings; empty for the codes that have none.
std::string_view ModelName(ModelCode model);
// The four letters that call the model; empty for the codes that no verb calls.
std::string_view ModelVerb(ModelCode model);

}  // namespace rorode
