/*
 * Carries out compiled CREATE statements one row at a time and collects the cells that could not
 * be computed. For each row, RowLoader copies data into the frame's registers, Branches decides
 * which statements apply, and Evaluate yields a value with its fault. The value goes both to the
 * target's register, which later statements of the same row read, and to the data, from which
 * later rows take their lags. Reporting the faults is left to the caller, which receives the log.
 */
#include "expressions/create/pass.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "expressions/condition.h"
#include "expressions/create.h"

namespace rorode {
namespace {

constexpr double kLargestResult = 1e38;
// The heading in FaultLog::Report spells this number out, so the two have to change together.
constexpr size_t kFaultsListed = 5;

using Marker = CreateStatement::Marker;

// Fills the registers with the data that the statements read, and with nothing else.
class RowLoader {
 public:
  // Sorts the inputs by how they can be read: unshifted columns that the pass does not write are
  // held as views, terms that are not plain variables are gathered once, and the rest are fetched
  // cell by cell. A column that is written belongs to the last group, so that reads see its
  // current contents.
  RowLoader(Engine& engine, const Frame& frame, const Sample& rows,
            std::span<const VariableId> written)
      : data_(engine.data()),
        in_order_(engine.sample().base()),
        missing_code_(data_.missing().code),
        fallback_(engine.table<LagFallbackValue>().value.value_or(missing_code_)) {
    for (const Frame::Input& input : frame.inputs()) {
      const bool changes = std::ranges::find(written, input.term.variable) != written.end();
      if (!input.term.is_variable()) {
        computed_.emplace_back(input.target, GatherTerm(engine, input.term, rows));
      } else if (input.shift == 0 && !changes) {
        steady_.emplace_back(input.target, data_.column(input.term.variable));
      } else {
        others_.push_back(input);
      }
    }
  }

  // Views are indexed by data row and gathered values by place in the pass. If the pass starts at
  // data row 10, its first step reads column[10] but values[0].
  void Load(size_t row, size_t observation, double* registers) const {
    for (const auto& [target, column] : steady_) registers[target] = column[row];
    for (const auto& [target, values] : computed_) registers[target] = values[observation];
    for (const Frame::Input& input : others_) {
      registers[input.target] = Read(input, row, observation);
    }
  }

 private:
  double Read(const Frame::Input& input, size_t row, size_t observation) const {
    const VariableId variable = input.term.variable;
    const auto shift = static_cast<size_t>(input.shift);  // a sum with it wraps above the first row
    // An unshifted input gets here when the pass writes its variable; it is read from its own row
    // like a shift of 0 rows.
    if (input.shift == 0 || input.unit == Frame::ShiftUnit::Rows) {
      // One comparison covers both ends: row 1 with a shift of -2 wraps to the largest size_t,
      // which is not below the number of rows.
      return row + shift < data_.rows() ? data_.GetDataCell(row + shift, variable) : missing_code_;
    }
    // From a row outside the sample, the first lead is the next row inside it.
    const size_t place = PlaceInSample(row, observation);
    const bool outside = place == in_order_.size() || in_order_[place] != row;
    // With sample rows 10, 12 and 14, row 11 has place 1 and lies outside: a lead of 1 gives 1 + 1
    // - 1 = 1, row 12, and a lag of 1 gives 0, row 10. From row 12 itself a lead of 1 gives 2, row
    // 14.
    const size_t source = place + shift - (outside && input.shift > 0);
    return source < in_order_.size() ? data_.GetDataCell(in_order_[source], variable) : fallback_;
  }

