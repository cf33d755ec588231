// The windows' one gateway to the engine, which runs their commands on a worker thread.
#pragma once

#include <memory>
#include <string>

#include "common/engine_host.h"
#include "engine_bridge/engine_data.h"

namespace rorode {

// A host with an event loop. All its functions but Wake are called on the thread of that loop.
class FrontEnd : public EngineHost {
 public:
  // Asks that CEngineRunner::DeliverCalls be called soon from the event loop.
  virtual void Wake() = 0;
  // Runs the event loop until OnRunFinished.
  virtual void WaitForRunToFinish() = 0;

  virtual void OnRunStarted() {}
  virtual void OnRunFinished() {}
};

// For use on the front end's thread.
class CEngineRunner {
 public:
  explicit CEngineRunner(FrontEnd& front_end);
  // Stops a run that is going. Its output is dropped and its questions go unasked.
  ~CEngineRunner();

  // Starts a run and returns at once. False, and nothing runs, if one is going already.
  bool RunCommands(std::string text);
  // Runs the text to its end, with error boxes. True if the engine reported a numbered error.
  bool RunCommandsAndWait(std::string text);

  bool IsRunning() const { return running_; }
  // The engine ends the run as soon as it safely can. A paused run is resumed for that.
  void StopCommands();
  // The engine halts when it next has something to show.
  void PauseCommands(bool paused);

  // Whether errors are shown in boxes also when nothing waits for the run.
  void set_show_error_boxes(bool show) { show_error_boxes_ = show; }

  CEngineData data() const;

  // Passes what the engine has sent to the front end.
  void DeliverCalls();

 private:
  class Worker;

  bool Start(std::string text, bool show_error_boxes);
  void Finish();

  FrontEnd& front_end_;
  std::unique_ptr<Worker> worker_;
  bool running_ = false;
  bool show_error_boxes_ = false;
};

}  // namespace rorode
