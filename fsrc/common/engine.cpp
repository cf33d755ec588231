/*
 * Owns the session's state in two parts: the host, output and run control, which last as long as
 * the engine, and the project, which a reset replaces. The accessors hand out references into that
 * state, and table() finds further state by its type through TableSlot.
 */
#include "common/engine.h"

#include <typeindex>
#include <unordered_map>

#include "common/data_area.h"
#include "common/estimation_settings.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/version.h"

namespace rorode {
namespace {

// Everything that RESET makes anew.
struct Project {
  explicit Project(size_t cells) : data(cells), sample(Sample::Range(0, data.rows())) {}

  // `data` must stay ahead of `sample`, whose initializer reads its row count.
  DataAreaState data;
  Sample sample;
  ScalarTable scalars;
  MatrixTable matrices;
  NamelistTable namelists;
  LabelListTable label_lists;
  std::unordered_map<std::type_index, std::shared_ptr<void>> other_tables;
};

void WriteBanner(Output& out) {
  constexpr size_t kWidth = 52;
  const auto blue = out.Styled(LineStyle::Blue);
  out.Rule(kWidth, '=');
  {
    const auto bold = out.Styled(LineStyle::Bold);
    out.Line("(1X,A,': statistics and econometrics')", VersionLine());
  }
  out.Rule(kWidth, '=');
}

}  // namespace

struct Engine::State {
  // Output is built while the engine's state_ is still null, so its constructor must not call the
  // engine's accessors.
  State(Engine& engine, EngineHost& host, size_t cells)
      : host(host), out(engine, host), project(cells) {}

  EngineHost& host;
  Output out;
  RunControlBlock run;
  Project project;
  bool has_been_reset = false;
};

Engine::Engine(EngineHost& host, size_t cells)
    : state_(std::make_unique<State>(*this, host, cells)) {
  WriteBanner(out());
}

Engine::~Engine() = default;

void Engine::ResetEngineState() {
  if (!std::exchange(state_->has_been_reset, true)) WriteBanner(out());
  // A copy, not a reference, because the next statement destroys the table that holds it.
  const DefaultSettings defaults = table<DefaultSettings>();
  // Assigning in place keeps the members at their addresses, so references to them stay valid.
  state_->project = Project(data().cells());
  table<DefaultSettings>() = defaults;
  out().Reset();
  run().timer = false;
}

EngineHost& Engine::host() { return state_->host; }
Output& Engine::out() { return state_->out; }
RunControlBlock& Engine::run() { return state_->run; }
DataAreaState& Engine::data() { return state_->project.data; }
Sample& Engine::sample() { return state_->project.sample; }
ScalarTable& Engine::scalars() { return state_->project.scalars; }
MatrixTable& Engine::matrices() { return state_->project.matrices; }
NamelistTable& Engine::namelists() { return state_->project.namelists; }
LabelListTable& Engine::label_lists() { return state_->project.label_lists; }

std::shared_ptr<void>& Engine::TableSlot(const std::type_info& type) {
  // A type seen for the first time gets an empty slot, which table() then fills.
  return state_->project.other_tables[type];
}

}  // namespace rorode
