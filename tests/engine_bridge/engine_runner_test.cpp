/*
 * Tests the runner that executes commands for a front end, and the relay that passes the engine's
 * calls on to it, without Qt. LoopFrontEnd is a small event loop: Wake releases a semaphore, and
 * WaitForRunToFinish delivers the queued calls after each release until the runner is idle. What
 * arrives is recorded in its fields for the tests to read.
 */
#include "engine_bridge/engine_runner.h"

#include <gmock/gmock.h>

#include <semaphore>

#include "engine_bridge/relay_host.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The least of event loops.
struct LoopFrontEnd : FrontEnd {
  // The semaphore counts, so a wake that comes before the loop waits is not lost.
  void Wake() override { woken.release(); }
  void WaitForRunToFinish() override {
    while (runner.IsRunning()) {
      woken.acquire();
      runner.DeliverCalls();
    }
  }
  void SendOutputLine(std::string_view text, LineStyle) override { output += text; }
  void ShowErrorBox(std::string_view text, bool) override { boxes.emplace_back(text); }
  void StepProgress() override { ++steps; }

  std::counting_semaphore<> woken{0};
  std::string output;
  std::vector<std::string> boxes;
  size_t steps = 0;
  // Declared last and so destroyed first, while the semaphore and the records that its calls use
  // still exist.
  CEngineRunner runner{*this};
};

TEST(EngineRunner, ShowsErrorBoxesOnlyForARunThatIsWaitedFor) {
  LoopFrontEnd front;
  EXPECT_TRUE(front.runner.RunCommands("NONSENSE$"));
  // Refused because the first run has not finished. RunCommands returns true for a run that was
  // started, whereas RunCommandsAndWait returns true for one that failed.
  EXPECT_FALSE(front.runner.RunCommands("CALC;second=1$"));
  front.WaitForRunToFinish();
  EXPECT_THAT(front.output, AllOf(HasSubstr("Error"), Not(HasSubstr("second"))));
  EXPECT_TRUE(front.boxes.empty());

  EXPECT_TRUE(front.runner.RunCommandsAndWait("NONSENSE$"));
  EXPECT_THAT(front.boxes, ElementsAre(HasSubstr("Error")));

  // Stopping when nothing runs must not carry over to the next run.
  front.runner.StopCommands();
  EXPECT_FALSE(front.runner.RunCommandsAndWait(
      "SAMPLE;1-5$\r\nCREATE;x=Rnn(0,1)$\r\nNAMELIST;xs=x$\r\nMATRIX;m=[1]$\r\n"
      "REGRESS;Lhs=x;Rhs=one$"));
  // The dialogs offer no variable in which the engine marks a sample.
  EXPECT_THAT(front.runner.data().GetVariableNames(),
              AllOf(Contains("X"), Not(Contains("ONE")), Not(Contains("_SAMPLE_"))));
  EXPECT_THAT(front.runner.data().GetNamelistNames(), ElementsAre("XS"));
  EXPECT_THAT(front.runner.data().GetMatrixNames(),
              ElementsAre("B", "VARB", "SIGMA", "M", "LASTOUTP", "LASTBETA"));
}

// The SELECTION dialog offers two indicators after a bivariate probit is held.
TEST(EngineRunner, TellsWhetherTheHeldSelectionHasTwoIndicators) {
  LoopFrontEnd front;
  const std::string data =
      "SAMPLE;1-200$\r\nCALC;Ran(5)$\r\nCREATE;X=Rnn(0,1);E=Rnn(0,1);V=Rnn(0,1)$\r\n"
      "CREATE;D1=(X+E)>0;D2=(X+V+.5*E)>0$";
  EXPECT_FALSE(front.runner.RunCommandsAndWait(data));
  EXPECT_FALSE(front.runner.data().HoldsTwoIndicatorSelection());
  // Holding a probit with one indicator is not enough; the answer changes only with the bivariate
  // model.
  EXPECT_FALSE(front.runner.RunCommandsAndWait("PROBIT;Lhs=D1;Rhs=ONE,X;Hold$"));
  EXPECT_FALSE(front.runner.data().HoldsTwoIndicatorSelection());
  EXPECT_FALSE(
      front.runner.RunCommandsAndWait("BIVARIATE PROBIT;Lhs=D1,D2;Rh1=ONE,X;Rh2=ONE,X;Hold$"));
  EXPECT_TRUE(front.runner.data().HoldsTwoIndicatorSelection());
}

// The MPROBIT dialog starts from the draws that DEFAULTS sets.
TEST(EngineRunner, TellsTheDrawsOfSimulations) {
  LoopFrontEnd front;
  EXPECT_EQ(front.runner.data().GetSimulationDraws(), 100);
  EXPECT_FALSE(front.runner.RunCommandsAndWait("DEFAULTS;Pts=50$"));
  EXPECT_EQ(front.runner.data().GetSimulationDraws(), 50);
}

TEST(EngineRunner, EndsWhileTheEngineWaitsForAnAnswer) {
  LoopFrontEnd front;
  front.runner.RunCommands("DEBUG\nCALC;a=1$");
  // Waits until the engine has called but does not deliver the call, so the question of DEBUG is
  // still open when the front end is destroyed. The runner must end all the same.
  front.woken.acquire();
}

TEST(RelayHost, ThinsProgressAndDoesNotFailARunForAWarning) {
  LoopFrontEnd front;
  // Its wake function does nothing, so the calls wait until Deliver is called below.
  CallQueue queue([] {});
  RelayHost relay(front, queue);
  relay.BeginRun(true);
  relay.ShowErrorBox("Warning", true);
  relay.StartProgress(10'000);
  // Twice as many steps as announced: the front end must still get 100, with none added for
  // running past the total.
  for (int i = 0; i < 20'000; ++i) relay.StepProgress();
  queue.Deliver();
  EXPECT_EQ(front.steps, 100u);
  EXPECT_FALSE(relay.error_reported());
}

}  // namespace
}  // namespace rorode
