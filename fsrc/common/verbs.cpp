/*
 * Turns four-letter verbs into the numbers the program works with, and model codes back into verbs
 * and heading names. Two constant tables hold the vocabulary, one for commands and one for models,
 * and the lookups are linear scans of them that change nothing. No spelling stands in both tables,
 * so a caller may try them in either order and get the same answer. A miss comes back as an empty
 * optional or an empty string, never as an error, so reporting an unknown verb is left to the
 * caller.
 */
#include "common/verbs.h"

#include <algorithm>
#include <utility>

namespace rorode {
namespace {

// Each spelling occurs once, so the order of the rows does not affect the result. A verb added
// here should differ in its first four letters from those already present: of two equal spellings,
// the scan would return the upper row's number and never reach the lower one.
constexpr std::pair<std::string_view, CommandNumber> kCommandVerbTable[] = {
    {"ANAL", CommandNumber::Analyze},  {"DRAW", CommandNumber::Draw},
    {"LIST", CommandNumber::List},     {"MAKE", CommandNumber::MakeTable},
    {"RENA", CommandNumber::Rename},   {"OPEN", CommandNumber::Open},
    {"READ", CommandNumber::Read},     {"CREA", CommandNumber::Create},
    {"CALC", CommandNumber::Calc},     {"SAMP", CommandNumber::Sample},
    {"REJE", CommandNumber::Reject},   {"MODE", CommandNumber::Model},
    {"MATR", CommandNumber::Matrix},   {"EXEC", CommandNumber::Execute},
    {"STOP", CommandNumber::Stop},     {"SAVE", CommandNumber::Save},
    {"LOAD", CommandNumber::Load},     {"WRIT", CommandNumber::Write},
    {"CLIS", CommandNumber::Clist},    {"RECO", CommandNumber::Recode},
    {"INCL", CommandNumber::Include},  {"EXTR", CommandNumber::Extract},
    {"ROWS", CommandNumber::Rows},     {"APPE", CommandNumber::Append},
    {"STRI", CommandNumber::String},   {"PENS", CommandNumber::Pens},
    {"DELE", CommandNumber::Delete},   {"RESE", CommandNumber::Reset},
    {"DATA", CommandNumber::Data},     {"TIME", CommandNumber::Timer},
    {"DATE", CommandNumber::Dates},    {"PERI", CommandNumber::Period},
    {"CLOS", CommandNumber::Close},    {"GOTO", CommandNumber::GoTo},
    {"LABE", CommandNumber::Labels},   {"SETP", CommandNumber::SetPanel},
    {"TAGS", CommandNumber::Tags},     {"DOIF", CommandNumber::DoIf},
    {"DOUN", CommandNumber::DoUntil},  {"DOWH", CommandNumber::DoWhile},
    {"DOFO", CommandNumber::DoFor},    {"ENDD", CommandNumber::EndDo},
    {"LOCA", CommandNumber::Local},    {"LAST", CommandNumber::LastModel},
    {"DISP", CommandNumber::Display},  {"DEFA", CommandNumber::Defaults},
    {"MERG", CommandNumber::Merge},    {"NOTI", CommandNumber::NoTimer},
    {"IMPO", CommandNumber::Import},   {"EXPO", CommandNumber::Export},
    {"SETG", CommandNumber::SetGroup}, {"SETC", CommandNumber::SetChoice},
    {"HALT", CommandNumber::Halton},   {"DEFI", CommandNumber::Define},
    {"CELL", CommandNumber::Cells},    {"REOR", CommandNumber::Reorder},
};

// One row serves three lookups: from verb to code, from code to verb, and from code to name.
// Keeping them together means a new model needs one row here besides its enumerator.
struct ModelRow {
  ModelCode code;
  // Empty for a model that no verb calls, such as PanelRegression. Several rows share the empty
  // text, so it cannot serve as a key.
  std::string_view verb;
  // Rows that give only a code and a verb leave this as an empty view, because aggregate
  // initialization value-initializes the missing member. It need not be unique: Regress,
  // RegressVerb and OlsqVerb share "Linear Regression", so a name cannot be turned back into a
  // code.
  std::string_view name;
};

// The rows follow the numbers of ModelCode, but nothing indexes by position, since the lookups
// search for a matching member. ModelCode::None has no row and so counts as not found. "REGR" and
// "OLSQ" lead to codes of their own, while ModelCode::Regress is reached by "CRMO"; code that
// handles linear regression has to expect all three.
constexpr ModelRow kModelVerbTable[] = {
    {ModelCode::Regress, "CRMO", "Linear Regression"},
    {ModelCode::TwoStageLeastSquares, "2SLS", "Two Stage Lst.Sqr"},
    {ModelCode::Tobit, "TOBI", "Tobit - Censored"},
    {ModelCode::Truncation, "TRUN", "Truncation"},
    {ModelCode::Plot, "PLOT", "Plotter"},
    {ModelCode::Probit, "PROB", "Probit"},
    {ModelCode::Logit, "LOGI", "Logit"},
    {ModelCode::Switching, "SWIT", "Switching Regr"},
    {ModelCode::BivariateProbit, "BIVA", "Bivariate Probit"},
    {ModelCode::Ordered, "ORDE", "Ordered Probit"},
    {ModelCode::Dstat, "DSTA", "Dstat"},
    {ModelCode::Selection, "SELE", "Selection"},
    {ModelCode::Namelist, "NAME", "Namelist"},
    {ModelCode::DiscreteChoice, "DISC", "Discrete Choice"},
    {ModelCode::Sure, "SURE", "SURE"},
    {ModelCode::Histogram, "HIST", "Histogram"},
    {ModelCode::Crosstab, "CROS", "Crosstab"},
    {ModelCode::Grouped, "GROU", "Grouped Data Regr"},
    {ModelCode::Lognormal, "LOGN", "Lognormal Regr"},
    {ModelCode::Minimize, "MINI", "Minimization"},
    {ModelCode::ThreeStageLeastSquares, "3SLS", "3 Stage Lst.Sqr."},
    {ModelCode::Incidental, "INCI", "Incidental Trunc."},
    {ModelCode::Frontier, "FRON", "Frontier"},
    {ModelCode::Survival, "SURV", "Survival"},
    {ModelCode::Sort, "SORT", "Sort"},
    {ModelCode::Poisson, "POIS", "Poisson Regr."},
    {ModelCode::Identify, "IDEN", "Identify"},
    {ModelCode::PanelRegression, "", "Panel Regression"},
    {ModelCode::NonparametricRegression, "NPRE", "NonParametric Reg."},
    {ModelCode::MaximumScore, "MSCO", "Maximum Score"},
    {ModelCode::Armax, "ARMA", "ARMAX"},
    {ModelCode::RegressVerb, "REGR", "Linear Regression"},
    {ModelCode::OlsqVerb, "OLSQ", "Linear Regression"},
    {ModelCode::MatrixPlot, "MPLO", "MPLOT"},
    {ModelCode::Tscs, "TSCS", "Time Series Cros."},
    {ModelCode::FunctionPlot, "FPLO", "FPLOT"},
    {ModelCode::BoxCox, "BOXC", "Box Cox Regr."},
    {ModelCode::HeteroscedasticRegression, "HREG", "Hetero. Regr."},
    {ModelCode::Wald, "WALD", "Wald"},
    {ModelCode::NonlinearLeastSquares, "NLSQ", "Nonlinear LstSqr"},
    {ModelCode::ScatterMatrixPlot, "SPLO", "SPLOT"},
    {ModelCode::FunctionIntegral, "FINT", "Function Integrate"},
    {ModelCode::NonlinearSure, "NLSU", "Nonlinear SURE"},
    {ModelCode::Maximize, "MAXI", "Maximization"},
    {ModelCode::Tarnex, "TARN", "TARNEX/Disc Choice"},
    {ModelCode::NegativeBinomial, "NEGB", "Negative Binomial"},
    {ModelCode::NestedTobit, "NTOB", "Nested Tobit"},
    {ModelCode::MultivariateProbit, "MPRO", "Multivariate Probit"},
    {ModelCode::BivariateTobit, "BTOB", "Bivariate Tobit"},
    {ModelCode::GammaCount, "GAMM", "Gamma (Count) Regr."},
    {ModelCode::Spectral, "SPEC", "Spectral Analysis"},
    {ModelCode::Kernel, "KERN", "Kernel Density"},
    {ModelCode::ReviewTables, "", "Review Tables"},
    {ModelCode::Semiparametric, "SEMI", "Semiparametric (K&S)"},
    {ModelCode::ComplementaryLogLog, "COMP", "CompLogLog Model"},
    {ModelCode::Loglinear, "LOGL", "LogLinear Models"},
    {ModelCode::Burr, "BURR", "Burr Binary Choice"},
    {ModelCode::Gompertz, "GOMP", "Gompertz Binary Ch."},
    {ModelCode::Gmm, "GMME", "GMME - GM Moments"},
    {ModelCode::Classify, "CLAS", "Classification"},
    {ModelCode::Tables, "TABL", "Tables - DSTATS"},
    {ModelCode::BinaryChoiceAnalysis, "BINA", "Analyze Binary Ch"},
    {ModelCode::QuantileRegression, "QREG", "Quantile Regression"},
    {ModelCode::PanelTwoStage, "", "Panel 2SLS"},
    {ModelCode::Mimic, "MIMI", "MIMIC Models"},
    {ModelCode::Match, "MATC", "PScore Matching"},
    {ModelCode::Glim, "GLIM", "Gompertz Binary Ch."},
    {ModelCode::OrderedLogit, "OLOG", "Arctan Binary Choice"},
    {ModelCode::HeteroscedasticLogit, "HLOG"},
    {ModelCode::GeneralizedNestedLogit, "GNLO"},
    {ModelCode::RandomParametersLogit, "RPLO"},
    {ModelCode::LatentClassLogit, "LCLO"},
    {ModelCode::MultinomialProbit, "MNPR"},
    {ModelCode::ErrorComponentsLogit, "ECLO"},
    {ModelCode::ConvertChoiceData, "NLCO"},
    {ModelCode::ContourPlot, "CPLO"},
    {ModelCode::Lowess, "LOWE"},
    {ModelCode::Solve, "SOLV"},
    {ModelCode::Function, "FUNC"},
    {ModelCode::GeneralizedMixedLogit, "GMXL"},
    {ModelCode::BoxCoxLogit, "BCLO"},
    {ModelCode::ScaledLogit, "SMNL"},
    {ModelCode::Fractional, "FRAC"},
    {ModelCode::CountQuantileRegression, "QCRE"},
    {ModelCode::LatentClassRandomParameters, "LCRP"},
    {ModelCode::NonlinearRandomParameters, "NLRP"},
    {ModelCode::RandomParametersMinimize, "RPMI"},
    {ModelCode::RandomParametersMaximize, "RPMA"},
    {ModelCode::RandomRegretLogit, "RRLO"},
    {ModelCode::Impute, "IMPU"},
    {ModelCode::Arctangent, "ARCT"},
    {ModelCode::Partials, "PART"},
    {ModelCode::Liml, "LIML"},
    {ModelCode::Decompose, "DECO"},
    {ModelCode::ScaledLatentClass, "SLCL"},
    {ModelCode::Treatment, "TREA"},
    {ModelCode::Simulate, "SIMU"},
    {ModelCode::TetrachoricCorrelation, "TCOR"},
    {ModelCode::PolychoricCorrelation, "PCOR"},
    {ModelCode::ErrorComponents2sls, "EC2S"},
    {ModelCode::RandomEffects2sls, "RE2S"},
    {ModelCode::FixedEffects2sls, "FE2S"},
    {ModelCode::FirstDifference2sls, "FD2S"},
    {ModelCode::Frequencies, "FREQ"},
    {ModelCode::BoxPlots, "BOXP"},
    {ModelCode::PPlot, "PPLO"},
    {ModelCode::Correlation, "CORR"},
    {ModelCode::Quantiles, "QUAN"},
    {ModelCode::Anova, "ANOV"},
    {ModelCode::Dogit, "DOGI"},
    {ModelCode::Means, "MEAN"},
    {ModelCode::Alpha, "ALPH"},
    {ModelCode::MarketShareLogit, "BLPL"},
    {ModelCode::FixedEffectsMultinomialLogit, "FEML"},
    {ModelCode::RandomEffectsMultinomialLogit, "REML"},
    {ModelCode::SequentialLogit, "SEQL"},
    {ModelCode::RandomParametersNonlinear, "RPNL"},
    {ModelCode::Roster, "ROST"},
    {ModelCode::RandomParametersRegret, "RPRR"},
    {ModelCode::LatentClassRegret, "LCRR"},
    {ModelCode::BestWorstLogit, "BWMN"},
    {ModelCode::BestWorstRandomParameters, "BWRP"},
    {ModelCode::InstrumentalOrderedProbit, "IVOP"},
    {ModelCode::Refg, "REFG"},
    {ModelCode::PropensityMatch, "PSMA"},
    {ModelCode::Groups, "GRPS"},
    {ModelCode::NonlinearFixedEffects, "", "Fixed Effects Panel"},
    {ModelCode::RandomParameters, "", "Random Coefficients"},
};

}  // namespace

// The comparison is exact in length and case, so the caller must cut and capitalize first: "CREA"
// gives CommandNumber::Create, but "CREATE" and "crea" give nothing.
std::optional<CommandNumber> FindCommandVerb(std::string_view verb) {
  for (const auto& [spelling, number] : kCommandVerbTable) {
    if (spelling == verb) return number;
  }
  // Reached for model verbs too: "PROB" is not in this table and has to be looked up with
  // FindModelVerb.
  return std::nullopt;
}

// Matches as strictly as FindCommandVerb does. For example, "3SLS" gives
// ModelCode::ThreeStageLeastSquares, while "MODE" gives nothing because it is a command verb.
std::optional<ModelCode> FindModelVerb(std::string_view verb) {
  // The projection makes the search compare only the verb member; the result is a pointer to the
  // row, or the end of the table.
  const auto row = std::ranges::find(kModelVerbTable, verb, &ModelRow::verb);
  // The test for an empty verb is needed because some rows have none. Without it, "" would match
  // the first such row and return PanelRegression. The test for the end must come before the row
  // is read.
  if (verb.empty() || row == std::end(kModelVerbTable)) return std::nullopt;
  return row->code;
}

// The view refers to a string literal, so it stays valid for the life of the program and callers
// may keep it without copying.
std::string_view ModelVerb(ModelCode model) {
  const auto row = std::ranges::find(kModelVerbTable, model, &ModelRow::code);
  // Two cases give the same empty answer: a code without a row, such as None, and a row whose verb
  // is empty, such as ReviewTables. Callers cannot tell them apart.
  return row == std::end(kModelVerbTable) ? "" : row->verb;
}

// Having a verb does not imply having a name, nor the reverse: HeteroscedasticLogit has "HLOG" and
// no name, while RandomParameters has "Random Coefficients" and no verb. A heading built from this
// must allow for the empty text.
std::string_view ModelName(ModelCode model) {
  const auto row = std::ranges::find(kModelVerbTable, model, &ModelRow::code);
  return row == std::end(kModelVerbTable) ? "" : row->name;
}

}  // namespace rorode
