/*
 * Turns a text such as X=STK(A,B/C,D) into new columns of the data area. The text is cut into
 * blocks at the slashes, each block becomes a list of terms, and the terms of one position,
 * gathered over the current sample, are laid end to end as one column. The limits on shape, names
 * and room are tested before the first write, so these refusals leave data and sample untouched.
 * The write comes last, since it changes both the data and the sample that the gathering reads.
 */
#include "data/stack.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

constexpr std::size_t kMaxBlocks = 25;
constexpr std::size_t kMaxColumns = 99;  // the members are numbered with two digits
constexpr std::size_t kMaxStackedCells = 250'000;

[[noreturn]] void Refuse(Engine& engine, std::string_view text) {
  Fail(engine, Message::StackRefused, text);
}

// A term, or a constant as that multiple of ONE.
struct Entry {
  // For a constant the term is ONE and the factor holds the value; other entries keep the factor
  // 1.
  Term term;
  double factor = 1;
};
using Block = std::vector<Entry>;

// Each word is tried as a constant, then as a namelist, then as a variable, and the first match
// wins. A namelist is opened into its members, so a block can be wider than its count of words:
// with X holding A and B, "X,5" gives three entries.
Block ReadBlock(Engine& engine, std::string_view text, std::string_view target) {
  Block block;
  for (const std::string_view word : Split(text, ',')) {
    if (word.size() > kNameLength) {
      Refuse(engine, "Processing STK function. Did not find expected , / or )");
    }
    if (word == target) Refuse(engine, "Cannot make NAME=Stk(... same NAME ...). Change LHS.");
    if (const auto constant = ResolveExpressionOperand(engine, word)) {
      block.push_back({VariableId::One, *constant});
    } else if (const auto list = LookupName(engine, engine.namelists(), word)) {
      for (const Term& member : engine.namelists()[*list]) block.push_back({member});
    } else if (const auto variable = LookupVariable(engine, word)) {
      block.push_back({*variable});
    } else {
      Refuse(engine, format::Text("('Cannot identify item ',A8,' in STK(...list...)')", word));
    }
  }
  return block;
}

// The first block sets the width, so there must be at least one. Two blocks of three terms under a
// sample of 100 rows give three columns of 200 values.
std::vector<Vector> StackColumns(Engine& engine, const std::vector<Block>& blocks) {
  const std::size_t width = blocks.front().size();
  const std::size_t rows = blocks.size() * engine.sample().size();
  if (std::ranges::any_of(blocks, [&](const Block& block) { return block.size() != width; })) {
    Refuse(engine, "Rows in stacked matrix define different #s of cols.");
  }
  if (blocks.size() > kMaxBlocks || width > kMaxColumns || width == 0) {
    Refuse(engine, "STK takes at most 25 blocks of 1 to 99 columns.");
  }
  // The stacked rows start at the first row of the data area, so that many rows must exist there.
  if (rows > engine.data().rows()) {
    Refuse(engine, "Stacked matrix has too many rows for your data area.");
  }
  // With 99 columns this leaves room for 2525 rows.
  if (rows * width > kMaxStackedCells) {
    Refuse(engine, "Stacked data matrix is too large; > 250,000 cells.");
  }
  std::vector<Vector> columns(width);
  for (const Block& block : blocks) {
    for (std::size_t j = 0; j < width; ++j) {
      // Blocks are appended in the order written and each follows the sample order, so row i of a
      // block lines up across the columns.
      for (const double value : GatherTerm(engine, block[j].term)) {
        columns[j].push_back(value * block[j].factor);
      }
    }
  }
  return columns;
}

// Nothing is created here: the names are made and tested as a set, so a bad one cannot leave half
// of them added.
std::vector<std::string> NameColumns(Engine& engine, const std::string& target, std::size_t width) {
  std::vector<std::string> names;
  if (width == 1) {
    names.push_back(target);
  } else {
    RequireNameAvailable(engine, target, NameKind::Namelist);
    // A full table still accepts a target that is already a namelist, because that list is
    // replaced.
    if (engine.namelists().is_full() && !engine.namelists().Find(target)) {
      Refuse(engine, "You have already defined 25 namelists. No room left.");
    }
    for (std::size_t j = 1; j <= width; ++j) {
      // X gives X01, X02 and so on; A6 leaves two places for the number in a name of eight.
      names.push_back(SqueezeBlanks(format::Text("(A6,I2.2)", target, j)));
    }
  }
  std::size_t added = 0;
  for (const std::string& name : names) {
    RequireNameAvailable(engine, name, NameKind::Variable);
    // Counts one for a name not yet in use; an existing variable is overwritten and takes no new
    // room.
    added += !engine.data().Find(name);
  }
  if (!engine.data().HasRoomFor(added)) {
    Refuse(engine, "You do not have room to create a new variable.");
  }
  return names;
}

void ReportStack(Output& out, std::string_view target, const std::vector<std::string>& names,
                 std::size_t blocks, std::size_t rows) {
  out.Line("('+',44('-'),'+')");
  out.Line("('| Stack operation created ',A8,' ',A8,'  |')",
           names.size() == 1 ? "variable" : "namelist", target);
  if (names.size() > 1) {
    out.Line("('| The',I3,' variables are ',A8,'..., ',A8,' |')", names.size(), names.front(),
             names.back());
  }
  out.Line("('| There are',I3,' blocks of observations.       |')", blocks);
  out.Line("('| The total number of observations is',I6,'  |')", rows);
  out.Line("('| The sample has been reset to   1 - ',I6,'  |')", rows);
  out.Line("('+',44('-'),'+')");
}

}  // namespace

void StackVariables(Engine& engine, std::string_view text) {
  const std::size_t equals = text.find('=');
  // Without an equals sign find returns npos, which exceeds the name length, so this test catches
  // that case too.
  if (equals == 0 || equals > kNameLength) {
    Refuse(engine, "Create ; name = stk(...). Did not find equals sign.");
  }
  const std::string target(text.substr(0, equals));
  if (!Contains(After(text, '('), ")")) {
    Refuse(engine, "Expected to find STK(..). Did not find ( or ).");
  }
  std::vector<Block> blocks;
  for (const std::string_view block : Split(Before(After(text, '('), ')'), '/')) {
    blocks.push_back(ReadBlock(engine, block, target));
  }
  // These are copies, so the writes below cannot disturb values that are still to be stacked.
  const std::vector<Vector> columns = StackColumns(engine, blocks);
  const std::vector<std::string> names = NameColumns(engine, target, columns.size());

  const Sample stacked = Sample::Range(0, columns.front().size());
  TermList members;
  for (std::size_t j = 0; j < names.size(); ++j) {
    members.emplace_back(*FindOrAddVariable(engine, names[j]));
    engine.data().Scatter(members.back().variable, stacked, columns[j]);
  }
  // The list is set after the loop because its members refer to the variables found or added
  // there.
  if (members.size() > 1) engine.namelists().Set(target, std::move(members));
  engine.sample() = stacked;
  engine.out().NoteSampleReset("SAMPLE", "1-" + std::to_string(stacked.size()));
  ResetSampleVariable(engine);
  ReportStack(engine.out(), target, names, blocks.size(), stacked.size());
}

}  // namespace rorode
