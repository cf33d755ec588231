// The state of one session: the data, the named results and the settings.
#pragma once

#include <cstddef>
#include <memory>
#include <typeinfo>

namespace rorode {

class DataAreaState;
class EngineHost;
class LabelListTable;
class MatrixTable;
class NamelistTable;
class Output;
class Sample;
class ScalarTable;
struct RunControlBlock;

inline constexpr std::size_t kDefaultDataCells = 90'000'000;

class Engine {
 public:
  // The host must outlive the engine. Cells cost no memory until they are written.
  explicit Engine(EngineHost& host, std::size_t cells = kDefaultDataCells);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // RESET: back to the state of a new engine. References to the tables below stay valid, but for
  // those that table() gave.
  void ResetEngineState();

  EngineHost& host();
  Output& out();
  RunControlBlock& run();
  DataAreaState& data();
  Sample& sample();
  ScalarTable& scalars();
  MatrixTable& matrices();
  NamelistTable& namelists();
  LabelListTable& label_lists();

  // Any other state that outlives a command, found by its type: engine.table<PanelSetup>(). It is
  // default-constructed on first use and dropped by RESET. Rooms above this one keep their tables
  // here without this header knowing them. Not for inner loops or other threads.
  template <class Table>
  Table& table() {
    std::shared_ptr<void>& slot = TableSlot(typeid(Table));
    if (!slot) slot = std::make_shared<Table>();
    return *static_cast<Table*>(slot.get());
  }

 private:
  std::shared_ptr<void>& TableSlot(const std::type_info& type);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rorode
