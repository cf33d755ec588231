/*
 * Checks the command text that the builder's dialogs write, with a table of cases for each form. A
 * case takes its steps on a new form whose main page has been filled in, and Expect compares what
 * comes out with the text or the refusal in the table. Tests that must change equation lists or
 * trees directly drive a FormFiller themselves. The cases pin down what is left out as much as
 * what is written: a setting that does not fit the chosen model often stays silent, and a missing
 * value gives a refusal instead of a command.
 */
#include <gtest/gtest.h>

#include "builder/dialogs/tree_dialog.h"
#include "builder/groups.h"
#include "form_filler.h"

namespace rorode::builder {
namespace {

// One row of a table. With no steps it tests the form as the filled main page leaves it, and with
// an empty outcome nothing but the closing "$" may follow the start.
struct Case {
  std::vector<Step> steps;
  // What follows the variables of the main page, without the "$"; or the refusal.
  std::string outcome;
};

// The last character of an outcome tells a refusal from a command. "Please enter a number." is
// compared as it stands, while ";Ar1" for REGRESS becomes "REGRESS;Lhs=Y;Rhs=ONE,X;Ar1$". A
// refusal in a table must therefore end in a full stop, and the text of a command must not.
void Expect(const std::string& name, const std::string& start, const std::vector<Case>& cases,
            const KnownNames& names = SampleNames()) {
  for (const auto& [steps, outcome] : cases) {
    // A new form for each case, so no setting is carried from one row of the table to the next.
    FormFiller form(name, names);
    // The main page is filled before the steps, so a step can replace what it put there, as the
    // case with the dependent variable "nobody" does for KERNEL.
    form.FillMainPage();
    form.Do(steps);
    EXPECT_EQ(form.Outcome(), outcome.ends_with('.') ? outcome : start + outcome + '$');
  }
}

// Alone this gives ";Wts=w"; with the step "No scaling" after it, ";Wts=w,N".
const Step kWeight{"Weight using variable:", "w"};
const Step kRobust{"Robust VC matrix/Phil.-Perron test:"};
// Both REGRESS and 2SLS have this caption, and both write ";Ar1" for it.
const Step kCorrect{"Correct for autocorrelation using:"};
const std::string kNoName = "Please specify a variable name.";
// The message for a panel model or an autocorrelation correction without its number of periods.
// TSCS gives it for a negative number too.
const std::string kNoPeriods = "Please specify a number of periods.";

// The clauses follow an order of their own, not that of the steps: least absolute deviations is
// chosen before the MLE results, yet the text is ";MLE;Alg=LAD;Nbt=25". A box that is named a
// second time without a value is cleared with what hangs on it, so the third case loses both the
// weight and its "N".
TEST(CommandText, Regress) {
  // A panel changes what other settings mean. The number 2 given for autocorrelation comes out as
  // ";Lags=2", since ";Pds=5" then holds the periods of the panel, and the Phillips-Perron test
  // disappears altogether. Within the panel, choosing random coefficients drops the group means
  // that were ticked before.
  const Step panel{"Panel data model"};
  // Written beside least absolute deviations, but dropped once the correction for autocorrelation
  // is on: the two steps together give ";Ar1" alone.
  const Step mle{"MLE results also displayed"};
  // Numbers are rewritten in a plain form, so "-.5" and "1e-1" become -0.5 and 0.1 in
  // ";Alg=Grid(-0.5,0.5,0.1)", and the grid search leaves no ";Maxit" from the 9 entered before
  // it. The Phillips-Perron test without a number means 0 periods, whereas autocorrelation without
  // one is refused. Names kept without a GARCH model, and standardizing with nothing to plot or
  // keep, write nothing. With the omitted variables, the stepwise method replaces ";Ar1", and the
  // variables forced to enter become ";Rh2=W".
  Expect(
      "REGRESS", "REGRESS;Lhs=Y;Rhs=ONE,X",
      {{{}, ""},
       {{kWeight,
         {"No scaling"},
         kRobust,
         {"hetero. HC1"},
         kCorrect,
         {"Cochrane-Orcutt algorithm"},
         {"Maximum iterations:", "50"},
         {"Keep residuals as variable:", "e"}},
        ";Wts=w,N;Het;HC1;Ar1;Alg=C;Maxit=50;Res=e"},
       {{kWeight, {"No scaling"}, {"Weight using variable:"}}, ""},
       {{{"Use least absolute deviations estimator with", "25"}, mle}, ";MLE;Alg=LAD;Nbt=25"},
       {{{"GARCH in mean (P,Q)", "2"}, {"Keep cond. vars. as"}},
        ";Model=GARCH(1,2,1);Cvar=COND_VAR"},
       {{{"Keep cond. vars. as", "v"}}, ""},
       {{mle, kCorrect}, ";Ar1"},
       {{kCorrect, {"Maximum iterations:", "9"}, {"Grid search", "-.5", "0.5", "1e-1"}},
        ";Ar1;Alg=Grid(-0.5,0.5,0.1)"},
       {{kCorrect,
         {"Analyze omitted variables:", "Z"},
         {"Stepwise regression"},
         {"Force variables to enter:", "W"}},
        ";Alg=Step;Rh2=W"},
       {{kRobust, {"Phillips-Perron test", "4"}}, ";PPT;Pds=4"},
       {{kRobust, {"Phillips-Perron test"}}, ";PPT;Pds=0"},
       {{kRobust, {"autocorrelation"}}, kNoPeriods},
       {{kRobust, {"Phillips-Perron test", "4"}, panel}, ";Panel"},
       {{kRobust, {"autocorrelation", "2"}, panel, {"Fixed periods", "5"}}, ";Lags=2;Panel;Pds=5"},
       {{panel,
         {"Stratification variable:", "g"},
         {"Random effects"},
         {"Heteroscedasticity robust VC matrix (White)"},
         {"Compute group means estimator"}},
        ";Panel;Str=g;Random;Means;Het"},
       {{panel,
         {"Compute group means estimator"},
         {"Random coefficents"},
         {"Group labels:", "a,b"}},
        ";Panel;RCM;Labels=a,b"},
       {{{"Standardize residuals before plotting or keeping"}, {"All Observations"}}, ";Fill"},
       {{{"Standardize residuals before plotting or keeping"},
         {"Plot residuals"},
         {"Against variable:", "Z"}},
        ";Standardize;Plot(Z)"},
       {{panel, {"Fixed periods"}}, kNoPeriods},
       {{{"Weight using variable:", "nobody"}}, "Please specify a weight variable."},
       {{{"Analyze omitted variables:"}}, "Please specify at least one omitted variable."},
       {{{"Keep predictions as variable:", " "}}, kNoName},
       {{{"Keep model results for table as:"}}, "Please specify a table name."},
       {{{"Keep residuals as variable:", "residuals"}}, "Please enter no more than 8 characters."},
       {{panel, {"Fixed periods", "1.5"}}, "Please enter an integer."},
       {{{"Impose and test the restrictions:", "b(2)=0$"}},
        "Please leave out the \"$\": it cannot be used here."}});
}

// The robust box gives ";Het" by itself, but with autocorrelation chosen under it there is
// ";Pds=3" and no ";Het". Without a panel on this form the lags go into ";Pds".
TEST(CommandText, TwoStageLeastSquares) {
  // A restriction follows a colon, not an equals sign, and is copied as typed, blanks included:
  // "b(2) = 1" stays so in ";Cls:b(2) = 1".
  Expect("2SLS", "2SLS;Lhs=Y;Rhs=ONE,X;Inst=ONE,X,Z",
         {{{{"Use robust covariance matrix for:"}, kCorrect, {"MLE"}}, ";Het;Ar1;Alg=MLE"},
          {{{"Use robust covariance matrix for:"},
            {"autocorrelation", "3"},
            {"Degrees of freedom correction in residual variance"},
            {"Use Hatanaka estimator"},
            {"Impose and test the restrictions:", "b(2) = 1"}},
           ";Pds=3;DFC;Cls:b(2) = 1;Hatanaka"},
          {{{"Use robust covariance matrix for:"}, {"autocorrelation"}}, kNoPeriods}});
}

// Besides the probit form itself, this covers settings found on other forms too, such as
// tolerances, starting values, restrictions and clusters. They are tried in detail here and more
// briefly in the tests that follow.
TEST(CommandText, ProbitAndTheSharedDialogs) {
  const Step panel{"Use panel data (Default is random effects model):"};
  const Step five{"Fixed number of periods", "5"};
  // The step gives no number of classes, and the command comes out with ";Pts=5".
  const Step classes{"Latent classes model: Specify number of support points (classes)"};
  // The last of the two cases with a single label "a" names this box again at the end, which
  // clears it: the stratifying variable and its label go with it, and nothing is written.
  const Step effects{"Display marginal effects"};
  // The name for the kept variable goes inside the clause, as ";Hold(IMR=m)", and is no clause of
  // its own.
  const Step hold{"Keep results for sample selection model"};
  // The tolerances show how numbers are read and written: "1e-4" becomes 0.0001, 0.1234567 keeps
  // its seven decimals and "+7" loses its sign. A decimal comma, as in "0,5", and "inf" are
  // refused. The Lagrange multiplier test appears as ";Maxit=0". Of the three kinds of
  // restriction, ";Test" and ";CML" take a colon and ";Rst" an equals sign. A cluster may be a
  // variable or a size, as its refusal says.
  Expect("PROBIT", "PROBIT;Lhs=Y;Rhs=ONE,X",
         {{{kWeight,
            {"Use choice based sampling"},
            {"Bivariate probit, Abowd", "ONE,Z"},
            panel,
            five,
            {"Fixed effects model"},
            effects,
            {"Stratify using variable:", "G"}},
           ";ChoiceBased;Wts=w;Rh2=ONE,Z;Sel;Pds=5;FixedEffects;Margin=G"},
          {{{"Use heteroscedastic model:", "Z"}}, ";Het;Hfn=Z"},
          {{{"Use heteroscedastic model:"}, {"Arctangent"}}, ";Model=Arctangent"},
          {{panel, {"Varies, indicated by variable:", "T"}, classes}, ";Pds=T;LCModel;Pts=5"},
          {{hold,
            {"Keep IMR as variable:", "m"},
            effects,
            {"Stratify using variable:", "G"},
            {"Label strata:", "a,b"}},
           ";Hold(IMR=m);Margin=G(a,b)"},
          {{effects, {"Stratify using variable:", "G"}, {"Label strata:", "a"}, effects}, ""},
          {{{"Use alternate algorithm:"},
            {"Set starting values:", "0,1"},
            {"Function:", "1e-4"},
            {"Gradient:", "0.1234567"},
            {"Hermite:", "20"},
            {"Set max. iterations:", "+7"},
            {"Technical output level:"},
            {"3"}},
           ";Alg=BFGS;Start=0,1;Tlf=0.0001;Tlg=0.1234567;Hpt=20;Maxit=7;Output=3"},
          {{{"Test the linear restrictions:", "x=0"},
            {"Perform Lagrange Multiplier test at start values"},
            {"Impose equality/fixed value restrictions:", "a,0"},
            {"Impose general linear restrictions", "x=1"},
            {"Display estimated covariance matrix"},
            {"Keep ancillary parameters"},
            {"Use cluster robust VC: Cluster=", "G"}},
           ";Test:x=0;Maxit=0;Rst=a,0;CML:x=1;Parameters;PrintVC;Cluster=G"},
          {{panel}, kNoPeriods},
          {{{"Bivariate probit, Poirier"}}, "Please specify at least one covariate variable."},
          {{{"Keep probabilities as variable:"}}, kNoName},
          {{{"Use cluster robust VC: Cluster="}}, "Please specify a cluster variable or size."},
          {{{"Function:", "0,5"}}, "Please enter a number."},
          {{{"Function:", "inf"}}, "Please enter a number."}});
}

// The effects of a panel are written when they are chosen: a fixed number of 4 periods gives
// ";Pds=4" and nothing about the model, while ticking random or fixed effects adds
// ";RandomEffects" or ";FEM".
TEST(CommandText, Logit) {
  const Step panel{"Use panel data, with:"};
  // In the first case the panel is set up before the heteroscedastic model, but ";Het", the Burr
  // model and ";Rh2=Z" come before ";Pds=T". The step for the latent class model carries two
  // values, of which 4 comes out as the periods and 2 as the number of classes.
  Expect("LOGIT (Binomial)", "LOGIT;Lhs=Y;Rhs=ONE,X",
         {{{panel,
            {"Random effects"},
            {"Varies, indicated by variable:", "T"},
            {"Use heteroscedastic model:", "Z"},
            {"Burr (Scobit) Model"},
            {"Keep probabilities as variable:", "P"}},
           ";Het;Model=Burr;Rh2=Z;Pds=T;RandomEffects;Prob=P"},
          {{panel, {"Fixed number:", "4"}}, ";Pds=4"},
          {{panel, {"Fixed effects (unconditional MLE)"}, {"Fixed number:", "4"}}, ";Pds=4;FEM"},
          {{panel, {"Latent class model", "4", "2"}}, ";Pds=4;LCModel;Pts=2"}});
}

TEST(CommandText, Poisson) {
  // Four of the cases with this refusal each lack something: the first all three conditions, the
  // others heterogeneity, the covariates or the normal distribution in turn. With the three
  // together the command is ";ZIP=N;Cor;Het;Rh2=ONE,Z". Choosing the hurdle model afterwards makes
  // the question moot, and ";Hurdle" comes out without a refusal.
  const std::string kExogenousZero =
      "Endogenous Zero P needs Heterogeneity, covariates and the normal splitting distribution.";
  const Step panel{"Panel data:"};
  // Heterogeneity without the normal distribution gives ";ZIP;Het;Logit". The hurdle model drops
  // the heterogeneity but keeps a chosen link, as in ";Hurdle;Cloglog".
  const Step zip{"ZIP model"};
  const Step seven{"Fixed number:", "7"};
  // The two values are the number of points and the second list of variables, ";Pts=3;Rh2=ONE". In
  // the latent class form the list is left out, and ";LCM" follows the points.
  const Step semiparametric{"Use semiparametric model", "3", "ONE"};
  // Truncation and censoring share ";Limit" and differ in what follows it: ";Truncation;Upper" for
  // truncation at the right, ";Maximum" for censoring at the left. The limit 1234567 must come out
  // in full, not rounded or with an exponent. A lognormal random effect is written as ";Normal".
  // Exogenous underreporting adds ";NoCorr" and may take the logit link, which the endogenous kind
  // refuses.
  Expect(
      "POISSON", "POISSON;Lhs=Y;Rhs=ONE,X",
      {{{{"Negative Binomial"}, panel, {"Random effects"}, {"lognormal"}, seven},
        ";Model=NegBin;Pds=7;Random;Normal"},
       {{panel, {"Fixed effects: Unconditional MLE"}, seven}, ";Pds=7;FEM"},
       {{panel, seven, semiparametric, {"Use intermittency model"}}, ";Pds=7;Pts=3;Rh2=ONE;ZIP"},
       {{panel,
         seven,
         semiparametric,
         {"Latent class form of the model"},
         {"Keep predicted group as variable:", "c"}},
        ";Pds=7;Pts=3;LCM;Group=c"},
       {{{"Truncation"}, {"Right", "9"}}, ";Limit=9;Truncation;Upper"},
       {{{"Censoring"}, {"Left", "1234567"}}, ";Limit=1234567;Maximum"},
       {{{"Sample selection model"}, {"Use ML estimator"}, {"Incidental truncation model"}},
        ";Sel;MLE;ALL"},
       {{zip, {"normal"}, {"Heterogeneity"}, {"Endogenous Zero P"}, {"Use covariates:", "ONE,Z"}},
        ";ZIP=N;Cor;Het;Rh2=ONE,Z"},
       {{zip, {"Heterogeneity"}}, ";ZIP;Het;Logit"},
       {{zip, {"Heterogeneity"}, {"Hurdle model"}, {"cloglog"}}, ";Hurdle;Cloglog"},
       {{{"Underreporting model:", "Z"}, {"Heterogeneity/Exogenous"}, {"logit"}},
        ";Rh2=Z;Het;NoCorr;Logit"},
       {{panel}, kNoPeriods},
       {{zip, {"Endogenous Zero P"}}, kExogenousZero},
       {{zip, {"normal"}, {"Endogenous Zero P"}, {"Use covariates:", "ONE,Z"}}, kExogenousZero},
       {{zip, {"normal"}, {"Heterogeneity"}, {"Endogenous Zero P"}}, kExogenousZero},
       {{zip, {"Heterogeneity"}, {"Endogenous Zero P"}, {"Use covariates:", "ONE,Z"}},
        kExogenousZero},
       {{zip, {"Endogenous Zero P"}, {"Hurdle model"}}, ";Hurdle"},
       {{{"Underreporting model:", "Z"}, {"Heterogeneity/Endogenous"}, {"logit"}},
        "The endogenous underreporting model takes the normal link only."}});
}

// Unlike the Poisson form, this one names its model even when nothing is chosen: ";Model=NB1"
// stands in each command here except the one where Negbin 2 replaces it.
TEST(CommandText, NegativeBinomial) {
  // Where random effects are not chosen, ";Fixed" is written after the periods. The Poisson form
  // says nothing in that place.
  const Step panel{"Panel data:"};
  const Step zip{"ZIP model"};
  // The refusal is about pairs that exclude each other, such as normal heterogeneity with NegBin
  // P. NegBin P together with Negbin 2 is accepted, and then both models are written,
  // ";Model=NB2;Model=NBP".
  const std::string kOneForm =
      "Choose one of Normal Heterogeneity, NegBin 1, NegBin P and NegBin X.";
  // Censoring with the value 1 and no side chosen gives the limit alone, and the left side adds
  // ";Maximum". The limit need not be whole, since 2.5 is taken. Ticking heterogeneous dispersion
  // without covariates is refused, not ignored.
  Expect(
      "NEGBIN", "NEGBIN;Lhs=Y;Rhs=ONE,X",
      {{{}, ";Model=NB1"},
       {{{"Negbin 2"}, {"NegBin P"}}, ";Model=NB2;Model=NBP"},
       {{{"NegBin X"}, {"Keep probabilities as variable:", "p"}}, ";Model=NB1;Model=NBX;Prob=p"},
       {{{"Normal Heterogeneity"}}, ";Model=NB1;Het"},
       {{{"Truncation"}, {"Right", "9"}}, ";Model=NB1;Limit=9;Truncation;Upper"},
       {{{"Censoring"}, {"Left", "2.5"}}, ";Model=NB1;Limit=2.5;Maximum"},
       {{{"Heterogeneous dispersion"}, {"Covariate variables:", "ONE,Z"}}, ";Model=NB1;Hfn=ONE,Z"},
       {{panel, {"random effects"}, {"Fixed number:", "4"}, {"lognormal"}},
        ";Model=NB1;Pds=4;Random;Normal"},
       {{panel, {"Varies, indicated by variable:", "T"}}, ";Model=NB1;Pds=T;Fixed"},
       {{zip, {"normal"}, {"Use covariates:", "ONE,Z"}}, ";Model=NB1;ZIP=N;Rh2=ONE,Z"},
       {{zip, {"Display marginal effects"}}, ";Model=NB1;ZIP;Margin"},
       {{{"NegBin P"}, {"Censoring", "1"}}, ";Model=NB1;Limit=1"},
       {{{"Normal Heterogeneity"}, {"NegBin P"}}, kOneForm},
       {{{"Heterogeneous dispersion"}}, "Please specify at least one covariate variable."},
       {{panel}, kNoPeriods}});
}

// The survival dialogs come in three forms, parametric, semiparametric and nonparametric. All
// three begin the command with SURVIVAL, so they are told apart by what follows it, such as the
// model that just the parametric form writes.
TEST(CommandText, Survival) {
  // Written for the lognormal model as ";Limit=5;Truncation;Upper", but left out when the model is
  // the generalized gamma.
  const Step truncate{"Truncate"};
  const Step plot{"Plot hazard and survival functions"};
  // Used with all three forms, and each writes the integrated hazard to ";Res=ih".
  const Step integrated{"Keep integrated hazard as variable:", "ih"};
  // Generalized F fills in a parameter that is not given with its name: 1.5 for the first alone
  // gives F(1.5,M2), and 3 for the second alone gives F(M1,3). The generalized gamma takes no
  // split population and the proportional hazards model no scale heterogeneity, so these are
  // dropped without a word even when they were entered first. Time varying covariates need their
  // number of periods, and a truncation set beforehand does not change that refusal.
  Expect("SURVIVAL MODEL (Parametric)", "SURVIVAL;Lhs=Y;Rhs=ONE,X",
         {{{}, ";Model=Weibull"},
          {{{"Unobserved heterogeneity"}, {"Time varying covariates:"}, {"Fixed number:", "4"}},
           ";Model=Weibull;Heterogeneity;Pds=4"},
          {{{"Generalized F"}, {"M1:", "1.5"}}, ";Model=F(1.5,M2)"},
          {{{"Generalized F"}, {"M2:", "3"}}, ";Model=F(M1,3)"},
          {{{"Generalized F"}, {"M1:", "2"}, {"M2:", "3"}}, ";Model=F(2,3)"},
          {{{"Generalized Gamma"}, {"Specify theta:", "1.5"}, {"Treat theta as fixed"}},
           ";Model=Gamma;Theta=1.5;Fix"},
          {{truncate, {"Above", "5"}, {"Time varying covariates:"}, {"Gompertz"}}, kNoPeriods},
          {{truncate, {"Above", "5"}, {"Generalized Gamma"}}, ";Model=Gamma"},
          {{{"Lognormal"}, truncate, {"Above", "5"}}, ";Model=Normal;Limit=5;Truncation;Upper"},
          {{{"Loglogistic"},
            {"Display hazard and survival for individuals"},
            integrated,
            {"Keep hazard function as variable:", "hf"},
            {"All Observations"},
            plot,
            {"Split population:", "ONE,Z"},
            {"Scale heterogeneity:", "Z"},
            {"Logit instead of normal model"}},
           ";Model=Logistic;List;Plot;Res=ih;Keep=hf;Fill;Rh2=ONE,Z;Logit;Hfn=Z"},
          {{{"Split population:", "Z"}, {"Logit instead of normal model"}, {"Generalized Gamma"}},
           ";Model=Gamma"},
          {{{"Inverse Gaussian"}, {"Scale heterogeneity:", "Z"}}, ";Model=InverseGauss;Hfn=Z"},
          {{{"Scale heterogeneity:", "Z"}, {"Proportional Hazards"}}, ";Model=ProportionalHazard"},
          {{{"Time varying covariates:"}}, kNoPeriods},
          {{{"Censor using variable:"}}, "Please specify a censor variable."}});
  // The censoring variable joins the dependent one in the same clause, so the start of the command
  // is different and needs a table of its own.
  Expect("SURVIVAL MODEL (Parametric)", "SURVIVAL;Lhs=Y,W;Rhs=ONE,X",
         {{{{"Censor using variable:", "W"}, kWeight, {"No scaling"}}, ";Wts=w,N;Model=Weibull"}});
  // No model is written here. ";Keep" holds the survival rate, whereas on the other two forms the
  // same clause holds the hazard function. The time dependent covariate is copied with the
  // parentheses it was typed in.
  Expect("SURVIVAL MODEL (Semiparametric)", "SURVIVAL;Lhs=Y;Rhs=ONE,X",
         {{{}, ""},
          {{{"Define time dependent covariate:", "(X)"},
            {"Stratify using variable:", "G"},
            plot,
            integrated,
            {"Keep survival rate as variable:", "sr"}},
           ";TVC=(X);Str=G;Plot;Res=ih;Keep=sr"},
          {{{"Define time dependent covariate:"}}, "Please specify a time dependent covariate."},
          {{{"Stratify using variable:", "nobody"}}, "Please specify a stratify variable."}});
  // There are no independent variables, so the start ends at the dependent one. Keeping the
  // duration times is written as ";Fill".
  Expect("SURVIVAL MODEL (Nonparametric)", "SURVIVAL;Lhs=Y",
         {{{}, ""},
          {{{"Stratify using variable:", "G"},
            {"Display hazard and survival for individuals"},
            plot,
            {"Set number of table intervals:", "10"},
            integrated,
            {"Keep hazard function as variable:", "hf"},
            {"Keep duration times"}},
           ";Str=G;List;Plot;Int=10;Res=ih;Keep=hf;Fill"},
          {{{"Set number of table intervals:"}}, "Please specify a number of table intervals."},
          {{{"Keep hazard function as variable:"}}, kNoName}});
}

TEST(CommandText, FunctionsOfTheUser) {
  // The filled main page leaves the function empty, as the refusal of the case without steps
  // shows. That is why this step comes first in the other cases.
  const Step function{"Function:", "b0+b1*X"};
  // Needs instruments. Without a number of lags it writes ";Pds=0", with 4 of them ";Pds=4", and
  // going back to least squares drops both the lags and the instruments.
  const Step gmm{"GMM"};
  const Step instruments{"Instrumental variables:", "ONE,Z"};
  const Step fix{"Fix parameters at start values:", "b0"};
  // The labels and start values are written even when they are empty, so ";Labels=;Start=" stands
  // in most of these outcomes. Fixing all parameters takes the place of the list of those to fix:
  // after "b0" has been entered, the command still has ";FixAll" and no ";Fix=b0". The alternate
  // algorithm comes at the very end, behind the settings for output.
  Expect("NLSQ", "NLSQ;Lhs=Y;Fcn=b0+b1*X",
         {{{function,
            {"Parameter names:", "b0,b1"},
            {"Parameter start values:", "0,0"},
            {"Display covariance matrix"}},
           ";Labels=b0,b1;Start=0,0;PrintVC"},
          {{function, gmm, {"Newey-West", "4"}, instruments}, ";Labels=;Start=;Inst=ONE,Z;Pds=4"},
          {{function, gmm, instruments}, ";Labels=;Start=;Inst=ONE,Z;Pds=0"},
          {{function, gmm, instruments, {"Nonlinear least squares"}}, ";Labels=;Start="},
          {{function,
            kWeight,
            {"No scaling"},
            {"Use e'e/(n-K) instead of e'e/n to estimate variance"},
            {"Use White's heteroscedasticity robust covariance matrix"},
            {"Nonlinear two stage least squares"},
            {"Instrumental variables:", "Z"},
            {"Use alternate algorithm:"},
            fix,
            {"Keep model results for table as:", "t"},
            {"Display predictions and residuals"}},
           ";Labels=;Start=;Wts=w,N;DFC;Het;Inst=Z;Fix=b0;Table=t;List;Alg=BFGS"},
          {{function, fix, {"Fix all parameters"}}, ";Labels=;Start=;FixAll"},
          {{}, "Please specify a function."},
          {{function, gmm}, "Please specify at least one instrumental variable."},
          {{function, {"Fix parameters at start values:"}},
           "Please specify a list of parameters to fix."}});
  // There is no dependent variable when a function is minimized. ";Fill" is written for all
  // observations even if no function values are kept, and when they are kept the name goes to
  // ";Keep".
  Expect("MINIMIZE", "MINIMIZE;Fcn=b0+b1*X",
         {{{function, {"Parameter names:", "b0,b1"}, {"Parameter start values:", "0,0"}},
           ";Labels=b0,b1;Start=0,0"},
          {{function,
            {"Display function values"},
            {"Keep function values as variable:", "fv"},
            {"All Observations"},
            {"Display covariance matrix"}},
           ";Labels=;Start=;PrintVC;List;Keep=fv;Fill"},
          {{function, {"All Observations"}}, ";Labels=;Start=;Fill"},
          {{function, gmm, instruments, {"Newey-West", "2"}}, ";Labels=;Start=;Inst=ONE,Z;Pds=2"},
          {{function, {"Keep function values as variable:"}}, kNoName}});
  // The start is compared as well, so this single case is enough to show that the form writes its
  // own command name and not that of MINIMIZE.
  Expect("MAXIMIZE", "MAXIMIZE;Fcn=b0+b1*X", {{{function, fix}, ";Labels=;Start=;Fix=b0"}});
  // The start values are those of the Main page, and MINIMIZE fixes parameters on its own.
  for (const std::string name : {"NLSQ", "MINIMIZE"}) {
    FormFiller form(name);
    // The controls are gone through directly because a box that is out of use leaves no trace in
    // the command. No page is filled here, as the question is about the form itself.
    for (ui::Control* control : ui::AllControls(form.pages())) {
      if (const auto* box = dynamic_cast<CheckBox*>(control)) {
        // A form without such a box passes too; what must not happen is that one with this caption
        // is in use.
        EXPECT_FALSE(box->caption() == "Set starting values:" && box->in_use()) << name;
        // Asked of MINIMIZE alone, so NLSQ may offer the box.
        EXPECT_FALSE(name == "MINIMIZE" &&
                     box->caption() == "Impose equality/fixed value restrictions:" &&
                     box->in_use());
      }
    }
  }
}

TEST(CommandText, SystemsAndTestsOfFunctions) {
  // Left out of the command as soon as the estimator takes no instruments, as when GMM is followed
  // by ordinary least squares.
  const Step instruments{"Instrumental variables:", "Z"};
  const Step weighted{"Weighted LS eqn. by eqn. (NLWLS)"};
  // The estimators are told apart by two clauses. ";Sigma=I" stands for equation by equation fits
  // without weights and ";Sigma=D" for those with them, and ";Inst=Z" is added for the kinds with
  // instruments. The three stage and GMM forms write no ";Sigma" at all. GMM without instruments
  // is refused.
  Expect("NLSURE", "NLSURE;Lhs=Y,W;Fn1=B1+B2*X;Fn2=B2*Z",
         {{{}, ";Labels=;Start="},
          {{{"Parameter names:", "B1,B2"}, {"Parameter starting values:", "0,0"}},
           ";Labels=B1,B2;Start=0,0"},
          {{{"OLS eqn. by eqn. (NLOLS)"}}, ";Labels=;Start=;Sigma=I"},
          // The weights of a first fit: a matrix would only start nonlinear GLS.
          {{weighted}, ";Labels=;Start=;Sigma=D"},
          {{{"IV eqn. by eqn. (NL2SLS)"}, instruments}, ";Labels=;Start=;Sigma=I;Inst=Z"},
          {{{"Weighted IV eqn. by eqn. [WNL2SLS]"}, instruments}, ";Labels=;Start=;Sigma=D;Inst=Z"},
          {{{"Nonlinear IV systems (NL3SLS)"}, instruments, {"Display covariance matrix"}},
           ";Labels=;Start=;Inst=Z;PrintVC"},
          {{{"GMM"}, {"Newey-West", "3"}, instruments}, ";Labels=;Start=;Inst=Z;Pds=3"},
          {{{"GMM"}, instruments, {"OLS eqn. by eqn. (NLOLS)"}}, ";Labels=;Start=;Sigma=I"},
          {{{"GMM"}}, "Please specify at least one instrumental variable."}});
  // Labels and start values appear here just when they are ticked, unlike those of NLSURE, which
  // are written empty. The covariance matrix has to be a known one: OMEGA is taken and V refused.
  Expect("WALD", "WALD;Fn1=B1+B2*X;Fn2=B2*Z",
         {{{}, ""},
          {{{"Use parameter names:", "b1,b2"},
            {"Use parameter start values:", "1,2"},
            {"Use covariance matrix:", "OMEGA"}},
           ";Labels=b1,b2;Start=1,2;Var=OMEGA"},
          {{{"Use covariance matrix:", "V"}}, "Please specify a covariance matrix."},
          {{{"Use parameter names:"}}, "Please specify a list of parameter names."}});
}

TEST(CommandText, FunctionsOverARange) {
  // The four steps that every outcome below with this function needs; together they account for
  // the whole of the start text, from ";Fcn" to ";Vary(t)".
  const std::vector<Step> normal = {{"Function:", "exp(-0.5*t*t)"},
                                    {"Parameter names:", "t"},
                                    {"Parameter start values:", "0"},
                                    {"Parameter to integrate:", "t"}};
  // Takes its steps by value and puts the common ones in front, so the vector shared by the cases
  // is left as it is.
  const auto with = [&normal](std::vector<Step> steps) {
    steps.insert(steps.begin(), normal.begin(), normal.end());
    return steps;
  };
  // Belongs to the quadrature methods. It is written as ";Hpt" for the two Hermite types and as
  // ";Lpt" for Gauss-Laguerre, and disappears when the last case but four goes back to Simpson's
  // rule.
  const Step quadrature{"Set number of quadrature points:", "20"};
  // The lower limit counts as 0 until it is entered: an upper limit of 0.1 alone gives
  // ";Limits=0,0.1". A lower limit of 1 with no upper one is refused, since the range would not
  // rise. Simpson's rule must have a number of points, while Gauss-Laguerre does without one. The
  // last case does not use the common steps, because they would fill in the very parameter whose
  // absence it tests.
  Expect("FINTEGRATE", "FINTEGRATE;Fcn=exp(-0.5*t*t);Labels=t;Start=0;Vary(t)",
         {{with({{"Num. of points:", "100"}, {"Lower:", "-5"}, {"Upper:", "5"}}),
           ";Pts=100;Limits=-5,5"},
          {with({{"Hermite quadrature type 1"}, quadrature}), ";Hf1;Hpt=20"},
          {with({{"Hermite quadrature type 2"}, quadrature}), ";Hf2;Hpt=20"},
          {with({{"Gauss-Laguerre quadrature type 1"}, quadrature}), ";Gl1;Lpt=20"},
          {with({{"Gauss-Laguerre quadrature type 2"}}), ";Gl2"},
          {with({{"Num. of points:", "10"},
                 {"Upper:", "0.1"},
                 {"Hermite quadrature type 2"},
                 quadrature,
                 {"Simpson's rule"}}),
           ";Pts=10;Limits=0,0.1"},
          {with({}), "Please specify a number of points."},
          {with({{"Num. of points:", "10"}, {"Lower:", "1"}}),
           "The upper limit of the range must lie above the lower."},
          {with({{"Hermite quadrature type 1"}, {"Set number of quadrature points:"}}),
           "Please specify a number of quadrature points."},
          {{{"Function:", "t"}}, "Please specify a parameter to integrate."}});
  // The labels and start values stand in the start text, so the first case has to enter exactly
  // those. The second case leaves them out, which does no harm: for a refusal the start is not
  // compared.
  Expect("FPLOT", "FPLOT;Fcn=b0+b1*x;Labels=b0,b1;Start=1,2",
         {{{{"Function:", "b0+b1*x"},
            {"Parameter names:", "b0,b1"},
            {"Parameter start values:", "1,2"},
            {"Parameter to plot:", "b1"},
            {"Num. of points:", "50"},
            {"Upper:", "10"}},
           ";Limits=0,10;Pts=50;Plot(b1)"},
          {{{"Function:", "b0+b1*x"}, {"Parameter to plot:", "b1"}},
           "Please specify a number of points."}});
}

TEST(CommandText, Tobit) {
  // The value is the number of periods. Random effects are written out even though they are the
  // default, and choosing fixed effects replaces the clause.
  const Step panel{"Panel data model (Random effects is the default model.)", "5"};
  const Step heteroscedastic{"Use heteroscedasticity model:", "Z"};
  // A tail may be chosen without a limit, and then ";Upper" stands alone; with 10 it is
  // ";Limit=10;Upper". Both tails take their two limits in one clause, ";Limits=-1,2.5".
  Expect("TOBIT", "TOBIT;Lhs=Y;Rhs=ONE,X",
         {{{panel, {"Above"}}, ";Pds=5;RandomEffects;Upper"},
          {{panel, {"Fixed effects model"}, {"Above", "10"}}, ";Pds=5;FixedEffects;Limit=10;Upper"},
          {{heteroscedastic, {"Both tails", "-1", "2.5"}}, ";Het;Rh2=Z;Limits=-1,2.5"}});
  // Any other censoring is refused for the simultaneous model: a limit of 4 below, the upper tail,
  // and both tails are each tried.
  const std::string at_zero = "The simultaneous equations model is censored at zero, from below.";
  const Step simultaneous{"Use simultaneous equations model:", "W", "Z"};
  // A second table, because the second dependent variable W goes into the start. In the first case
  // the Z entered for the heteroscedasticity model comes out as ";Rh2=Z" without ";Het", once the
  // simultaneous model is chosen with W alone. The panel refusal sits here for convenience; its
  // start is not compared.
  Expect("TOBIT", "TOBIT;Lhs=Y,W;Rhs=ONE,X",
         {{{heteroscedastic, {"Use simultaneous equations model:", "W"}}, ";Rh2=Z"},
          {{simultaneous, {"Below", "4"}}, at_zero},
          {{simultaneous, {"Above"}}, at_zero},
          {{simultaneous, {"Both tails"}}, at_zero},
          {{heteroscedastic, panel}, "The panel data model has no heteroscedasticity form."}});
}

TEST(CommandText, DescriptionAndPlots) {
  // A title is copied as typed, commas and "&" included, but "?" and ";" are refused by name; a
  // ";" would end the clause. The two positions 0 and 100 are written as ";Bars=0,100". In the
  // second case the 1 and 2 entered first leave no such clause, and what remains is ";Spikes=4".
  Expect("PLOT", "PLOT;Rhs=ONE,X",
         {{{{"Display title:", "R&D, 1950"},
            {"Display grid in background"},
            {"Fixed limits on X axis:", "1950", "2000"},
            {"1:", "0"},
            {"2:", "100"}},
           ";Title=R&D, 1950;Grid;Endpoints=1950,2000;Bars=0,100"},
          {{{"1:", "1"}, {"2:", "2"}, {"Horizontal line pos:"}, {"1:"}, {"1:", "4"}}, ";Spikes=4"},
          {{{"Display title:"}}, "Please specify a title."},
          {{{"Display title:", "Why?"}}, "Please leave out the \"?\": it cannot be used here."},
          {{{"Display title:", "a;b"}}, "Please leave out the \";\": it cannot be used here."}});
  // The ways to set the bins exclude each other, and the last one chosen counts: a width of 2
  // followed by fixed limits gives just ";Limits=0,10,20". In the first case the three values are
  // the number of bins and the ends of the interval.
  Expect("HISTOGRAM", "HISTOGRAM;Rhs=Y",
         {{{{"Fixed number of bins within interval", "10", "0", "5000"}}, ";Int=10;Limits=0,5000"},
          {{{"Fixed width bins", "2"}, {"Fixed bin limits", "0,10,20"}}, ";Limits=0,10,20"},
          {{{"Fixed proportion in bin", ".25"}}, ";Bin=0.25"},
          {{{"Fixed bin limits"}}, "Please specify a list of bin limits."}});
  // The dialog is called DSTATS but the command DSTAT. Covariance and correlation matrices
  // together come out as a single ";Output=3".
  Expect("DSTATS", "DSTAT;Rhs=ONE,X",
         {{{kWeight,
            {"Stratify using variable:", "G"},
            {"Display covariance matrix"},
            {"Display correlation matrix"},
            {"Display box and whisker plots"}},
           ";Str=G;Wts=w;Output=3;BoxPlots"}});
  // The limits of an axis are written in the order given, even if the first is the larger, as
  // 1234567 and 0.1 are. Clearing the box drops them. A number cut short, such as "1e", is
  // refused.
  Expect("MPLOT", "MPLOT;Lhs=OMEGA;Rhs=OMEGA",
         {{{}, ""},
          {{{"Display grid in background"},
            {"Connect data points with lines"},
            {"Fixed limits on Y axis:", "1234567", "0.1"},
            {"Fixed limits on X axis:", "-1", "2.5"}},
           ";Fill;Grid;Endpoints=-1,2.5;Limits=1234567,0.1"},
          {{{"Fixed limits on X axis:", "1", "2"}, {"Fixed limits on X axis:"}}, ""},
          {{{"Fixed limits on Y axis:", "1", "1e"}}, "Please enter a number."}});
  // With no options chosen, the start followed by "$" is the whole command.
  Expect("SPLOT", "SPLOT;Rhs=ONE,X", {{{}, ""}});
  // Ticking the choice of a kernel without naming one writes ";Kernel=Beta". The title may have 48
  // characters: the one of 40 passes, and the one of 49 is there to go over by one. Because the
  // title comes out unchanged, its commas are shown to be harmless.
  Expect(
      "KERNEL", "KERNEL;Lhs=Y;Rhs=X",
      {{{}, ""},
       {{{"Use range to compute index:", "0", "10"},
         {"Use number of points to compute index:", "50"},
         {"Specify kernel function"},
         {"Parzen"}},
        ";Limits=0,10;Pts=50;Kernel=Parzen"},
       {{{"Use parameter start values:", "1,1"},
         {"Set smoothing parameter:", ".5"},
         {"Display kernel estimates"},
         {"Title for figure:", "Incomes, 1990 to 2000, of the households"},
         {"Specify kernel function"}},
        ";Start=1,1;Smooth=0.5;List;Title=Incomes, 1990 to 2000, of the households;Kernel=Beta"},
       {{{"Title for figure:"}}, "Please specify a title."},
       {{{"Title for figure:", std::string(49, 'x')}}, "Please enter no more than 48 characters."},
       {{{"Set smoothing parameter:", "h"}}, "Please enter a number."},
       {{{"Dependent variable:", "nobody"}}, "Please specify a dependent variable."}});
}

TEST(CommandText, Crosstab) {
  // Row and column labels share a clause, parted by a slash that stays when one side is empty:
  // ";Labels=/a" for columns alone, ";Labels=a/" for rows alone. The tables to store are listed in
  // the order P, R, C, T, whatever the order in which they were ticked, as the third case shows by
  // ticking them backwards.
  Expect("CROSSTAB", "CROSSTAB;Lhs=Y;Rhs=W",
         {{{}, ""},
          {{{"Label rows:", "North,South"},
            {"Label columns:", "Male,Female"},
            {"Row proportions:"},
            {"Column proportions:"},
            {"[PTAB]"}},
           ";Labels=North,South/Male,Female;Output=R,C;Store=P"},
          {{{"Label columns:", "a"}, {"Total proportions:"}, {"[TTAB]"}, {"[RTAB]"}},
           ";Labels=/a;Output=T;Store=R,T"},
          {{{"Label rows:", "a"}, {"[TTAB]"}, {"[CTAB]"}, {"[RTAB]"}, {"[PTAB]"}},
           ";Labels=a/;Store=P,R,C,T"},
          {{{"Label rows:", "a$"}}, "Please leave out the \"$\": it cannot be used here."}});
}

TEST(CommandText, TimeSeries) {
  // Changes the command itself from IDENTIFY to SPECTRAL. Ticking it again changes it back, and
  // the window chosen in between leaves no trace.
  const Step spectral{"Compute spectral density function"};
  const Step burg{"Use Burg method for partial autocorrelations"};
  // The start is empty because the two commands differ from their first word on, so each outcome
  // holds the whole text. IDENTIFY writes its lags even when they are 0, while SPECTRAL writes
  // neither lags nor the Burg method. Even so, 1.5 lags are refused after the switch to SPECTRAL:
  // a value that would not be written must still be a proper one.
  Expect(
      "IDENTIFY/SPECTRAL", "",
      {{{}, "IDENTIFY;Rhs=Y;Pds=0"},
       {{{"Number of lags:", "12"}, burg}, "IDENTIFY;Rhs=Y;Pds=12;Alg=Burg"},
       {{{"Number of lags:", "12"}, burg, spectral, {"Parzen"}, {"Truncate lags in computation"}},
        "SPECTRAL;Rhs=Y;Truncate;Window=Parzen"},
       {{spectral, {"Tukey"}}, "SPECTRAL;Rhs=Y;Window=Tukey"},
       {{spectral, {"Tukey"}, {"Parzen"}}, "SPECTRAL;Rhs=Y"},
       {{spectral, {"Tukey"}, spectral}, "IDENTIFY;Rhs=Y;Pds=0"},
       {{{"Number of lags:", "1.5"}, spectral}, "Please enter an integer."}});
  // The start breaks off at "Model=", so an outcome begins with the three orders, which are 0 when
  // not given. An order may be a fraction, as 1.5 is, but the number of periods to forecast may
  // not: 8.5 is refused.
  Expect("ARMAX", "ARMAX;Lhs=Y;Rhs=ONE,X;Model=",
         {{{}, "0,0,0"},
          {{{"p:", "1", "1.5", "0"}, {"Forecast past end of sample:", "8"}, {"Plot predictions"}},
           "1,1.5,0;Pds=8;Plot"},
          {{{"Maximum iterations:", "20"},
            {"Test the restrictions:", "b(1)=0"},
            {"Display predictions and residuals"},
            {"Keep predictions as variable:", "yhat"},
            {"Keep residuals as variable:", "e"},
            {"Display estimated covariance matrix"},
            {"Keep model results for table as:", "t"}},
           "0,0,0;Maxit=20;Test:b(1)=0;List;Keep=yhat;Res=e;PrintVC;Table=t"},
          {{{"p:", "one"}}, "Please enter a number."},
          {{{"Forecast past end of sample:", "8.5"}}, "Please enter an integer."},
          {{{"Test the restrictions:"}}, "Please specify a restriction."},
          {{{"Keep predictions as variable:"}}, kNoName}});
}

// This and the next two steps are shared by the tests from here on. Where a form accepts them they
// give ";PrintVC", ";Maxit=9" and ";Test:b(2)=0", and their place in the command depends on the
// form, not on the step order.
const Step kCovariance{"Display estimated covariance matrix"};
const Step kIterations{"Set max. iterations:", "9"};
const Step kTest{"Test the linear restrictions:", "b(2)=0"};

TEST(CommandText, Systems) {
  // The same caption about restrictions gives ";Cls" here but ";Test" for SURE and HREG. W is
  // refused as a weight matrix although it is a dependent variable of this very command, since
  // just the name of a matrix will do.
  Expect("3SLS", "3SLS;Lhs=Y,W;Eq1=ONE,X;Eq2=ONE,Z;Inst=ONE,X,Z",
         {{{{"Display covariance matrix"}}, ";Printvc"},
          {{kWeight,
            {"Maximum iterations:", "20"},
            {"Weight using matrix:", "OMEGA"},
            {"Impose and test the restrictions:", "b(2)=0"},
            {"Display SIGMA"},
            {"Keep model results for table as:", "t"}},
           ";Wts=w;Maxit=20;Sigma=OMEGA;Cls:b(2)=0;List;Table=t"},
          {{{"Weight using matrix:", "W"}}, "Please specify a weight matrix."}});
  // The engine's AR(1) model 2 is one rho for all equations, and 1 a rho for each.
  Expect(
      "SURE", "SURE;Lhs=Y,W;Eq1=ONE,X;Eq2=ONE,Z",
      {{{{"Use weighting matrix:", "OMEGA"}}, ";Sigma=OMEGA;Maxit=1"},
       {{{"Maximum iterations:", "9"}, {"Use weighting matrix:", "OMEGA"}}, ";Sigma=OMEGA;Maxit=1"},
       {{{"Maximum iterations:", "9"},
         {"Use autocorrelation model:"},
         {"Impose and test the restrictions:", "b(1)=b(3)"},
         {"Display SIGMA"},
         {"Display covariance matrix"}},
        ";Maxit=9;AR1;Model=2;Test:b(1)=b(3);List;Printvc"},
       {{{"Use autocorrelation model:"}, {"rhoj"}}, ";AR1;Model=1"}});
  // Maximum likelihood takes no equations, nor the settings of GLS.
  const Step mle{"MLE", "ONE,X,Z", "b1,b2,b3", "P"};
  // The start has no equations. The displayed SIGMA and the 9 iterations, set before maximum
  // likelihood was chosen, are left out, while the covariance matrix is still printed. The values
  // of the step become ";Rhs", ";Labels" and ";Pattern" in turn, and a step that stops after the
  // variables is refused for want of names.
  Expect("SURE", "SURE;Lhs=Y,W",
         {{{{"Display SIGMA"}, {"Maximum iterations:", "9"}, mle, {"Display covariance matrix"}},
           ";Rhs=ONE,X,Z;Labels=b1,b2,b3;Pattern=P;Printvc"},
          {{{"MLE", "ONE,X"}}, "Please specify a list of parameter names."}});
  // The second list of variables in the start comes from the filled main page. The residuals are
  // kept first among the steps and written last.
  Expect("HREG", "HREG;Lhs=Y;Rhs=ONE,X;Rh2=ONE,X",
         {{{kCovariance,
            {"Keep residuals as variable:", "e"},
            {"Impose and test the restrictions:", "b(2)=0"},
            {"Maximum iterations:", "30"}},
           ";Test:b(2)=0;Maxit=30;PrintVC;Res=e"}});
  // Without this step no ";Model" is written. With it, the clause joins two choices, one for the
  // groups and one for the autocorrelation.
  const Step specific{"Specific model:"};
  // The form cannot do without this number, so the cases about other settings begin with it.
  const Step units{"Num. of observations in unit:", "4"};
  // Both an absent number of observations and a negative one give the same refusal. Groupwise
  // heteroscedasticity with a group specific coefficient makes ";Model=S1,R2"; cross group
  // correlation with nothing said about autocorrelation makes ";Model=S2,R0". The panel corrected
  // errors are written as ";Robust".
  Expect("TSCS", "TSCS;Lhs=Y;Rhs=ONE,X",
         {{{}, kNoPeriods},
          {{{"Num. of observations in unit:", "-3"}}, kNoPeriods},
          {{{"Num. of observations in unit:", "20"},
            {"Use autocorrelation model"},
            specific,
            {"Groupwise heteroscedasticity"},
            {"Autocorrelation, group specific coefficient"}},
           ";Pds=20;AR1;Model=S1,R2"},
          {{units, specific, {"Cross group correlation and groupwise"}}, ";Pds=4;Model=S2,R0"},
          {{units,
            kWeight,
            {"No scaling"},
            {"Use ML estimation"},
            {"Use panel corrected standard errors estimator"},
            {"Label groups:", "a,b"},
            {"Impose and test the restrictions:", "b(2)=0"},
            {"Display covariance matrix"},
            {"Keep predictions as variable:", "p"}},
           ";Pds=4;Wts=w,N;MLE;Robust;Labels=a,b;Test:b(2)=0;PrintVC;Keep=p"}});
}

// GLS needs equations, but the estimator is chosen on the next page, which must be reachable
// without them; so they are asked for when the command is run.
TEST(CommandText, SureAsksForEquationsWhenItRuns) {
  FormFiller form("SURE");
  form.FillMainPage();
  // A reference to the list inside the form, so that deleting from it changes what the form
  // writes.
  ListBox& equations = ui::FindAll<EquationList>(form.pages())[0]->items;
  // Both rows are selected before the one call that deletes them; the list is then empty.
  equations.Select(0);
  equations.Select(1);
  DeleteSelectedListItems(equations);
  // The first page has to pass with no equations, or the user could not leave it for the page with
  // the estimator.
  EXPECT_EQ(form.command().GetPage(0).Check(), std::nullopt);
  // The same state is refused as soon as the command is asked for.
  EXPECT_EQ(form.Outcome(), "Please specify at least one equation.");
  // Maximum likelihood brings its own variables, so the missing equations no longer matter, and
  // the same form now gives a command.
  form.Do({{"MLE", "ONE,X", "b1,b2", "P"}});
  EXPECT_EQ(form.Outcome(), "SURE;Lhs=Y,W;Rhs=ONE,X;Labels=b1,b2;Pattern=P$");
}

TEST(CommandText, TwoEquations) {
  // The two equations have their own lists, ";Rh1" and ";Rh2". The shared steps are given in
  // another order than they are written in: the restrictions come last in the text, after the
  // iterations.
  Expect("INCIDENTAL TRUNCATION", "INCIDENTAL;Lhs=Y;Rh1=ONE,X;Rh2=ONE,Z",
         {{{}, ""},
          {{kWeight, kCovariance, {"Keep residuals as variable:", "e"}, kIterations, kTest},
           ";Wts=w;PrintVC;Res=e;Maxit=9;Test:b(2)=0"}});
  // With two dependent variables both go into ";Lhs". The three shared steps are entered back to
  // front and still come out as covariance, iterations, test.
  Expect("NTOBIT", "NTOBIT;Lhs=Y,W;Rh1=ONE,X;Rh2=ONE,X",
         {{{kWeight, {"No scaling"}}, ";Wts=w,N"},
          {{kTest, kIterations, kCovariance}, ";PrintVC;Maxit=9;Test:b(2)=0"}});
  // A dependent variable that is not known is refused with the number of its equation in the
  // message, so the user can tell which of the two fields is meant.
  Expect("BTOBIT", "BTOBIT;Lhs=Y,W;Rh1=ONE,X;Rh2=ONE,X",
         {{{kWeight}, ";Wts=w"},
          {{{"Dependent variable:", "V"}}, "Please specify a eqn1 dependent variable."}});
  // Correlated equations and an indicator are separate settings, and either goes with the maximum
  // of the two. Ticking the indicator box without a variable is refused.
  Expect("SWITCHING REGRESSIONS", "SWITCH;Lhs=Y;Rh1=ONE,X;Rh2=ONE,Z",
         {{{{"Correlated equations"}, {"max(y1, y2)"}}, ";Cor;Max"},
          {{{"Separate using indicator variable:", "D"}, {"max(y1, y2)"}, kCovariance, kTest},
           ";Sep=D;Max;PrintVC;Test:b(2)=0"},
          {{{"Separate using indicator variable:"}}, "Please specify a indicator variable."}});
}

TEST(CommandText, LimitedDependentVariables) {
  // Truncation from below is the default and adds no clause of its own, so a limit of .1 gives
  // just ";Limit=0.1". The upper side adds ";Upper", with or without a limit. After both tails
  // have been chosen without values, going back to the lower one leaves nothing of them behind.
  Expect("TRUNCATED REGRESSION", "TRUNCATION;Lhs=Y;Rhs=ONE,X",
         {{{}, ""},
          {{{"Above", "100"}, kWeight}, ";Wts=w;Limit=100;Upper"},
          {{{"Above"}}, ";Upper"},
          {{{"Limit point:", ".1"}}, ";Limit=0.1"},
          {{{"Both tails", "0", "1"}, {"Display marginal effects"}}, ";Limits=0,1;Margin"},
          {{{"Both tails"}, {"Below"}, {"Set max. iterations:", "9"}, kCovariance},
           ";PrintVC;Maxit=9"}});
  // The tobit specification, the iterations and the restrictions depend on it: choosing the two
  // step method afterwards drops all of them, and the command ends with the variables.
  const Step mle{"MLE"};
  // The start stops after the dependent variable because an indicator may be added there: the
  // control observations turn ";Lhs=Y" into ";Lhs=Y,D". The outcomes therefore begin with ",D" or
  // with ";Rhs".
  Expect("SELECTION", "SELECTION;Lhs=Y",
         {{{}, ";Rhs=ONE,X"},
          {{mle, {"Use tobit specification"}, {"Use treatment effects model"}},
           ";Rhs=ONE,X;MLE;Tobit;All"},
          {{{"Use control observations, binary indicator variable:", "D"}, {"0"}},
           ",D;Rhs=ONE,X;Limits"},
          {{mle, {"Use tobit specification"}, kIterations, kTest, {"Heckman"}}, ";Rhs=ONE,X"},
          {{mle, kIterations, kTest, kCovariance}, ";Rhs=ONE,X;MLE;Maxit=9;PrintVC;Test:b(2)=0"}});
  // After a bivariate probit held with ;Hold, the observations are selected by two indicators.
  KnownNames held = SampleNames();
  held.two_indicator_selection = true;
  // With two indicators the restrictions are written though no maximum likelihood is chosen,
  // unlike in the table above. The pair "0,1" gives the clause ";Selection=0,1".
  Expect("SELECTION", "SELECTION;Lhs=Y;Rhs=ONE,X",
         {{{}, ""}, {{{"0,1"}, kTest}, ";Selection=0,1;Test:b(2)=0"}}, held);
  // The limits of the intervals are written even when there are none, as ";Limits=". A selection
  // model adds its indicator to the dependent variable and its own variables as ";Rh2", so here
  // too the start stops early.
  Expect("GROUPED DATA REGRESSION", "GROUPEDDATA;Lhs=Y",
         {{{}, ";Rhs=ONE,X;Limits="},
          {{{"Interior limits of intervals", "10,20,50"}}, ";Rhs=ONE,X;Limits=10,20,50"},
          {{{"Interior limits of intervals", "10,20,50"},
            {"Use selection model:", "D", "ONE,Z"},
            {"Keep predictions as variable:", "yhat"},
            {"All Observations"}},
           ",D;Rhs=ONE,X;Limits=10,20,50;Rh2=ONE,Z;Keep=yhat;Fill"},
          {{{"Keep predictions as variable:"}}, kNoName}});
  // Ticking the upper limit without a value is no error and means 0, whereas most ticked boxes
  // without a value are refused.
  Expect("LOGNORMAL REGRESSION", "LOGNORMAL;Lhs=Y;Rhs=ONE,X",
         {{{kWeight, {"Truncate at upper limit:", "1000"}}, ";Wts=w;Limits=1000"},
          {{{"Truncate at upper limit:"}}, ";Limits=0"},
          {{{"Truncate at upper limit:", "2.5"}, kCovariance, kIterations},
           ";Limits=2.5;PrintVC;Maxit=9"}});
}

TEST(CommandText, Frontier) {
  // Required once the box is ticked under the envelopment analysis, and left out as soon as
  // another model is chosen.
  const Step bootstraps{"No. of bootstraps for DEA:", "200"};
  // The default model adds nothing, while the other distributions are written by a letter,
  // ";Model=E" for the exponential and ";Model=G" for the gamma. Choosing the gamma after the
  // envelopment analysis also removes ";ALG=DEA" and its returns to scale.
  Expect("FRONTIER REGRESSION", "FRONTIER;Lhs=Y;Rhs=ONE,X",
         {{{}, ""},
          {{{"Cost Frontier"},
            {"Exponential"},
            {"Display predictions and estimated inefficiencies"},
            {"Keep E[u|e] as variable:", "u"}},
           ";Cost;Model=E;List;Eff=u"},
          {{{"DEA (Constant Returns)"},
            {"Use panel data, random effects model or Malmquist index with DEA"},
            {"Fixed number:", "5"},
            bootstraps,
            {"All Observations"}},
           ";ALG=DEA;CRS;Pds=5;Nbt=200;Fill"},
          // The replications are for the envelopment analysis only.
          {{{"DEA (Variable Returns)"}, bootstraps, {"Gamma"}}, ";Model=G"},
          {{{"DEA (Variable Returns)"}, {"No. of bootstraps for DEA:"}},
           "Please specify a number of bootstraps."},
          {{{"Keep E[u|e] as variable:"}}, kNoName}});
}

TEST(CommandText, BoxCox) {
  // The three values are the ends of the range and the number of points, written as
  // ";Lambda=0,1;Pts=11". Since the range uses the same clause as a single value, it takes the
  // place of the 0.5 entered before it.
  const Step grid{"Grid search for Lambda", "0", "1", "11"};
  // Transforming both sides writes ";Theta=1;Model=4" ahead of the range for Lambda. If nothing is
  // said about Lambda, as in the last case, ";Lambda=0" is still written. The variable of the
  // heteroscedastic model goes into ";Wts=Z", the clause that elsewhere holds a weight.
  Expect("BOXCOX REGRESSION", "BOXCOX;Lhs=Y;Rhs=ONE,X",
         {{{{"Lambda:", "0.5"}}, ";Lambda=0.5"},
          {{{"Dependent by Theta; Independents by Lambda", "1"}, grid},
           ";Theta=1;Model=4;Lambda=0,1;Pts=11"},
          {{{"Lambda:", "0.5"}, grid}, ";Lambda=0,1;Pts=11"},
          {{{"Untransformed variables:", "Z"},
            {"MLE for Lambda (and Theta)"},
            {"Compute covariance matrix without Lambda"},
            {"Impose and test the restrictions:", "b(2)=0"},
            {"Use heteroscedastic model, variable:", "Z"},
            {"Display marginal effects"},
            kCovariance,
            kIterations},
           ";Lambda=0;Rh2=Z;MLE;Fixed;Wts=Z;Test:b(2)=0;Marginal;PrintVC;Maxit=9"}});
}

TEST(CommandText, MaximumScoreAndKleinSpady) {
  // Switches the form to another command, SEMIPARAMETRIC. One case below gives this step at both
  // ends, so that the second one switches it off again.
  const Step klein_spady{"Fit Klein/Spady Model"};
  // Each setting of maximum score is written in the order of the form: quantile, ties, endgame,
  // then output and the shared settings. The quantile ".25" gains its leading zero, and one that
  // is no number is refused.
  Expect("MSCORE/Klein&Spady", "MSCORE;Lhs=Y;Rhs=ONE,X",
         {{{{"Set number of bootstraps:", "20"}}, ";Nbt=20"},
          {{{"Set quantile value:", ".25"},
            {"Analyze ties"},
            {"Set number of endgame iterations:", "5"},
            {"Display predictions and residuals"},
            {"Keep predictions as variable:", "p"},
            {"Keep residuals as variable:", "e"},
            {"All Observations"},
            kCovariance,
            kIterations,
            kTest},
           ";Qnt=0.25;Ties;End=5;List;Keep=p;Res=e;Fill;PrintVC;Maxit=9;Test:b(2)=0"},
          // What only the semiparametric model takes is kept, but not written, for maximum score.
          {{klein_spady, {"Use Normal Kernel Function"}, {"Display marginal effects"}, klein_spady},
           ""},
          {{{"Set quantile value:", "x"}}, "Please enter a number."}});
  // The quantile, bootstraps, ties and endgame of maximum score are kept, but not written.
  Expect("MSCORE/Klein&Spady", "SEMIPARAMETRIC",
         {{{{"Set quantile value:", ".25"},
            {"Set number of bootstraps:", "20"},
            {"Analyze ties"},
            {"Set number of endgame iterations:", "5"},
            klein_spady,
            {"Use Normal Kernel Function"},
            {"Display marginal effects"},
            {"Set Smoothing Parameter", ".25"},
            {"Keep probabilities as variable", "p"}},
           ";Kernel=Normal;Lhs=Y;Rhs=ONE,X;Prob=p;MarginalEffects;Smooth=0.25"},
          {{klein_spady, {"Keep probabilities as variable"}}, kNoName}});
}

TEST(CommandText, MultinomialLogit) {
  // The dependent variable is replaced by the named proportions, and choosing this without naming
  // them is refused.
  const Step proportions{"Set of proportions"};
  // The dependent variable belongs to the outcome, since ";Lhs" differs from case to case. The
  // entropy model writes its number of support points in its own clause: ";GME=3" if none is
  // given, ";GME=5" for 5, and 2.5 is refused as no integer.
  Expect(
      "LOGIT (Multinomial and Generalized Maximum Entropy)", "LOGIT",
      {{{}, ";Lhs=Y;Rhs=ONE,X"},
       {{proportions, {"Names for proportions:", "P1,P2,P3"}, {"Estimate GME Model"}},
        ";Lhs=P1,P2,P3;Rhs=ONE,X;GME=3"},
       {{kWeight,
         {"Use choice based sampling"},
         {"Scobit (Burr) Model"},
         {"Display marginal effects"},
         {"Display parameter covariance matrix"},
         {"Keep model results for table as:", "t"},
         kIterations,
         {"Estimate GME Model"},
         {"Scale by 1/N not 1/sqr(N)"},
         {"Number of support points", "5"}},
        ";Lhs=Y;Rhs=ONE,X;Wts=w;Choice;Model=Burr;Marginal Effects;PrintVC;Table=t;Maxit=9;GME=5;"
        "SCALE=1/N"},
       {{proportions}, "Please specify a list of proportion variables."},
       {{{"Estimate GME Model"}, {"Number of support points", "2.5"}},
        "Please enter an integer."}});
}

TEST(CommandText, Ordered) {
  // Writes two clauses, ";Het;Hfn=Z", and neither of them once the hazard form is chosen.
  const Step heteroscedastic{"Use heteroscedastic model:", "Z"};
  const Step panel{"Use panel data, random effects model:"};
  // The start stops at ";Lhs=" because three things can follow: Y alone, Y with its censoring
  // variable W, or the proportions P1 to P3. The hazard form writes ";Logit" though no link was
  // chosen. The step for sample selection comes after the heteroscedastic one, but its clause is
  // written before it.
  Expect(
      "ORDERED", "ORDERED;Lhs=",
      {{{{"Censor using variable:", "W"},
         {"Logit"},
         {"Stratify using variable:", "G"},
         panel,
         {"Fixed number:", "4"},
         {"Display marginal effects"}},
        "Y,W;Rhs=ONE,X;Logit;Str=G;Pds=4;Marginal Effects"},
       // Proportions are not censored.
       {{{"Censor using variable:", "W"},
         {"Set of proportions"},
         {"Names for proportions:", "P1,P2,P3"},
         kWeight},
        "P1,P2,P3;Rhs=ONE,X;Wts=w"},
       // The hazard form has no heteroscedastic variance.
       {{heteroscedastic, {"Use hazard model"}, {"Set interval endpoints:", "0,1,2"}},
        "Y;Rhs=ONE,X;Hazard;Logit;Endpoints=0,1,2"},
       {{heteroscedastic, {"ExtremeValue"}, {"Use sample selection model"}},
        "Y;Rhs=ONE,X;ExtremeValue;Selection;Het;Hfn=Z"},
       {{{"Censor using variable:", "W"}, heteroscedastic}, "Y,W;Rhs=ONE,X;Het;Hfn=Z"},
       {{panel,
         {"Varies, indicated by variable:", "T"},
         kCovariance,
         kTest,
         {"Keep predictions as variable:", "p"}},
        "Y;Rhs=ONE,X;Pds=T;Test:b(2)=0;PrintVC;Keep=p"},
       {{{"Use heteroscedastic model:"}}, "Please specify at least one heteroscedastic variable."},
       {{panel}, kNoPeriods},
       {{{"Censor using variable:", "nobody"}}, "Please specify a censor variable."}});
}

TEST(CommandText, BivariateProbit) {
  // Given for choice based sampling as well as for held results, and for the variables of the
  // first equation as well as the second. Partial observability lifts it: with that chosen last,
  // the sampling is dropped and ";Hf1=Z" is written.
  const std::string kNoHeteroscedasticity =
      "The choice based and the held models have no heteroscedasticity: leave out the hetero. "
      "variables.";
  // Both equations have a field with the caption "Hetero. variables:", and the step "Equation 2:"
  // before it leads to the second one. The variables of the first come before ";Rh2", those of the
  // second after it, which is why the second list is part of the outcomes and not of the start. A
  // list with ONE in it is refused, since the variance has no constant. The fitted values of the
  // second equation go to ";Res", those of the first to ";Keep".
  Expect(
      "BIVARIATE PROBIT", "BIVARIATEPROBIT;Lhs=Y,W;Rh1=ONE,X",
      {{{}, ";Rh2=ONE,X"},
       {{{"Hetero. variables:", "Z"}, {"Sample selection"}, {"Keep fitted y1 as variable:", "F1"}},
        ";Hf1=Z;Rh2=ONE,X;Selection;Keep=F1"},
       {{{"Equation 2:"}, {"Hetero. variables:", "Z"}}, ";Rh2=ONE,X;Hf2=Z"},
       {{kWeight,
         {"No scaling"},
         {"Use choice based sampling"},
         {"Sample selection"},
         {"Display marginal effects"},
         {"Stratify using variable:", "G"},
         {"Display predictions and residuals"},
         {"Keep fitted y2 as variable:", "F2"},
         {"All Observations"},
         {"Hold results for sample selection regression"},
         kCovariance,
         kIterations,
         kTest},
        ";Rh2=ONE,X;Choice based sampling;Wts=w,N;Selection;Margin=G;List;Res=F2;Fill;Hold;"
        "PrintVC;Maxit=9;Test:b(2)=0"},
       // Partial observability neither corrects for choice based sampling nor holds its results.
       {{{"Use choice based sampling"},
         {"Hold results for sample selection regression"},
         {"Partial observability"}},
        ";Rh2=ONE,X;Model=Partial observability"},
       // Nor do those two have a variance with covariates; the page that is left refuses them.
       {{{"Hetero. variables:", "Z"}, {"Use choice based sampling"}}, kNoHeteroscedasticity},
       {{{"Equation 2:"},
         {"Hetero. variables:", "Z"},
         {"Hold results for sample selection regression"}},
        kNoHeteroscedasticity},
       {{{"Hetero. variables:", "Z"}, {"Use choice based sampling"}, {"Partial observability"}},
        ";Hf1=Z;Rh2=ONE,X;Model=Partial observability"},
       {{{"Equation 2:"}, {"Hetero. variables:", "Z,ONE"}},
        "The variance has no constant term: leave ONE out of the hetero. variables."},
       {{{"Keep fitted y1 as variable:"}}, kNoName},
       {{{"Display marginal effects"}, {"Stratify using variable:", "nobody"}},
        "Please specify a stratify variable."}});
}

TEST(CommandText, MultivariateProbit) {
  // Names the box without a number, so the command shows the value that the form itself supplies:
  // 100 with the sample names, 25 once they are changed below.
  const Step replications{"Number of replications in simulations:"};
  const std::string start = "MPROBIT;Lhs=Y,W;Eq1=ONE,X;Eq2=ONE,Z";
  Expect("MPROBIT", start,
         {{{}, ""},
          {{{"Number of replications in simulations:", "50"}, {"Display marginal effects"}},
           ";Pts=50;Margin"},
          {{replications}, ";Pts=100"},
          {{{"Display covariance matrix"},
            {"Keep probabilities as variable:", "p"},
            kIterations,
            kTest},
           ";PrintVC;Prob=p;Maxit=9;Test:b(2)=0"},
          {{{"Number of replications in simulations:", "x"}}, "Please enter an integer."}});
  // The replications start from the engine's draws; utilities go to the variables of a namelist.
  KnownNames names = SampleNames();
  // Changed before any form is made, for the names are handed to each form as it is built.
  names.simulation_draws = 25;
  names.namelists = {"XS"};
  const std::string utilities = "Keep utilities in variables of namelist:";
  // The number of draws now comes from the changed names. The utilities need a namelist that is
  // known, so XS passes and "nobody" does not.
  Expect("MPROBIT", start,
         {{{replications, {utilities, "XS"}}, ";Pts=25;Utility=XS"},
          {{{utilities, "nobody"}}, "Please specify a namelist."}},
         names);
  FormFiller form("MPROBIT");
  form.FillMainPage();
  ListBox& equations = ui::FindAll<EquationList>(form.pages())[0]->items;
  equations.Select(0);
  equations.Select(1);
  // Both equations of the filled page are deleted first, so that the rows added below are counted
  // from 0.
  DeleteSelectedListItems(equations);
  EXPECT_EQ(form.Outcome(), "Please specify at least one equation.");
  // An equation beyond the dependent variables would not be fitted; one fewer is the engine's to
  // refuse, for it names the variable that lacks one.
  equations.Append("ONE,X");
  equations.Append("ONE,Z");
  equations.Append("ONE,X,Z");
  // There are three equations now for the two dependent variables Y and W.
  EXPECT_EQ(form.Outcome(),
            "There are more equations than dependent variables: give each equation its own.");
  // Rows 1 and 2 go, and "ONE,X" in row 0 is left.
  equations.Select(1);
  equations.Select(2);
  DeleteSelectedListItems(equations);
  // One equation for two dependent variables gets through the form and is written as ";Eq1".
  EXPECT_EQ(form.Outcome(), "MPROBIT;Lhs=Y,W;Eq1=ONE,X$");
}

// Used by the three tests of choice models that follow, as a choice set has to be named before the
// form gives a command.
const Step kChoices{"Choice names:", "A,B,C"};

TEST(CommandText, MultinomialProbitAndRandomParametersForms) {
  // Choosing it replaces ";MNP", which is written when no model is chosen.
  const Step rpl{"Random Parameters Logit"};
  // Entered with several models: the multinomial probit and the random parameters logit both write
  // it as ";Pts=20", the extreme value model does not.
  const Step points{"Number of points for simulated probabilities:", "20"};
  // Heterogeneity in the mean is written into the model clause itself, ";RPL=Z", and without
  // variables the clause is plain ";RPL". The correlation is a bare ";Cor" for random parameters
  // but ";Cor=r" for the probit. Utility functions take the place of the list of variables. Two
  // boxes with different captions both ask for the covariance matrix, and with both ticked
  // ";PrintVC" is written twice.
  Expect(
      "TARNEX (Multnomial Probit, HEV, RPL)", "TARNEX;Lhs=Y",
      {{{kChoices, rpl, {"Specify random parameters:", "X(n)"}, {"Correlated parameters"}},
        ";Choices=A,B,C;Rhs=ONE,X;RPL;Cor;Fcn=X(n)"},
       {{kChoices,
         {"Frequency"},
         {"Data coded on one line. Code:", "c"},
         points,
         {"Specify correlation structure:", "r"},
         {"Specify standard deviation pattern:", "1,1,0"}},
        ";Frequencies;Attr=c;Choices=A,B,C;Rhs=ONE,X;MNP;Pts=20;Cor=r;SDV=1,1,0"},
       // Only the group of the chosen model writes its settings.
       {{kChoices, points, {"Hetero. Extreme Value"}, {"Specify standard deviation pattern:", "p"}},
        ";Choices=A,B,C;Rhs=ONE,X;HET;IVSET:p"},
       {{kChoices, {"Specify utility functions:", "U(A)=b1*X"}, {"Box Cox:", ".5"}},
        ";Choices=A,B,C;Model:U(A)=b1*X;Lambda=0.5;MNP"},
       {{kChoices,
         rpl,
         {"Heterogeneity in mean:"},
         {"Variables:", "Z"},
         points,
         {"Keep individual parameters"}},
        ";Choices=A,B,C;Rhs=ONE,X;RPL=Z;Pts=20;Parameters"},
       {{kChoices, rpl, {"Heterogeneity in mean:"}}, ";Choices=A,B,C;Rhs=ONE,X;RPL"},
       {{kChoices,
         {"Display covariance matrix"},
         {"Display crosstabs"},
         {"Display descriptive statistics"},
         {"Display predictions"},
         {"Display marginal effects:", "X"},
         {"Weights"},
         {"Use means"},
         {"Keep choice probabilities as variable:", "p"},
         {"Keep utilities as variable:", "u"},
         kIterations,
         kTest,
         kCovariance},
        ";Choices=A,B,C;Rhs=ONE,X;MNP;PrintVC;Crosstab;Describe;List;Effects:X;Pwt;Means;Prob=p;"
        "Utility=u;Maxit=9;Test:b(2)=0;PrintVC"},
       {{}, "Please specify a list of choice names."},
       {{kChoices, {"Display marginal effects:"}},
        "Please specify a marginal effects specification."}});
  // The engine's multinomial probit would drop the variables of a covariance heterogeneity.
  FormFiller form("TARNEX (Multnomial Probit, HEV, RPL)");
  size_t found = 0;
  for (const CheckBox* box : ui::FindAll<CheckBox>(form.pages())) {
    if (box->caption() != "Covariance heterogeneity:") continue;
    ++found;
    EXPECT_FALSE(box->in_use());
  }
  // Without this count the loop would prove nothing if the caption changed, for it would then skip
  // every box and still pass.
  EXPECT_EQ(found, 1u);
}

TEST(CommandText, NestedLogit) {
  // A varying choice set needs a count variable and the indicator of the universal set, and the
  // names of the choices as well. The refusals below take these away one at a time.
  const Step varying{"Variable number of choices:"};
  const Step count{"Count variable:", "W"};
  // With a varying set both variables join the dependent one, which gives ";Lhs=Y,W,D". For a
  // fixed set, the code for data on one line and the sampling weights are put into the list of
  // choices itself, as "A,B,C[c]/.5,.3,.2"; the weights are a list and are copied as typed,
  // without leading zeros. The three kinds of inclusive values have clauses of their own, ";IVB",
  // ";IVL" and ";IVT".
  Expect(
      "TARNEX", "TARNEX;Lhs=Y",
      {{{kChoices, {"Attributes:", "X,Z"}}, ";Choices=A,B,C;Rhs=X,Z"},
       {{varying, count, {"Use universal choice set indicator:", "D"}, {"Choice names:", "A,B"}},
        ",W,D;Choices=A,B"},
       {{kChoices,
         {"Use choice based sampling weights:", ".5,.3,.2"},
         {"Data coded on one line. Code:", "c"},
         {"Frequency"},
         {"Use ordinary weights:", "w"},
         {"Perform IIA test on choices:", "A"},
         {"Use data scaling:", "X"}},
        ";Choices=A,B,C[c]/.5,.3,.2;Frequencies;Wts=w;IAS=A;Scale=X"},
       // The settings of the fixed choice set are kept, but not written, for a varying one.
       {{kChoices,
         {"Data coded on one line. Code:", "c"},
         varying,
         count,
         {"Use universal choice set indicator:", "D"},
         {"Choice names:", "A"}},
        ",W,D;Choices=A"},
       {{kChoices,
         {"Use one line setup. Labels:", "l"},
         {"Interact with ASC:", "Z"},
         {"Specify utility functions:", "U(A)=b*X"},
         {"Box Cox:", ".5"},
         {"Inclusive value setup (IVSET):", "(B1)=[1]"},
         {"Perform Lagrange Multiplier test at start values"},
         {"Function:", "1e-4"}},
        ";Choices=A,B,C;Attr=l;Rh2=Z;Model:U(A)=b*X;Lambda=0.5;IVset:(B1)=[1];Maxit=0;Tlf=0.0001"},
       {{kChoices,
         {"Covariance matrix"},
         {"Crosstabs"},
         {"Descriptive stats"},
         {"Predictions"},
         {"Tree"},
         {"Marginal effects:", "X"},
         {"Weights"},
         {"Use means"},
         {"Branch IVs:", "b"},
         {"Limb IVs:", "l"},
         {"Trunk IVs:", "t"},
         {"Probabilities:", "p"},
         {"Branch probabilities:", "c"},
         {"Utility functions:", "u"},
         {"Keep model results for table as:", "tab"}},
        ";Choices=A,B,C;PrintVC;Crosstab;Describe;List;ShowTree;Effects:X;Pwt;Means;IVB=b;IVL=l;"
        "IVT=t;Prob=p;Cprob=c;Utility=u;Table=tab"},
       {{}, "Please specify a list of choice names."},
       // The engine takes a count of choices only with the universal choice set.
       {{varying, count}, "Please specify a universal choice set variable."},
       {{varying, {"Use universal choice set indicator:", "D"}},
        "Please specify a count variable."},
       {{varying, count, {"Use universal choice set indicator:", "nobody"}},
        "Please specify a universal choice set variable."},
       {{varying, count, {"Use universal choice set indicator:", "D"}},
        "Please specify a list of choice names."}});
  FormFiller form("TARNEX");
  form.FillMainPage();
  // Four choices, so that the second branch of the tree can hold more than one. Their names must
  // be the ones used in the tree.
  form.Do({{"Choice names:", "A1,A2,A3,A4"}, {"Attributes:", "X,Z"}});
  ui::FindAll<CCB_TARNEX_Tree_Page>(form.pages())[0]->SetNodes(
      {{1, "B1"}, {2, "A1"}, {1, "B2"}, {2, "A2"}, {2, "A3"}, {2, "A4"}});
  // Each node has a depth and a name, in the order in which they are shown. A name at depth 2
  // belongs to the last one before it at depth 1: A1 goes under B1, and A2 to A4 go under B2. So
  // the two branches read B1(A1),B2(A2,A3,A4).
  EXPECT_EQ(form.Outcome(), "TARNEX;Lhs=Y;Choices=A1,A2,A3,A4;Rhs=X,Z;Tree=B1(A1),B2(A2,A3,A4)$");
}

TEST(CommandText, DiscreteChoice) {
  const Step varying{"Variable number of choices:"};
  const Step count{"Count variable:", "W"};
  // Dropped together with the scaling when the data are ranks, but kept for best and worst
  // choices.
  const Step iia{"Perform IIA test on choices:", "A"};
  // Scaling given in parentheses is joined to the clause without an equals sign, ";Scale(A,B)",
  // while a plain variable in the nested logit test above gives ";Scale=X".
  const Step scaling{"Use data scaling:", "(A,B)"};
  // The order of the best and worst questions is written as ";Seq=BW" or ";Seq=WB" behind
  // ";BestWorst". A value of 0 for the Box Cox transformation is a value like any other and is
  // written as ";Lambda=0". Random parameters are refused with a pointer to the dialog that takes
  // them. Names to keep may have 8 characters, so "branch_iv" with its 9 is one too long.
  Expect("DISCRETE CHOICE", "DISCRETECHOICE;Lhs=Y",
         {{{kChoices, {"Best then Worst"}, {"Conditional model"}, {"Attributes:", "X,Z"}},
           ";Choices=A,B,C;BestWorst;Seq=BW;Conditional;Rhs=X,Z"},
          {{kChoices, {"Worst then Best"}, iia, scaling},
           ";Choices=A,B,C;BestWorst;Seq=WB;IAS=A;Scale(A,B)"},
          // Ranks take neither the IIA test nor scaling.
          {{kChoices, iia, scaling, {"Rank"}}, ";Choices=A,B,C;Ranks"},
          // The names of a varying choice set go with the universal choice set only.
          {{varying, count}, "Please specify a universal choice set variable."},
          {{varying, count, {"Use universal choice set indicator:", "D"}, {"Choice names:", "A,B"}},
           ",W,D;Choices=A,B"},
          {{kChoices,
            {"Sequential estimation"},
            {"Use one line setup. Attribute labels:", "l"},
            {"Specify utility functions:", "U(A)=b*X"},
            {"Box Cox:", "0"},
            kTest},
           ";Choices=A,B,C;Sequential;Attr=l;Model:U(A)=b*X;Lambda=0;Test:b(2)=0"},
          // The engine fits no random parameters logit without the random parameters.
          {{kChoices, {"Random Parameters Logit"}},
           "The random parameters logit takes its random parameters in the dialog Discrete Choice "
           "> Multnomial Probit, HEV, RPL."},
          {{kChoices,
            {"Marginal effects:", "X"},
            {"Compute by prob. weighted average"},
            {"Compute at means"},
            {"Branch IVs:", "b"},
            {"Probabilities:", "p"},
            {"Branch probabilities:", "c"},
            {"Utility functions:", "u"},
            {"Keep model results for table as:", "t"}},
           ";Choices=A,B,C;Effects:X;Pwt;Means;IVB=b;Prob=p;Cprob=c;Utility=u;Table=t"},
          {{kChoices, {"Branch IVs:", "branch_iv"}}, "Please enter no more than 8 characters."}});
  FormFiller form("DISCRETE CHOICE");
  form.FillMainPage();
  form.Do({{"Choice names:", "A,B,C,D"}});
  // A tree with three levels, depth 1 to 3. The names at depth 3 are the four choices entered
  // above.
  ui::FindAll<CCB_TARNEX_Tree_Page>(form.pages())[0]->SetNodes({{1, "L1"},
                                                                {2, "B1"},
                                                                {3, "A"},
                                                                {3, "B"},
                                                                {2, "B2"},
                                                                {3, "C"},
                                                                {1, "L2"},
                                                                {2, "B3"},
                                                                {3, "D"}});
  // The lowest level stands in parentheses and the one above it in square brackets. L1 holds B1
  // with A and B, and B2 with C, which makes L1[B1(A,B),B2(C)]; D is alone under B3 and L2.
  EXPECT_EQ(form.Outcome(),
            "DISCRETECHOICE;Lhs=Y;Choices=A,B,C,D;Tree=L1[B1(A,B),B2(C)],L2[B3(D)]$");
}

// Where several things are missing, a page names them in its own order: on most pages the dependent
// variable, the weight and then the lists.
TEST(CommandText, PagesNameWhatIsMissingInTheirOrder) {
  const Step dependent{"Dependent variable:", "Y"};
  // A name that no variable has, so the weight is refused whenever the page gets as far as looking
  // at it.
  const Step weight{"Weight using variable:", "nope"};
  const std::string no_weight = "Please specify a weight variable.";
  // Each row leaves several things missing or wrong at once, and the refusal shows which of them
  // the page looks at first. With the weight alone entered, TRUNCATED REGRESSION, 3SLS and SURE
  // complain of the weight. In the pairs for MPLOT and ARMAX the second row supplies what the
  // first lacked, and the message moves on to the next field. The matrix is typed as "omega"
  // there, so its case does not matter.
  const struct {
    std::string command;
    std::vector<Step> steps;
    std::string refusal;
  } cases[] = {
      {"TRUNCATED REGRESSION", {weight}, no_weight},
      {"LOGNORMAL REGRESSION", {dependent, weight}, no_weight},
      {"SELECTION", {dependent, weight}, no_weight},
      {"INCIDENTAL TRUNCATION", {dependent, weight}, no_weight},
      {"NTOBIT", {dependent}, "Please specify a eqn2 dependent variable."},
      {"BIVARIATE PROBIT", {dependent}, "Please specify a eqn2 dependent variable."},
      {"3SLS", {weight}, no_weight},
      {"SURE", {weight}, no_weight},
      {"TSCS", {{"Num. of observations in unit:", "1.5"}}, "Please enter an integer."},
      {"MPLOT", {}, "Please specify a Y axis matrix."},
      {"MPLOT", {{"Y axis matrix:", "omega"}}, "Please specify a X axis matrix."},
      {"SPLOT", {}, "Please specify at least one variable."},
      {"IDENTIFY/SPECTRAL", {}, "Please specify a variable."},
      {"ARMAX", {}, "Please specify a dependent variable."},
      {"ARMAX", {dependent}, "Please specify at least one independent variable."},
      {"KERNEL", {}, "Please specify at least one independent variable."},
  };
  for (const auto& [command, steps, refusal] : cases) {
    // The main page is not filled in here: with it, the fields in question would no longer be
    // empty.
    FormFiller form(command);
    form.Do(steps);
    // The command is added to the message, as the loop would otherwise not show which row failed.
    EXPECT_EQ(form.Outcome(), refusal) << command;
  }
}

}  // namespace
}  // namespace rorode::builder
