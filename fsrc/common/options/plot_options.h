// The texts and the style of a plot. Its title is output.title.
#pragma once

#include "common/options/general_options.h"
#include "common/plot_description.h"

namespace rorode {

struct LegendOptions {
  OptionText title;                                     // ;Legend=text
  std::vector<std::string> texts;                       // ;Text=first,second,...
  LegendPosition position = LegendPosition::Automatic;  // ;Position=UL, UR, LL or LR
  bool dots = false;                                    // ;Dots
  bool border = false;                                  // ;Border
};

struct PlotOptions {
  OptionText subtitle;       // ;Subtitle=text
  OptionText footnote;       // ;Footnote=text
  OptionText source;         // ;Source=text
  OptionText vertical_axis;  // ;Vaxis=text
  OptionText y_axis_name;    // ;Yaxis=name
  LegendOptions legend;

  PlotPens pens;                                // as the PENS command before this one left them
  std::vector<std::string> pen_specifications;  // ;Pen...  ;Plot...: the whole of each
  std::optional<PlotColour> colour;             // ;Color=name
  OptionText colour_names;                      // ;Color  ;Color=list

  bool probability_plot = false;  // PPLOT
  bool grid = false;              // ;Grid
  bool lines = false;             // ;Line; ;Fill is predictions.fill
  bool regression_line = false;   // ;Regression
  bool diagonal_line = false;     // ;45Degree
  bool bubbles = false;           // ;Bubble
  bool symbols = false;           // ;Symbols
  bool posts = false;             // ;Post: a stem from the axis to each point
  bool no_symbols = false;        // ;NoSymbols
  bool bar_chart = false;         // ;Bars without a list
  std::vector<double> spikes;     // ;Spikes=list
  std::vector<double> bars;       // ;Bars=list
  std::vector<double> area;       // ;Area=a,b
  std::vector<double> endpoints;  // ;Endpoints=a,b: two values or none
};

}  // namespace rorode
