// The models of a choice among alternatives, one situation at a time, and the one likelihood that
// sums them over individuals.
//
// A model sees a situation only through the utilities of its rows: it gives ln P of what was
// observed and the derivatives in those utilities. The likelihood forms the utilities from the
// attributes and applies the chain rule, so that a model of one situation serves plain and mixed
// estimators alike.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "criteria/likelihood.h"
#include "likelihoods/situations/choice_situations.h"

namespace rorode {

struct SituationPoint {
  size_t situation = 0;
  Block rows;
  // The situations whose rows these are: the situation alone, or all of an individual's for a
  // model that spans them.
  Block situations;
  std::span<const double> utility;       // of each row of the situation
  std::span<double> gradient;            // d ln L / d utility, zero on entry
  std::span<const double> parameters;    // the model's own (SituationModel::parameter_count)
  std::span<double> parameter_gradient;  // d ln L / d parameters, zero on entry
  // d2 ln L in the utilities and then the model's parameters, zero on entry; only when wanted.
  SymmetricMatrix* hessian = nullptr;
  std::vector<double>* work = nullptr;  // room that the model may use
  std::vector<size_t>* order = nullptr;
};

class SituationModel {
 public:
  virtual ~SituationModel() = default;

  // The parameters of the model itself (scales, covariances, inclusive values), which follow the
  // coefficients of the utilities.
  virtual size_t parameter_count() const { return 0; }
  // Throws NotComputable for parameters outside the model's range.
  virtual void Check(VectorView /*parameters*/) const {}
  // Whether ln P is of an individual's situations together, whose terms are not independent:
  // LogProbability then takes all the individual's rows at once.
  virtual bool spans_individual() const { return false; }

  // ln of the probability of what was observed in the situation, weighted for a choice-based
  // sample.
  virtual double LogProbability(SituationPoint& point) const = 0;
  // The probability of each row at the given utilities.
  virtual void Probabilities(const SituationPoint& point,
                             std::span<double> probabilities) const = 0;

  // The same model of the situations of `data`, which holds the situations of the model's own data,
  // each with the same or fewer of its rows: what the model predicts among fewer alternatives.
  virtual std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const = 0;
};

// What was observed in a situation as terms a ln P(row): the amount of choosers of a row, times the
// weight of its alternative in a choice-based sample. Each response counts once. Ranks and best and
// worst give none.
struct ObservedTerm {
  size_t row = 0;  // within the situation
  double amount = 0;
};
void ObservedTerms(const ChoiceData& data, Block rows, std::vector<ObservedTerm>& terms);

// The curvature of a model whose second derivatives are not computed: minus the outer product of
// the gradient of one term's ln P in the utilities and the model's parameters, times its amount,
// so that each of a situation's choosers counts as an observation.
void SubtractOuterProduct(SituationPoint& point, std::span<const double> utility_slopes,
                          std::span<const double> parameter_slopes, double amount);

// The multinomial logit of the rows present, for every kind of response.
class LogitSituations : public SituationModel {
 public:
  explicit LogitSituations(const ChoiceData& data) : data_(data) {}

  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override;
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<LogitSituations>(data);
  }

 private:
  const ChoiceData& data_;
};

// The logit fitted by generalised maximum entropy (Golan, Judge and Perloff, 1996): the criterion
// of each situation is the logit's ln P less, for each alternative present, ln sum over the support
// points s of exp(s V).
class EntropySituations : public SituationModel {
 public:
  EntropySituations(const ChoiceData& data, Vector support) : logit_(data), support_(support) {}

  double LogProbability(SituationPoint& point) const override;
  void Probabilities(const SituationPoint& point, std::span<double> probabilities) const override {
    logit_.Probabilities(point, probabilities);
  }
  std::unique_ptr<SituationModel> OnData(const ChoiceData& data) const override {
    return std::make_unique<EntropySituations>(data, support_);
  }
  const Vector& support() const { return support_; }

 private:
  LogitSituations logit_;
  Vector support_;
};

// How the utility of a row depends on the coefficients.
enum class UtilityForm {
  Linear,        // x'b
  RandomRegret,  // minus the regret of the alternative against each other one present
  BoxCox,        // x'b, with some attributes x by their Box-Cox transform in a lambda among b
};

// The sum over individuals of ln L, with utilities of the attributes of each row.
class SituationLikelihood : public Likelihood {
 public:
  // The units are individuals, each with the weight of its first situation. The parameters are the
  // coefficients of the attributes, then those of the model.
  SituationLikelihood(const ChoiceData& data, const SituationModel& model, Units units,
                      UtilityForm form = UtilityForm::Linear);

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;
  // Throws NotComputable where the model's parameters in b are outside its range.
  void Check(VectorView b) const { model_.Check(ModelParameters(b)); }

  const ChoiceData& data() const { return data_; }
  const SituationModel& model() const { return model_; }
  UtilityForm form() const { return form_; }

  // ln L of each situation at b, unweighted.
  Vector SituationLogLikelihoods(VectorView b) const;
  // The probability and the utility of each row at b.
  Vector RowProbabilities(VectorView b) const;
  Vector RowUtilities(VectorView b) const;
  // The utility of each row of situation s at the coefficients b.
  Vector SituationUtilities(size_t s, VectorView b) const;

  // Room for one thread's evaluations.
  struct Work {
    Vector utility;
    Vector gradient;
    Vector derivatives;  // dV/db of each row, when V is not linear in b
    Vector weighted;     // d2 ln L / dV dV' times dV/db
    SymmetricMatrix hessian;
    std::vector<double> model_work;
    std::vector<size_t> order;
  };

  // ln L of one unit at its own coefficients, unweighted, adding its score and, if wanted, its
  // Hessian. A mixture calls it for each draw of an individual's coefficients.
  double UnitLogLikelihood(size_t unit, VectorView b, std::span<double> score,
                           SymmetricMatrix* hessian, Work& work) const;
  // The same of situation s alone, of a model of each situation apart: a mixture whose
  // coefficients change from one situation of an individual to the next calls it for each.
  double SituationLogLikelihood(size_t s, VectorView b, std::span<double> score, Work& work) const;

 private:
  // ln L of the situations `own` (s the first), together.
  double BlockLogLikelihood(size_t s, Block own, VectorView b, std::span<double> score,
                            SymmetricMatrix* hessian, Work& work) const;
  void Utilities(Block rows, VectorView b, Work& work) const;
  // Adds the terms g'd2V/db db' of the Box-Cox transforms, g = d ln L / dV of each row.
  void AddBoxCoxCurvature(Block rows, VectorView b, std::span<const double> g,
                          SymmetricMatrix& hessian) const;
  VectorView Derivative(Block rows, size_t i, const Work& work) const;
  VectorView Coefficients(VectorView b) const { return b.first(data_.attributes.columns()); }
  VectorView ModelParameters(VectorView b) const { return b.subspan(data_.attributes.columns()); }

  const ChoiceData& data_;
  const SituationModel& model_;
  UtilityForm form_;
};

}  // namespace rorode
