#include "windows/viewers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "res/help_pages.h"
#include "windows/files.h"

namespace rorode {
namespace {

constexpr QSize kHelpSize(860, 640);

// A window of one widget, with Close below it.
class Viewer : public QDialog {
 public:
  Viewer(const QString& title, QWidget* contents, QWidget* parent)
      : QDialog(parent), buttons(new QDialogButtonBox(QDialogButtonBox::Close)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(contents, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  }

  QDialogButtonBox* const buttons;
};

QString Contents() {
  QString markdown = "# Commands\n\n";
  for (const HelpPage& page : HelpPages()) {
    const QString heading = QString::fromUtf8(page.markdown).section('\n', 0, 0).remove('#');
    markdown += QString("- [%1](%2.md)\n").arg(heading.trimmed(), QString::fromUtf8(page.topic));
  }
  return markdown;
}

QString PageOrContents(const std::string& topic) {
  const auto page = FindHelpPage(topic);
  return page ? QString::fromUtf8(page->markdown) : Contents();
}

}  // namespace

void ShowHelpWindow(const std::string& topic, QWidget* parent) {
  auto* browser = new QTextBrowser;
  browser->setOpenLinks(false);
  browser->setMarkdown(PageOrContents(topic));
  QObject::connect(browser, &QTextBrowser::anchorClicked, [browser](const QUrl& link) {
    if (link.path().isEmpty()) return;
    browser->setMarkdown(PageOrContents(QFileInfo(link.path()).completeBaseName().toStdString()));
  });

  auto* viewer = new Viewer("Help", browser, parent);
  QPushButton* contents = viewer->buttons->addButton("C&ontents", QDialogButtonBox::ActionRole);
  QObject::connect(contents, &QPushButton::clicked, [browser] { browser->setMarkdown(Contents()); });
  viewer->resize(kHelpSize);
  viewer->show();
}

}  // namespace rorode
