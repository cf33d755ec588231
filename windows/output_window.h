// What a run shows: its output, its trace, and how far it has come.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <string_view>
#include <vector>

#include "common/engine_host.h"

class QLabel;
class QProgressBar;

namespace rorode {

// The font of commands and output, in which tables line up.
QFont FixedFont();

// Lines that only the engine adds to. It follows the end unless the user has scrolled away.
class LineView : public QPlainTextEdit {
 public:
  LineView();

  void Append(std::string_view line, LineStyle style = LineStyle::Plain);
  QString Text();
  void ShowEnd();

 private:
  struct Stretch {
    QString lines;
    LineStyle style;
  };

  // Lines are laid out in batches, which is many times faster than one by one.
  void Flush();

  std::vector<Stretch> waiting_;
  QTimer flush_timer_;
};

// A progress bar and the state of the iterations, each shown only while it is needed.
class RunStatusView : public QWidget {
 public:
  RunStatusView();

  void StartProgress(size_t steps);
  void StepProgress();
  void HideProgress();

  void ShowIterationHeader(int maximum, std::string_view method);
  void ShowIterationValues(const IterationRecord& record);
  void HideIterationDisplay();

 private:
  void ShowTexts();

  QString header_;
  QString iteration_;
  QString detail_;
  QLabel* label_;
  QProgressBar* progress_;
};

}  // namespace rorode
