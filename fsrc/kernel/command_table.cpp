/*
 * Carries out a parsed command by looking up its number in a constant table and calling the
 * routine found there. Routines that need more than the engine and the command are wrapped in
 * small adapters, which hand in pieces from other parts of the program as functions or block
 * lists. Around the call, a kept model that depends on row positions is dropped if rows have
 * moved. A number without an entry is refused before anything runs.
 */
#include "kernel/command_table.h"

#include <algorithm>
#include <iterator>

#include "common/engine.h"
#include "common/messages.h"
#include "data/draw.h"
#include "data/label_commands.h"
#include "data/naming.h"
#include "data/panel.h"
#include "data/read_commands.h"
#include "data/recode.h"
#include "data/sample_commands.h"
#include "data/stack.h"
#include "data/write_commands.h"
#include "estimation/fitted_model.h"
#include "estimation/held_equation.h"
#include "estimation/project_blocks.h"
#include "estimation/results/make_table.h"
#include "estimation/results/matrix_estimates.h"
#include "expressions/calc.h"
#include "expressions/create.h"
#include "kernel/commands/defaults.h"
#include "kernel/commands/delete.h"
#include "kernel/file_commands.h"
#include "kernel/halton_command.h"
#include "kernel/model_command.h"
#include "kernel/prediction_table.h"
#include "kernel/procedures/execute.h"
#include "kernel/timer.h"
#include "matrix/matrix_command.h"
#include "statistics/time_series/dates.h"
#include "user_models/last_model.h"

namespace rorode {
namespace {

// Accepts a command and does nothing. Leaving the command out of the table instead would make
// DispatchCommand refuse it as not available.
void IgnoreCommand(Engine&, const Command&) {}
void RunResetCommand(Engine& engine, const Command&) {
  // The recipes go in after the reset; in the other order the reset could wipe them.
  engine.ResetEngineState();
  InstallPredictionRecipes(engine);
}

void RunList(Engine& engine, const Command& command) {
  // The listing gets the description of the held equation as a callback. The lambda holds the
  // engine by reference, so it may be used only while this call runs.
  RunListCommand(engine, command, [&] { return DescribeHeldEquation(engine); });
}

void RunCreate(Engine& engine, const Command& command) {
  // Passes on just the text of the command, with StackVariables as an extra argument that
  // NAMELIST;(NEW) leaves out when it calls the same routine.
  RunCreateCommand(engine, command.text, StackVariables);
}

void RunMatrix(Engine& engine, const Command& command) {
  RunMatrixCommand(engine, command, PrintMatrixEstimates);
}

void RunSave(Engine& engine, const Command& command) {
  // RunLoad passes the same block list. Keep the two in step, or a project would be read with
  // other blocks than it was written with.
  RunSaveCommand(engine, command, EstimationProjectBlocks());
}

void RunLoad(Engine& engine, const Command& command) {
  RunLoadCommand(engine, command, EstimationProjectBlocks());
}

// A plain function pointer keeps the table constexpr, so an entry can't carry state. Whatever else
// a routine needs has to come through an adapter above.
struct Handler {
  CommandNumber number;
  void (*run)(Engine&, const Command&);
};

using enum CommandNumber;

// Searched from the top, so the first entry for a number wins. Several numbers may share one
// routine, as Read, Import, Append and Merge do; it receives the whole command and can tell them
// apart by command.number.
constexpr Handler kHandlers[] = {
    {Model, RunModelCommand},
    {MakeTable, MakeResultsTable},
    {LastModel, RunLastModelCommand},
    {Display, RunDisplayCommand},

    // Expressions
    {Calc, RunCalcCommand},
    {Create, RunCreate},

    // Matrices
    {CommandNumber::Matrix, RunMatrix},

    // Data and samples
    {Read, RunReadCommand},
    {Import, RunReadCommand},
    {Append, RunReadCommand},
    {Merge, RunReadCommand},
    {Rows, RunRowsCommand},
    {Cells, RunCellsCommand},
    {Data, ReadInlineData},
    {Write, RunWriteCommand},
    {Export, RunWriteCommand},
    {List, RunList},
    {CommandNumber::Sample, RunSampleCommand},
    {Reject, RunRejectOrIncludeCommand},
    {Include, RunRejectOrIncludeCommand},
    {Dates, RunDatesCommand},
    {Period, RunPeriodCommand},
    {Draw, RunDrawCommand},
    {Recode, RunRecodeCommand},
    {SetPanel, RunSetPanelCommand},
    {SetGroup, RunSetPanelCommand},
    {SetChoice, RunSetChoiceCommand},
    {Reorder, RunReorderCommand},
    {Rename, RunRenameCommand},
    {String, RunStringCommand},

    // Procedures and names
    {Execute, RunExecuteCommand},
    {Delete, RunDeleteCommand},
    {Labels, RunLabelListCommand},
    {Clist, RunLabelListCommand},
    {Tags, RunLabelListCommand},
    {Define, RunDefineCommand},
    // A procedure carries these out itself; outside one they do nothing.
    {DoFor, IgnoreCommand},
    {DoWhile, IgnoreCommand},
    {DoUntil, IgnoreCommand},
    {EndDo, IgnoreCommand},
    {GoTo, IgnoreCommand},
    {DoIf, IgnoreCommand},
    {Local, IgnoreCommand},

    // The session
    {Save, RunSave},
    {Load, RunLoad},
    {Open, RunFileCommand},
    {Close, CloseOutputFiles},
    {Defaults, RunDefaultsCommand},
    {Pens, RunPensCommand},
    {Reset, RunResetCommand},
    {Halton, RunHaltonCommand},
    {Timer, RunTimerCommand},
    {NoTimer, RunTimerCommand},
    {Extract, IgnoreCommand},
};

}  // namespace

void DispatchCommand(Engine& engine, const Command& command) {
  const auto handler = std::ranges::find(kHandlers, command.number, &Handler::number);
  // The code below goes through the entry found, so FailNotAvailable must not return here.
  if (handler == std::end(kHandlers)) FailNotAvailable(engine, command.verb);
  // A kept model that names rows by their place goes once a command has moved them, also one
  // that failed after moving some.
  ForgetModelTiedToRows(engine);
  handler->run(engine, command);
  // Skipped when the routine throws. The call ahead of the next command's routine then makes up
  // for it, which is why both are needed.
  ForgetModelTiedToRows(engine);
}

}  // namespace rorode
