// Models of an ordered outcome: y = j when the latent x'b + e lies between thresholds j - 1 and j.
#pragma once

#include "likelihoods/ordered/thresholds.h"

namespace rorode {

// e has the link's distribution, times exp(z'g) if there is a z. Parameters: b, g, the levels of
// the thresholds and their slopes.
class OrderedDensity : public Density {
 public:
  OrderedDensity(OrderedOutcome outcome, SeriesList x, const Thresholds& thresholds, LinkCdf link,
                 const SeriesList& z = {});

  bool has_hessian() const override;
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // P(y = j), with its derivatives in the indexes. It reads no outcome.
  double Probability(DensityPoint& at, size_t j) const;

 private:
  double AddCell(DensityPoint& at, OutcomeRange outcomes, double share) const;

  OrderedOutcome outcome_;
  PlacedThresholds thresholds_;
  LinkCdf link_;
  size_t variance_count_;
};

// What the probit d = 1[z'g + u > 0] has to do with the ordered outcome.
enum class ProbitRole {
  Selection,      // y is observed only where d is 1.
  SecondOutcome,  // Both are always observed.
  ZeroInflation,  // d is not observed, and y is 0 where d is 0.
};

// An ordered probit and a probit. Parameters: b, the levels of the thresholds, g, the slopes of the
// thresholds, and the correlation of e and u.
class OrderedWithProbitDensity : public Density {
 public:
  OrderedWithProbitDensity(OrderedOutcome outcome, SeriesList x, const Thresholds& thresholds,
                           Series d, SeriesList z, ProbitRole role);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // Of zero inflation P(y = j), and of selection P(y = j | d = 1), with their derivatives in the
  // indexes. It reads neither y nor d.
  double Probability(DensityPoint& at, size_t j) const;

 private:
  OrderedOutcome outcome_;
  PlacedThresholds thresholds_;
  Series d_;
  ProbitRole role_;
};

// An ordered probit with the index x'b + theta u, jointly with the regression of the endogenous w,
// whose standardized error is u = h w - z'p. Parameters: b, the thresholds, theta, p and h.
class EndogenousOrderedDensity : public Density {
 public:
  EndogenousOrderedDensity(OrderedOutcome outcome, SeriesList x, Series w, SeriesList z);
  // With p and h held at a first step's values, and left out of the parameters.
  EndogenousOrderedDensity(OrderedOutcome outcome, SeriesList x, Series u, double h);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  OrderedOutcome outcome_;
  PlacedThresholds thresholds_;
  Series w_;
  Series held_u_;
  double held_h_ = 0;
};

// Two ordered probits. Parameters: b1, b2, the thresholds of each, and atanh of their correlation.
class BivariateOrderedDensity : public Density {
 public:
  BivariateOrderedDensity(OrderedOutcome first, SeriesList x1, OrderedOutcome second,
                          SeriesList x2);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // P(y1 = j, y2 = k), with its derivatives in the indexes. It reads neither outcome.
  double Probability(DensityPoint& at, size_t j, size_t k) const;

 private:
  // The probability of the pairs of outcomes j and k, of which ln f is the logarithm, with the
  // derivatives that the number D carries.
  template <class D>
  double CellProbability(DensityPoint& at, OutcomeRange j, OutcomeRange k) const;

  OrderedOutcome first_;
  OrderedOutcome second_;
  PlacedThresholds first_thresholds_;
  PlacedThresholds second_thresholds_;
};

// The probabilities of the misreporting model beside P(y = j), for an outcome j: the truthful
// report their y, and a misreporter reports only 2 or 3.
enum class MisreportingShare {
  MisreporterGivenOutcome,     // P(misreporter | y = j)
  Misreporter,                 // P(misreporter)
  ReportedByMisreporter,       // P(y = j | y = 2 or 3) of a misreporter's choice, Phi(-+z_m)
  MisreporterGivenTwoOrThree,  // P(misreporter | y = 2 or 3)
  JointTruthful,               // P(y = j, true reporter)
  JointMisreported,            // P(y = j, misreporter)
  GivenTruthful,               // P(y = j | true reporter)
  GivenMisreporter,            // P(y = j | misreporter)
};

// Five outcomes. A probit r tells the true reporters, who follow an ordered probit, from the
// others, among whom a probit m chooses between the outcomes 2 and 3. Parameters: the slopes of y,
// r and m; three thresholds; 2 atanh of the correlations of r with y and with m; three constants.
class MisreportingDensity : public Density {
 public:
  static constexpr size_t kOutcomes = 5;

  MisreportingDensity(Series y, SeriesList x, SeriesList reporting, SeriesList inflation);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // P(y = j), which reads no outcome, with its first and second derivatives in the indexes.
  double Probability(DensityPoint& at, size_t j) const;
  // Another of its probabilities of the outcome j, likewise.
  double Probability(DensityPoint& at, size_t j, MisreportingShare share) const;

 private:
  // The two kinds of respondent in the cell of y, and the indexes of reporting and of the
  // misreporters' choice.
  template <class D>
  struct Cell {
    OrderedCell cell;
    D truthful;
    D misreported;
    D reporting;
    D inflation;
  };
  // The slopes' three indexes, the cell's two thresholds, the two correlations, the three
  // constants.
  static constexpr size_t kCellVariables = 10;

  // The probability of the outcomes y, of which ln f is the logarithm: with its first derivatives
  // in a number D of the first order, and its second too in one of the second.
  template <class D>
  double CellProbability(DensityPoint& at, OutcomeRange y) const;
  // Of the misreporters of y.first alone, as the likelihood reads a range, unless `whole_range`.
  template <class D>
  Cell<D> CellParts(DensityPoint& at, OutcomeRange y, bool whole_range = false) const;
  // p, whose derivatives are in the variables of the cell.
  template <class D>
  double WithDerivatives(DensityPoint& at, const OrderedCell& cell, const D& p) const;

  OrderedOutcome outcome_;
  PlacedThresholds thresholds_;
};

}  // namespace rorode
