/*
 * Opens windows for a plot, a matrix or help, and returns without waiting for them to close. A
 * Show function builds its widget, puts it into a Viewer, sets the size and shows it. The Viewer
 * owns the widget and deletes itself on closing, so the functions keep no pointer. The windows
 * hold copies of what they show, so the caller's plot or matrix may go at once.
 */
#include "windows/viewers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextTable>
#include <QVBoxLayout>

#include "common/engine_host.h"
#include "plot/svg.h"
#include "res/help_pages.h"
#include "windows/files.h"

namespace rorode {
namespace {

constexpr QSize kHelpSize(860, 640);
constexpr QSize kLargestMatrixSize(860, 640);

// A window of one widget, with Close below it.
class Viewer : public QDialog {
 public:
  Viewer(const QString& title, QWidget* contents, QWidget* parent)
      : QDialog(parent), buttons(new QDialogButtonBox(QDialogButtonBox::Close)) {
    // Closing deletes the dialog with its children, so a pointer to any of them must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(contents, 1);
    layout->addWidget(buttons);
    // Close has the reject role in Qt, so a click on it arrives as `rejected`.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  }

  QDialogButtonBox* const buttons;
};

QString Contents() {
  QString markdown = "# Commands\n\n";
  for (const HelpPage& page : HelpPages()) {
    const QString heading = QString::fromUtf8(page.markdown).section('\n', 0, 0).remove('#');
    // ShowHelpWindow takes the .md off again to get the topic. Both arguments go in at once, so
    // that a %2 within a heading is not replaced.
    markdown += QString("- [%1](%2.md)\n").arg(heading.trimmed(), QString::fromUtf8(page.topic));
  }
  return markdown;
}

// Qt sets Markdown with no room above its headings or inside its tables.
void Loosen(QTextDocument& document) {
  constexpr int kAboveHeading = 14;
  constexpr int kCellPadding = 3;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    if (format.headingLevel() == 0) continue;
    format.setTopMargin(kAboveHeading);
    format.setBottomMargin(kCellPadding);
    // The format is a copy, which has no effect until it is set through a cursor.
    QTextCursor(block).setBlockFormat(format);
  }
  for (QTextFrame* frame : document.rootFrame()->childFrames()) {
    // Null for a frame that is not a table.
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat format = table->format();
    format.setCellPadding(kCellPadding);
    format.setBorderCollapse(true);
    table->setFormat(format);
  }
}

// The contents, if there is no such topic. A topic may be named as a command is: "REGR".
void ShowTopic(QTextBrowser& browser, const std::string& topic) {
  const auto page = FindCommandPage(topic);
  browser.setMarkdown(page ? QString::fromUtf8(page->markdown) : Contents());
  // setMarkdown replaces the whole text with its formats, so the spacing has to be set again after
  // it.
  Loosen(*browser.document());
}

}  // namespace

void ShowPlotWindow(const PlotDescription& plot, QWidget* parent) {
  const QByteArray svg = QByteArray::fromStdString(RenderSvg(plot));
  auto* picture = new QSvgWidget;
  picture->load(svg);
  picture->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);

  auto* viewer = new Viewer("Plot", picture, parent);
  QPushButton* save = viewer->buttons->addButton("&Save As...", QDialogButtonBox::ActionRole);
  // The bytes are captured by value, for the click comes after this function has returned. The
  // file gets the same bytes that the window shows.
  QObject::connect(save, &QPushButton::clicked, [viewer, svg] {
    const QString path = AskForFileToSave(viewer, "Save Plot", "SVG pictures (*.svg)", "svg");
    if (!path.isEmpty()) SaveFile(viewer, path, svg);
  });
  viewer->resize(viewer->sizeHint());
  viewer->show();
}

void ShowMatrixWindow(const MatrixWindow& matrix, QWidget* parent) {
  auto* table = new QTableWidget(static_cast<int>(matrix.rows), static_cast<int>(matrix.columns));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const auto labels = [](const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list.append(QString::fromStdString(name));
    return list;
  };
  table->setVerticalHeaderLabels(labels(matrix.row_labels));
  table->setHorizontalHeaderLabels(labels(matrix.column_labels));
  for (size_t i = 0; i < matrix.rows; ++i) {
    for (size_t j = 0; j < matrix.columns; ++j) {
      // The values lie row by row: with 3 columns, row 1 and column 2 is value 5. Six significant
      // digits turn 1234567 into 1.23457e+06.
      auto* cell =
          new QTableWidgetItem(QString::number(matrix.values[i * matrix.columns + j], 'g', 6));
      cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(static_cast<int>(i), static_cast<int>(j), cell);
    }
  }
  // Has to come after the cells are filled and before the headers are measured, as the column
  // widths follow from the text.
  table->resizeColumnsToContents();
  table->setCurrentItem(nullptr);

  // Large enough for the whole table, up to a limit; it may be made smaller after that.
  const int frame = 2 * table->frameWidth();
  const QSize whole(
      table->verticalHeader()->sizeHint().width() + table->horizontalHeader()->length() + frame,
      table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length() + frame);
  auto* viewer = new Viewer("Matrix " + QString::fromStdString(matrix.name), table, parent);
  // The minimum is lent for a moment: the viewer's size hint takes it into account, and resize()
  // uses that hint. Once it is back at zero, the user can make the window smaller than the table.
  table->setMinimumSize(whole.boundedTo(kLargestMatrixSize));
  viewer->resize(viewer->sizeHint());
  table->setMinimumSize(0, 0);
  viewer->show();
}

void ShowHelpWindow(const std::string& topic, QWidget* parent) {
  auto* browser = new QTextBrowser;
  // Otherwise the browser would try to load a link such as topic.md by itself, while the pages
  // come from FindCommandPage.
  browser->setOpenLinks(false);
  ShowTopic(*browser, topic);
  QObject::connect(browser, &QTextBrowser::anchorClicked, [browser](const QUrl& link) {
    // A link that is just a fragment, such as #notes, has no path and is ignored rather than taken
    // for an empty topic.
    if (link.path().isEmpty()) return;
    ShowTopic(*browser, QFileInfo(link.path()).completeBaseName().toStdString());
  });

  auto* viewer = new Viewer("Help", browser, parent);
  QPushButton* contents = viewer->buttons->addButton("C&ontents", QDialogButtonBox::ActionRole);
  QObject::connect(contents, &QPushButton::clicked, [browser] { ShowTopic(*browser, {}); });
  viewer->resize(kHelpSize);
  viewer->show();
}

}  // namespace rorode
