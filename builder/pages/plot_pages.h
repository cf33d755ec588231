// The pages of PLOT.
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

struct CCB_PLOT_Options_Page : CCBPage {
  CCB_PLOT_Options_Page() : CCBPage("Options") {
    Add(title, connect, regression, grid, Grid(x_limits, y_limits),
        Group("Display lines", Grid(horizontal, vertical)));
  }

  Option<Title> title{"Display title:", ";Title="};
  Switch connect{"Connect data points with lines", ";Fill"};
  Switch regression{"Display linear regression line", ";Regress"};
  Switch grid{"Display grid in background", ";Grid"};
  Option<Limits> x_limits{"Fixed limits on X axis:", ";Endpoints="};
  Option<Limits> y_limits{"Fixed limits on Y axis:", ";Limits="};
  ReferenceLines horizontal{"Horizontal line pos:", ";Bars="};
  ReferenceLines vertical{"Vertical line pos:", ";Spikes="};
};

}  // namespace rorode::builder
