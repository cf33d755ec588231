// The pages of PLOT, MPLOT and SPLOT.
#pragma once

#include "builder/groups.h"

namespace rorode::builder {

struct CCB_PLOT_Page : CCBPage {
  CCB_PLOT_Page() : CCBPage("Main") { Add(x_variable, y_variables); }

  Option<NameCombo> x_variable{"X axis variable:", ";Lhs=", "X axis variable"};
  VariablePicker y_variables{"Y axis variables:", "Y axis variable", Constant::Preselected};
};

// Up to three lines across the plot, each of which needs the one before.
struct ReferenceLines : Panel {
  ReferenceLines(const char* label, std::string keyword)
      : Panel(Layout::Row), first("1:", std::move(keyword)) {
    Add(label, first, second, third);
    second.EnabledWhen(first);
    third.EnabledWhen(second);
  }

  Option<Number> first;
  Option<Number> second{"2:", ","};
  Option<Number> third{"3:", ","};
};

// The look of a plot of points, which the Options pages of PLOT and MPLOT share.
struct PlotOptionsPage : CCBPage {
  PlotOptionsPage() : CCBPage("Options") {}

  Switch connect{"Connect data points with lines", ";Fill"};
  Switch grid{"Display grid in background", ";Grid"};
  Option<Limits> x_limits{"Fixed limits on X axis:", ";Endpoints="};
  Option<Limits> y_limits{"Fixed limits on Y axis:", ";Limits="};
};

struct CCB_PLOT_Options_Page : PlotOptionsPage {
  CCB_PLOT_Options_Page() {
    Add(title, connect, regression, grid, Grid(x_limits, y_limits),
        Group("Display lines", Grid(horizontal, vertical)));
  }

  Option<Title> title{"Display title:", ";Title="};
  Switch regression{"Display linear regression line", ";Regress"};
  ReferenceLines horizontal{"Horizontal line pos:", ";Bars="};
  ReferenceLines vertical{"Vertical line pos:", ";Spikes="};
};

// MPLOT: the elements of one matrix against those of another.
struct CCB_MPLOT_Page : CCBPage {
  CCB_MPLOT_Page() : CCBPage("Main") {
    Add(Labelled("X axis matrix:", x_matrix), Labelled("Y axis matrix:", y_matrix));
    CheckFirst({&y_matrix, &x_matrix});
  }

  NameCombo x_matrix{"X axis matrix", FillComboWithMatrices};
  NameCombo y_matrix{"Y axis matrix", FillComboWithMatrices};
};

struct CCB_MPLOT_Options_Page : PlotOptionsPage {
  CCB_MPLOT_Options_Page() { Add(connect, grid, Grid(x_limits, y_limits)); }
};

// SPLOT: a scatter plot of every pair of the variables.
struct CCB_SPLOT_Page : CCBPage {
  CCB_SPLOT_Page() : CCBPage("Main") { Add(variables); }

  VariablePicker variables{"Variables:", "variable", Constant::Preselected};
};

}  // namespace rorode::builder
