/*
 * Finds the value an option was given and supplies the copying and destruction of ModelOptions.
 * Those members are defaulted here, where the headers of the option families are included, because
 * the class header only declares the families. Find hands each matching specification to
 * SpecificationValue, which cuts out the value.
 */
#include "common/model_options.h"

#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/frontier_options.h"
#include "common/options/imputation_options.h"
#include "common/options/limited_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/options/plot_options.h"
#include "common/options/regression_options.h"
#include "common/options/smoothing_options.h"
#include "common/options/survival_options.h"
#include "common/options/system_options.h"
#include "common/options/user_model_options.h"

namespace rorode {

ModelOptions::ModelOptions() = default;
ModelOptions::ModelOptions(const ModelOptions&) = default;
ModelOptions& ModelOptions::operator=(const ModelOptions&) = default;
ModelOptions::~ModelOptions() = default;

OptionText ModelOptions::Find(std::string_view key) const {
  OptionText value;
  for (const std::string& specification : specifications) {
    // A match without a value counts too: after Plot=X, a later bare Plot makes the result empty.
    // The key is only a prefix, so Plot also matches Plots=X.
    if (specification.starts_with(key)) value = SpecificationValue(specification);
  }
  return value;
}

std::string_view SpecificationValue(std::string_view specification) {
  const size_t mark = specification.find_first_of("=:(");
  if (mark == std::string_view::npos) return {};
  // Scale=2 gives 2, while Scale(2) gives (2).
  return specification.substr(specification[mark] == '(' ? mark : mark + 1);
}

}  // namespace rorode
