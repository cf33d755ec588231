/*
 * Shows a run's output, questions and progress in the windows. Calls queued by the engine's thread
 * reach it through Wake, which has the event loop deliver them on the widgets' thread.
 * WaitForRunToFinish nests a second event loop there, and OnRunFinished ends it.
 */
#include "desktop/window_host.h"

#include <QApplication>
#include <QLabel>

#include "ui/fields.h"
#include "ui_qt/dialog_window.h"
#include "windows/files.h"
#include "windows/output_window.h"
#include "windows/viewers.h"

namespace rorode {
namespace {

QString Trimmed(std::string_view text) { return QString::fromUtf8(text).trimmed(); }

// The Model dialog, while it waits for its run.
QWidget* InFrontOf(QWidget* window) {
  // Parented to the main window, a question could open behind a modal dialog or be blocked by it.
  QWidget* const modal = QApplication::activeModalWidget();
  return modal ? modal : window;
}

}  // namespace

WindowHost::WindowHost(const RunViews& views, std::function<void()> running_changed)
    : views_(views), running_changed_(std::move(running_changed)) {}

void WindowHost::SendOutputLine(std::string_view text, LineStyle style) {
  views_.output->Append(text, style);
}

void WindowHost::SendTraceText(std::string_view text) { views_.trace->Append(text); }

void WindowHost::SendPlot(const PlotDescription& plot) { ShowPlotWindow(plot, views_.window); }

void WindowHost::ShowMatrix(const MatrixWindow& matrix) { ShowMatrixWindow(matrix, views_.window); }

void WindowHost::SetStatusText(std::string_view verb) { views_.verb->setText(Trimmed(verb)); }

void WindowHost::ShowInformationBox(std::string_view text) {
  ui::ShowMessageBox(views_.window, QMessageBox::Information, Trimmed(text));
}

void WindowHost::ShowErrorBox(std::string_view text, bool /*is_warning*/) {
  ui::ShowMessageBox(views_.window, QMessageBox::Critical, Trimmed(text));
}

bool WindowHost::AskYesNo(std::string_view question, bool /*unattended*/) {
  return ui::ShowMessageBox(views_.window, QMessageBox::Question, Trimmed(question),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> WindowHost::AskForValue(const ValueDialog& request) {
  ui::TextField value(ui::TextField::Width::Long);
  value.set_text(Trimmed(request.value).toStdString());
  ui::Dialog dialog(request.title);
  dialog.Add(ui::Labelled(request.label, value), request.explanation.c_str());
  // Cancelling gives nullopt, but accepting an emptied field gives an empty string, so the caller
  // can tell them apart.
  if (ui::QtDialogWindow(dialog, InFrontOf(views_.window)).exec() != QDialog::Accepted) return {};
  return value.text();
}

std::optional<std::string> WindowHost::BrowseForFile(std::string_view title) {
  const QString path = AskForFileToOpen(InFrontOf(views_.window), Trimmed(title));
  if (path.isEmpty()) return {};
  return path.toStdString();
}

void WindowHost::StartProgress(std::size_t steps) { views_.status->StartProgress(steps); }
void WindowHost::StepProgress() { views_.status->StepProgress(); }
void WindowHost::HideProgress() { views_.status->HideProgress(); }

void WindowHost::ShowIterationHeader(int maximum, std::string_view method) {
  views_.status->ShowIterationHeader(maximum, method);
}

void WindowHost::SendIterationValues(const IterationRecord& record) {
  views_.status->ShowIterationValues(record);
}

void WindowHost::HideIterationDisplay() { views_.status->HideIterationDisplay(); }

void WindowHost::Wake() {
  // This runs on the engine's thread, so the delivery must be queued: a direct call would touch
  // widgets off their own thread. The context object waiting_ decides which thread runs the
  // lambda.
  QMetaObject::invokeMethod(
      &waiting_, [this] { runner_.DeliverCalls(); }, Qt::QueuedConnection);
}

// The end of a run is itself a queued call that needs this thread's event loop, so it cannot
// arrive before exec starts and its quit is not lost.
void WindowHost::WaitForRunToFinish() { waiting_.exec(); }

void WindowHost::OnRunStarted() {
  views_.output->ShowEnd();
  running_changed_();
}

void WindowHost::OnRunFinished() {
  HideProgress();
  HideIterationDisplay();
  views_.verb->setText("Ready");
  // The loop returns only after this function does, so running_changed_ is called before
  // WaitForRunToFinish returns.
  waiting_.quit();
  running_changed_();
}

}  // namespace rorode
