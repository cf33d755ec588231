/*
 * Shows a run's output lines and its progress. Append() only gathers lines, joined by style in
 * `waiting_`, and starts a timer without delay; Flush() lays them all out once control is back in
 * the event loop. Whoever wants the full text must therefore use Text(), which flushes first. The
 * status view keeps three texts and rebuilds its whole label from them in ShowTexts().
 */
#include "windows/output_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>

namespace rorode {
namespace {

// Starts from an empty format each time, so no style carries over into the next stretch.
QTextCharFormat FormatOf(LineStyle style) {
  QTextCharFormat format;
  switch (style) {
    case LineStyle::Plain:
      break;
    case LineStyle::Bold:
      format.setFontWeight(QFont::Bold);
      break;
    case LineStyle::Red:
      format.setForeground(QColor(0xc62828));
      break;
    case LineStyle::Blue:
      format.setForeground(QColor(0x1553b7));
      break;
    case LineStyle::Green:
      format.setForeground(QColor(0x1b7a34));
      break;
    case LineStyle::LightPurple:
      format.setForeground(QColor(0xa65cc8));
      break;
    case LineStyle::Underline:
      format.setFontUnderline(true);
      break;
  }
  return format;
}

// Eight significant digits, not decimals: 1234.56789 gives 1234.5679.
QString Figure(double value) {
  constexpr int kDigits = 8;
  return QString::number(value, 'g', kDigits);
}

}  // namespace

QFont FixedFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  return font;
}

LineView::LineView() {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(NoWrap);
  setFont(FixedFont());
  // The styles' colours are made for white paper, whatever the desktop's theme.
  QPalette paper = palette();
  paper.setColor(QPalette::Base, Qt::white);
  paper.setColor(QPalette::Text, Qt::black);
  setPalette(paper);
  flush_timer_.setSingleShot(true);
  connect(&flush_timer_, &QTimer::timeout, this, &LineView::Flush);
}

void LineView::Append(std::string_view line, LineStyle style) {
  // For a line of blanks, npos + 1 wraps to 0 and an empty line remains.
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  // Must come before the push, as an empty `waiting_` is the sign that a new batch begins. Plain,
  // Plain, Red gives two stretches and one flush.
  if (waiting_.empty()) flush_timer_.start(0);
  if (waiting_.empty() || waiting_.back().style != style) waiting_.push_back({{}, style});
  waiting_.back().lines.append(QString::fromUtf8(line)).append('\n');
}

QString LineView::Text() {
  Flush();
  return toPlainText();
}

void LineView::ShowEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void LineView::Flush() {
  // Read before the insertion, which raises the maximum. The edit block then lets all stretches be
  // laid out together.
  const bool follows = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.beginEditBlock();
  for (const auto& [lines, style] : waiting_) end.insertText(lines, FormatOf(style));
  end.endEditBlock();
  waiting_.clear();
  if (follows) ShowEnd();
}

RunStatusView::RunStatusView() : label_(new QLabel), progress_(new QProgressBar) {
  label_->setTextFormat(Qt::PlainText);
  // A long text is cut off rather than allowed to widen the window.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The layout makes both widgets children of this one, which then deletes them.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins({});
  layout->addWidget(label_, 1);
  layout->addWidget(progress_);
  HideProgress();
}

void RunStatusView::StartProgress(size_t steps) {
  // With 0 steps the range is 0 to 0, which Qt shows as a busy bar.
  progress_->setRange(0, static_cast<int>(steps));
  progress_->setValue(0);
  progress_->show();
}

void RunStatusView::StepProgress() { progress_->setValue(progress_->value() + 1); }

void RunStatusView::HideProgress() { progress_->hide(); }

void RunStatusView::ShowIterationHeader(int maximum, std::string_view method) {
  HideIterationDisplay();
  header_ = QString("%1, max=%2").arg(QString::fromUtf8(method).trimmed()).arg(maximum);
  ShowTexts();
}

// The place of F depends on the kind: it is the first value for an iteration, but the second for a
// trial step or a convergence. Only Iteration sets `iteration_`; the other kinds share `detail_`,
// where the newest replaces the last.
void RunStatusView::ShowIterationValues(const IterationRecord& record) {
  const QString first = Figure(record.values[0]);
  const QString second = Figure(record.values[1]);
  const QString third = Figure(record.values[2]);
  switch (record.kind) {
    using enum IterationRecord::Kind;
    case Iteration:
      iteration_ = QString("Iteration %1: F=%2").arg(record.iteration).arg(first);
      break;
    case TrialStep:
      detail_ = QString("Step %1: F=%2").arg(first, second);
      break;
    case FailedTrialStep:
      detail_ = QString("Step %1 failed").arg(first);
      break;
    case Convergence:
    case Converged:
      detail_ = QString("Convergence: %1  F=%2  b=%3").arg(first, second, third);
      break;
    case Finished:
      detail_ = QString("Finished: b=%1, %2, %3").arg(first, second, third);
      break;
  }
  ShowTexts();
}

void RunStatusView::HideIterationDisplay() {
  header_ = iteration_ = detail_ = {};
  ShowTexts();
}

void RunStatusView::ShowTexts() {
  // Empty parts keep their separators: a header alone is followed by eight blanks.
  label_->setText(QStringList{header_, iteration_, detail_}.join("    "));
}

}  // namespace rorode
