// Options of KERNEL, NPREG, SEMIPARAMETRIC and LOWESS.
#pragma once

#include "common/options/general_options.h"

namespace rorode {

// ;Kernel=name, by its first letter.
enum class KernelShape {
  Epanechnikov = 1,
  Normal,
  Logistic,
  Uniform,
  Beta,
  Cosine,
  Triangle,
  Parzen
};

struct SmoothingOptions {
  std::optional<KernelShape> kernel;  // ;Kernel=name  ;Kernel=n
  std::optional<double> bandwidth;    // ;Smooth=h  ;Bandwidth=h
  std::vector<double> search;         // ;Smooth=h,a,b on LOWESS and FRONTIER: a and b
  int degree = 1;                     // ;Alg=Linear, Quadratic or Cubic on LOWESS
  bool cumulative = false;            // ;CDF
  bool semiparametric = false;        // SEMIPARAMETRIC
};

}  // namespace rorode
