// The texts that every command may carry, and the styles of the plot commands.

#include <utility>

#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/options/plot_options.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/options/option_tables.h"

namespace rorode {
namespace {

using enum ModelCode;

// The commands that take ;Reg, ;Spikes, ;Bars and ;Area without further conditions.
constexpr ModelSet kScatterPlots{Plot, MatrixPlot};
// Limits ;Spikes and ;Bars; ReadMarks drops values beyond it without a message.
constexpr size_t kMaxMarks = 5;

// Stores the text in the member given by `field`. An empty result leaves what was there, so it
// cannot wipe out an earlier text.
template <auto field>
void ReadText(const Option& option) {
  const std::string text = ParseTitleOption(option.engine, After(option.text, '='));
  if (!text.empty()) FieldOf(option.options, field) = text;
}

void ReadAxisName(const Option& option) {
  option.options.plot->y_axis_name = ShortName(After(option.text, '='));
}

// Only the exact two letters count. Any other name, and an empty one, gives the automatic position
// and no error.
LegendPosition PositionOf(std::string_view name) {
  constexpr std::pair<std::string_view, LegendPosition> kCorners[] = {
      {"UL", LegendPosition::UpperLeft},
      {"UR", LegendPosition::UpperRight},
      {"LL", LegendPosition::LowerLeft},
      {"LR", LegendPosition::LowerRight}};
  for (const auto& [letters, corner] : kCorners) {
    if (name == letters) return corner;
  }
  return LegendPosition::Automatic;
}

// The other options of a legend count only when there is one, wherever they stand in the command.
void ParsePlotLegendOptions(const Option& option) {
  const ModelOptions& options = option.options;
  LegendOptions& legend = option.options.plot->legend;
  // The whole legend is set anew, so texts, dots or a border from an earlier ;Legend do not
  // linger. The title is read here and the rest is looked up among all the specifications.
  legend = {.title = ParseTitleOption(option.engine, After(option.text, '='))};
  if (const OptionText texts = options.Find("TEX")) {
    for (const std::string_view text : Split(*texts, ',')) legend.texts.emplace_back(Trim(text));
  }
  legend.position = PositionOf(options.Find("POSI").value_or(""));
  legend.dots = options.Find("DOT").has_value();
  legend.border = options.Find("BOR").has_value();
}

// Each ;Pen is added to those before it, with its key still in front, and is not interpreted here.
void ReadPen(const Option& option) {
  option.options.plot->pen_specifications.emplace_back(option.text);
}

// The first name of the list decides the single colour, and the whole list is kept beside it: for
// RED,BLUE the colour comes from RED and the names stay RED,BLUE.
void ReadColour(const Option& option) {
  option.options.plot->colour = ParsePlotColour(Before(option.value(), ','));
  option.options.plot->colour_names = option.value();
}

// Values after the fifth are dropped. Taking the smaller of the two sizes means that resize only
// shortens; a plain resize to five would pad a short list with zeros.
std::vector<double> ReadMarks(const Option& option) {
  std::vector<double> marks = option.Numbers(
      {Message::OptionVariableRefused, ";Spikes or ;Bars=list. Could not read list of values."});
  marks.resize(std::min(marks.size(), kMaxMarks));
  return marks;
}

// Serves four keys. ;Bars or ;Area without a value asks for a bar chart. With values, ;Area needs
// exactly two to become an area: ;Area=1,3 does, while ;Area=1,2,3 is stored as bars.
void ReadMarking(const Option& option) {
  PlotOptions& plot = *option.options.plot;
  if (option.Spells("REG")) {
    plot.regression_line = true;
  } else if (option.Spells("SPI")) {
    plot.spikes = ReadMarks(option);
  } else if (!option.has_value()) {
    plot.bar_chart = true;
  } else {
    std::vector<double> marks = ReadMarks(option);
    (option.Spells("ARE") && marks.size() == 2 ? plot.area : plot.bars) = std::move(marks);
  }
}

// Leaves two endpoints or none. A value that cannot be read, or a list of another length, clears
// them without an error, even if an earlier ;Endpoints was good.
void ReadEndpoints(const Option& option) {
  const auto list = TryReadOptionValue(option.engine, option.value());
  std::vector<double>& endpoints = option.options.plot->endpoints;
  endpoints.clear();
  if (list && list->values.size() == 2) endpoints = list->values;
}

// Lets DSTAT have colours and marks when it draws box plots. Otherwise its ;Spikes and ;Bars fall
// to the refusal at the end of the table.
bool DrawsBoxes(const Option& option) { return option.options.descriptive->box_plots; }

// POSI has to come before POS, or PLOT would read ;Position as a request for posts. POSI, DOT, BOR
// and TEX are merely accepted, because ParsePlotLegendOptions finds them itself. The refusal must
// stay last: it admits every model, and would otherwise take ;Reg and the others from the plot
// commands. As this table precedes the panel, variable, mixture and control ones, they do not see
// those keys either.
constexpr OptionRule kRules[] = {
    {"TIT", kEveryModel, ReadText<&OutputOptions::title>},
    {"SUB", kEveryModel, ReadText<&PlotOptions::subtitle>},
    {"FOOT", kEveryModel, ReadText<&PlotOptions::footnote>},
    {"SOU", kEveryModel, ReadText<&PlotOptions::source>},
    {"VAX", kEveryModel, ReadText<&PlotOptions::vertical_axis>},
    {"YAX", kEveryModel, ReadAxisName},
    {"LEG", kEveryModel, ParsePlotLegendOptions},
    {"POSI DOT BOR TEX", kEveryModel, Accept},
    {"POS", {Plot}, Switch<&PlotOptions::posts>},
    {"POS", kEveryModel, Accept},

    {"PEN PLO", {Plot, Kernel}, ReadPen},
    {"PEN", {FunctionPlot}, ReadPen},
    {"COL", {Plot, Histogram}, ReadColour},
    {"COL", {Dstat}, ReadColour, DrawsBoxes},
    {"ROS", {Plot}, Switch<&PredictionOptions::list>},
    {"BUB", {Plot}, Switch<&PlotOptions::bubbles>},
    {"SYM", kScatterPlots, Switch<&PlotOptions::symbols>},
    {"NOS", {Plot}, Switch<&PlotOptions::no_symbols>},
    {"45D", kEveryModel, Switch<&PlotOptions::diagonal_line>},
    {"LIN", {Plot, Kernel, Partials}, Switch<&PlotOptions::lines>},
    {"GRI", kScatterPlots | ModelSet{Kernel, Histogram}, Switch<&PlotOptions::grid>},
    {"END", kScatterPlots | ModelSet{Kernel, FunctionPlot}, ReadEndpoints},
    {"REG SPI BAR ARE", kScatterPlots, ReadMarking},
    {"REG SPI BAR ARE", {Dstat}, ReadMarking, DrawsBoxes},
    {"REG SPI BAR ARE NES", kEveryModel,
     [](const Option& option) {
       option.Refuse({Message::PlotOptionRefused,
                      ";REG/SPIKES/BARS/GRID/NOFILL/BARS only for PLOT and MPLOT"});
     }},
};

}  // namespace

OptionRules PlotRules() { return kRules; }

// Has to run before the specifications are read, because ReadSpecification passes over an option
// that ends in = and an empty title would go unnoticed.
void CheckPlotTextOptions(Engine& engine, const ModelOptions& options) {
  for (const std::string& specification : options.specifications) {
    // These keys have four letters where the table has three or four, so ;TIT= is not caught here,
    // while ;TITLE= is. A text of blanks counts as missing.
    if (BeginsWithOneOf(specification, "TITL YAXI VAXI SUBT LEGE SOUR TEXT FOOT") &&
        Trim(After(specification, '=')).empty()) {
      Fail(engine, Message::PlotTextMissing, "Expected text in command was not found");
    }
  }
}

}  // namespace rorode
