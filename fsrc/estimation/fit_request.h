// What a fit by maximum likelihood is asked for: the search, the start, the covariance and what is
// kept. It is made once from a command's options; a fit on the way to another edits a copy of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "common/estimation_settings.h"
#include "common/handles.h"
#include "common/matrix_table.h"
#include "common/message_table.h"
#include "criteria/criterion.h"
#include "criteria/optimizer.h"
#include "estimation/restricted_start.h"
#include "estimation/two_step.h"

namespace rorode {

struct ModelOptions;

struct CovarianceRequest {
  // The matrix whose inverse is the covariance: by default the Hessian if the likelihood has one,
  // else the outer product of the scores. A Hessian that it lacks is found by differences.
  std::optional<Curvature> information;
  bool sandwich = false;                   // ;Robust  ;Choice based: White's
  std::optional<TwoStepRequest> two_step;  // ;2Step=name
  // The clusters' meat is scaled by (N - 1)/(N - K) of its units and parameters, as well as by
  // G/(G - 1) of its clusters, unless the model family leaves that out.
  bool cluster_sample_size_correction = true;
  // A singular matrix ends the command, unless the model goes on with huge variances.
  bool tolerates_singular = false;
  // A singular matrix leaves the fit's exit at SingularCovariance, with huge variances and no
  // message, for a model that looks at the estimate before it decides.
  bool singular_left_to_model = false;
  // A singular or indefinite Hessian gives way to the outer product of the scores (BHHH), and the
  // sandwich of ;Robust is then not made.
  bool falls_back_to_outer_product = false;
  // An information matrix that is not positive definite is made so from its eigenvalues, without a
  // word, and not refused: the random-parameters models' rule.
  bool repairs_indefinite = false;
  // What a singular matrix is reported as, with the text of a message whose text is written where
  // it fails (else the table's), after what the model suspects of it, if it says.
  Message singular = Message::CovarianceSingular;
  std::string singular_text;
  std::optional<std::pair<Message, std::string>> singular_note;
};

// The most iterations of a fit on the way to another.
inline constexpr size_t kStepIterations = 50;

struct FitRequest {
  // For the fit that the command reports.
  static FitRequest From(const ModelOptions& options);

  // The model's own method, unless the user chose one, and the information matrix it wants.
  FitRequest& Prefer(SearchMethod usual) {
    if (!method_chosen) method = usual;
    return *this;
  }
  FitRequest& Prefer(SearchMethod usual, Curvature information) {
    covariance.information = information;
    return Prefer(usual);
  }
  SearchMethod MethodFor(bool has_hessian) const {
    return method.value_or(has_hessian ? SearchMethod::Newton : SearchMethod::Bfgs);
  }
  // For a fit on the way to the one asked for, which starts it: a short search from the model's
  // own start, whose covariance is the plain one and which keeps nothing of each observation.
  // ;Start, ;Rst, ;CML, ;2Step and LOGL_OBS are the model's, not the step's.
  FitRequest OnTheWay(size_t iterations = kStepIterations) const;

  // Else Newton's method for a likelihood with a Hessian, BFGS for one without. Newton's method
  // becomes BHHH for a likelihood without a Hessian.
  std::optional<SearchMethod> method;
  bool method_chosen = false;   // ;Alg, which the model's preference gives way to
  EstimationSettings settings;  // ;Maxit, the tolerances, ;Output
  StartRules start;
  CovarianceRequest covariance;
  std::optional<VariableId> contributions;  // LOGL_OBS: each observation's ln L
  // The most parameters that the model may have.
  size_t largest_model = kMaxParameters;
};

// Latent classes and the constants of groups take a model to as many parameters as this; the
// results keep the first 150 of them.
inline constexpr size_t kLargestModelWithClassesOrGroups = 1000;

}  // namespace rorode
