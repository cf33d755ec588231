// The pages of FINTEGRATE and FPLOT, which work on a function over a range of one of its
// parameters.
#pragma once

#include "builder/pages/function_parts.h"

namespace rorode::builder {

// Collects a function of parameters and a range for one of them, and writes the options that
// integrate or plot the function over it. Both pages embed the same function and grid panels and
// join the texts themselves, because the grid panel has no text of its own. In the integration
// page the method decides whether the grid or the quadrature settings are open.
struct CCB_FINTEGRATE_Page : CCBPage {
  enum Method : size_t { kSimpson, kHermite1, kHermite2, kLaguerre1, kLaguerre2 };

  CCB_FINTEGRATE_Page() : CCBPage("Main") {
    Add(function, Labelled("Parameter to integrate:", parameter),
        Labelled("Integration method:", method), grid, Row(quadrature, quadrature_points));
    grid.EnabledWhen(method.Is(kSimpson));
    quadrature.EnabledWhen(!method.Is(kSimpson));
    quadrature_points.EnabledWhen(quadrature);
    quadrature_points.Require([this] { return quadrature_points.value() >= 1; },
                              PleaseSpecify("number of quadrature points"));
  }

  FunctionOfParameters function;
  FreeText parameter{"parameter to integrate", FreeText::Width::Short};
  // The order must match Method, whose values are compared with the selected position.
  Choice method{{"Simpson's rule", ""},
                {"Hermite quadrature type 1", ";Hf1"},
                {"Hermite quadrature type 2", ";Hf2"},
                {"Gauss-Laguerre quadrature type 1", ";Gl1"},
                {"Gauss-Laguerre quadrature type 2", ";Gl2"}};
  PointsInRange grid;
  CheckBox quadrature{"Set number of quadrature points:"};
  Integer quadrature_points;

 protected:
  // With parameter b1, Hermite type 1 and 20 points, the text after the function is
  // ;Vary(b1);Hf1;Hpt=20.
  std::string Written() const override {
    // Every method that is not Hermite gets ;Lpt=, so a further Hermite type must be added here as
    // well.
    const bool hermite = method.Is(kHermite1).holds() || method.Is(kHermite2).holds();
    return function.Text() + ";Vary(" + parameter.Text() + ')' + method.Text() +
           Keyed(";Pts=", grid.points) + Keyed(";Limits=", grid.range) +
           Keyed(hermite ? ";Hpt=" : ";Lpt=", quadrature_points);
  }
};

struct CCB_FPLOT_Page : CCBPage {
  CCB_FPLOT_Page() : CCBPage("Main") {
    Add(function, Labelled("Parameter to plot:", parameter), grid);
  }

  FunctionOfParameters function;
  FreeText parameter{"parameter to plot", FreeText::Width::Short};
  PointsInRange grid;

 protected:
  std::string Written() const override {
    return function.Text() + ";Limits=" + grid.range.Text() + ";Pts=" + grid.points.Text() +
           ";Plot(" + parameter.Text() + ')';
  }
};

}  // namespace rorode::builder