  // The number of rows of the sample that come before this one.
  size_t PlaceInSample(size_t row, size_t likely) const {
    // The guess is right when the pass runs over the sample itself, which saves the search. The
    // search below needs the sample's rows in ascending order.
    if (likely < in_order_.size() && in_order_[likely] == row) return likely;
    size_t low = 0;
    // Rows before low are smaller than the one sought and those from high on are not, so low ends
    // at the first row that is not smaller.
    for (size_t high = in_order_.size(); low < high;) {
      const size_t middle = (low + high) / 2;
      if (in_order_[middle] < row) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  // Members are initialised in the order declared here: missing_code_ reads data_, and fallback_
  // uses missing_code_.
  const DataAreaState& data_;
  const Sample& in_order_;
  const double missing_code_;
  const double fallback_;
  std::vector<std::pair<Register, ColumnView>> steady_;
  std::vector<std::pair<Register, SharedColumn>> computed_;
  std::vector<Frame::Input> others_;
};

// Which statements of one row are carried out.
class Branches {
 public:
  // Has to be called for every statement of the row in order, as markers change the state even
  // when they carry no assignment. A statement without a condition counts as holding.
  bool Admit(const CreateStatement& statement, std::span<double> registers) {
    const bool holds = !statement.condition || IsTrue(statement.condition->Run(registers));
    switch (statement.marker) {
      case Marker::None:
        break;
      case Marker::If:
        awaits_else_ = true;
        break;
      case Marker::Else:
        // An ELSE is skipped if the IF was taken; otherwise it runs subject to its own condition.
        // The exchange uses the IF up, so a further ELSE no longer depends on it.
        if (std::exchange(awaits_else_, false) && taken_) return false;
        break;
      case Marker::BlockIf:
        active_ = active_ && holds;
        break;
      case Marker::BlockElse:
        active_ = !active_;
        break;
      case Marker::EndIf:
        // One flag holds the state of the blocks, so the end of a block reactivates the statements
        // whatever came before.
        active_ = true;
        break;
    }
    if (active_) taken_ = holds;
    return active_ && holds;
  }

 private:
  bool active_ = true;
  bool taken_ = true;
  bool awaits_else_ = false;
};

// The value to store comes with the fault: 0, or the largest result that is allowed.
Outcome Evaluate(const Formula& formula, std::span<double> registers, MissingValue missing) {
  Outcome outcome =
      formula.Run(registers);  // even if an operand is missing, so that NDX keeps count
  // A missing operand outranks a fault: the result is then missing and is not logged, even if the
  // formula failed because of it.
  for (const Register operand : formula.data_read()) {
    if (missing.Matches(registers[operand])) return missing.code;
  }
  if (outcome.fault == Fault::Missing) return missing.code;
  // A result of -3e40 is stored as -1e38 and logged as an overflow. The missing code is exempt,
  // whatever its size.
  if (std::abs(outcome.value) > kLargestResult && outcome.value != missing.code) {
    outcome.value = std::copysign(kLargestResult, outcome.value);
    outcome.fault = Fault::Overflow;
  }
  return outcome;
}

// A variable assigned twice appears twice, which does no harm to the search or to the growing of
// columns.
std::vector<VariableId> TargetsOf(const std::vector<CreateStatement>& statements) {
  std::vector<VariableId> targets;
  for (const CreateStatement& statement : statements) {
    if (statement.assignment) targets.push_back(statement.assignment->variable);
  }
  return targets;
}

}  // namespace

// Details are kept for the first few faults, but the counts include them all. The fault's value is
// the index into the counts and their labels.
void FaultLog::Add(VariableId variable, size_t statement, size_t row, Fault fault) {
  if (first_.size() < kFaultsListed) first_.push_back({variable, statement, row, fault});
  ++counts_[static_cast<size_t>(fault)];
}

void FaultLog::Report(Engine& engine) const {
  ReportLines report;
  report.AddText("First 5 errors: Variable Subcommand    Row      Error");
  for (const Entry& entry : first_) {
    // Statements and rows are kept from 0 and printed from 1.
    report.AddLine("(19X,A8,1X,I3,I11,6X,A8)", engine.data().name(entry.variable),
                   entry.statement + 1, entry.row + 1, FaultLabel(entry.fault));
  }
  report.AddLine("(12X,'Error',6X,'Count')");
  for (size_t fault = 0; fault < counts_.size(); ++fault) {
    if (counts_[fault] > 0) {
      report.AddLine("(12X,A8,I8)", kFunctionStatusLabels[fault], counts_[fault]);
    }
  }
  ReportNumberedMessage(engine, Message::CreateFailed);
  engine.out().FlushReportLines(report);
  for (const std::string& line : report.lines()) engine.out().trace().WriteTraceLine(line);
}

FaultLog RunCreatePass(Engine& engine, const std::vector<CreateStatement>& statements, Frame& frame,
                       const Sample& rows) {
  FaultLog faults;
  // Must come before last_row, which is one less than the row limit of a sample with rows in it.
  if (statements.empty() || rows.empty()) return faults;
  DataAreaState& data = engine.data();
  const std::vector<VariableId> targets = TargetsOf(statements);
  const size_t last_row = rows.row_limit() - 1;
  for (const VariableId target : targets) {  // grows each column once
    data.SetDataCell(last_row, target, data.GetDataCell(last_row, target));
  }
  frame.LoadScalars(engine);
  const RowLoader loader(engine, frame, rows, targets);
  const std::span<double> registers = frame.registers();
  const MissingValue missing = data.missing();
  const RunControlBlock& run = engine.run();

  for (size_t i = 0; i < rows.size(); ++i) {
    run.ThrowIfStopped();
    const size_t row = rows[i];
    frame.SetPosition(row, i);
    loader.Load(row, i, registers.data());
    // Made afresh for each row, so that an IF or an open block does not carry over into the next
    // one.
    Branches branches;
    for (size_t s = 0; s < statements.size(); ++s) {
      const bool admitted = branches.Admit(statements[s], registers);
      const auto& assignment = statements[s].assignment;
      // An existing variable keeps its value in rows where its statement is not admitted, whereas
      // a new one falls through to be given 0.
      if (!assignment || !(admitted || assignment->is_new)) continue;
      const Outcome outcome = admitted ? Evaluate(assignment->value, registers, missing) : 0.0;
      if (!outcome.ok()) faults.Add(assignment->variable, s, row, outcome.fault);
      registers[assignment->target] = outcome.value;
      data.SetDataCell(row, assignment->variable, outcome.value + 0.0);  // never -0
    }
  }
  return faults;
}

}  // namespace rorode
