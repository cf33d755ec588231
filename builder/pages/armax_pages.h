// The pages of ARMAX.
#pragma once

#include "builder/dialogs/option_dialogs.h"

namespace rorode::builder {

struct CCB_ARMAX_Page : StandardMainPage {
  CCB_ARMAX_Page() {
    // The weight comes with StandardMainPage, so here it is hidden for good rather than left out.
    weight.VisibleWhen(ui::Never());
    Add(Group("Model Specification", Row("p:", p, "d:", d, "q:", q)));
  }

  // ;Model=p,d,q. The engine refuses orders that are not whole numbers.
  std::string OrdersText() const { return ";Model=" + p.Text() + ',' + d.Text() + ',' + q.Text(); }

  // The three numbers carry no keyword of their own; OrdersText() supplies it, so that 1, 0 and 2
  // give ";Model=1,0,2".
  Number p;
  Number d;
  Number q;
};

struct CCB_ARMAX_Options_Page : CCBPage {
  CCB_ARMAX_Options_Page() : CCBPage("Options") {
    Add(Group("Model", Grid(Row(forecast, periods, "periods"), iterations), test),
        Group("Output",
              Group("Predictions and residuals", list, plot, Grid(predictions, residuals))),
        estimates.button);
    periods.EnabledWhen(forecast);
  }

  // The forecast box has no keyword and only puts periods in use. The number carries the keyword,
  // so 12 periods give ";Pds=12".
  std::string ForecastText() const { return Keyed(";Pds=", periods); }

  CheckBox forecast{"Forecast past end of sample:"};
  Integer periods;
  MaximumIterations iterations;
  Option<FreeText> test{"Test the restrictions:", ";Test:", "restriction"};
  ListPredictions list;
  Switch plot{"Plot predictions", ";Plot"};
  KeepPredictions predictions;
  KeepResiduals residuals;
  CModelEstimatesDlg estimates;
};

}  // namespace rorode::builder
