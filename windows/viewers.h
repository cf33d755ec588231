// The windows that show a plot, a matrix or a page of help. Each stays until it or its parent is
// closed.
#pragma once

#include <string>

class QWidget;

namespace rorode {

struct MatrixWindow;
struct PlotDescription;

void ShowPlotWindow(const PlotDescription& plot, QWidget* parent);
void ShowMatrixWindow(const MatrixWindow& matrix, QWidget* parent);

// With no topic, the list of all topics.
void ShowHelpWindow(const std::string& topic, QWidget* parent);

}  // namespace rorode
