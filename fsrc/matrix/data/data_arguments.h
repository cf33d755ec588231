// The arguments (X, Z, e1, e2) of a function of the data, and the observations that it uses.
#pragma once

#include <string_view>

#include "matrix/data/moments.h"
#include "matrix/language/context.h"

namespace rorode::matrix {

// What the variable y means in F(X,y).
enum class LoneVariable {
  Weight,
  WeightUnlessOne,  // ONE is Z
  Dependent,        // it is Z, as is the last variable of a plain list F(a,b,y)
};

struct DataArguments {
  TermList x;
  TermList z;        // X unless it is given
  TermList weights;  // none, e1, or e1 and e2
  bool has_second_list = false;
};

DataArguments ReadDataArguments(Engine& engine, std::string_view text,
                                LoneVariable lone = LoneVariable::Weight);

// The complete observations. An incomplete one is an error unless SKIP is on.
class Observations {
 public:
  Observations(const Context& context, const DataArguments& arguments);

  size_t count() const { return x_.front().size(); }
  const DataColumns& x() const { return x_; }
  const DataColumns& z() const { return z_; }
  // Empty without weights. The second is the first unless it was given.
  VectorView first_weight() const { return weights_.empty() ? VectorView() : weights_.front(); }
  VectorView second_weight() const { return weights_.empty() ? VectorView() : weights_.back(); }
  double total_weight() const;

 private:
  DataColumns x_;
  DataColumns z_;
  DataColumns weights_;
};

}  // namespace rorode::matrix
