/*
 * Runs the steps of inserting a command as nested modal dialogs: choose a command, fill in its
 * option pages, then look over the wrapped text. Finishing passes the text outwards, each dialog
 * storing it before it closes as accepted. Back and Cancel both close a dialog as cancelled, so
 * `cancelled_` tells them apart: it starts true and Back clears it. After Back the dialog
 * underneath simply stays open, while Cancel closes the outer ones in turn.
 */
#include "builder/insert_command.h"

#include <algorithm>
#include <vector>

#include "builder/model_dialog.h"

namespace rorode::builder {
namespace {

// The command's text on the last page is wrapped to lines of this width.
constexpr size_t kTextPageWidth = 55;
constexpr const char* kTitle = "Insert Command";

// Row 0 of the category list stands for all categories, so row 3 means catalogue[2]. No selection
// gives an empty list. A keyword found in two categories appears twice under row 0.
std::vector<std::string> Keywords(std::optional<size_t> category) {
  std::vector<std::string> keywords;
  const auto add = [&keywords](const CatalogueCategory& c) {
    for (const CatalogueEntry& entry : c.entries) keywords.push_back(entry.keyword);
  };
  const auto catalogue = CommandCatalogue();
  if (category == 0) {
    std::ranges::for_each(catalogue, add);
  } else if (category && *category <= catalogue.size()) {
    add(catalogue[*category - 1]);
  }
  std::ranges::sort(keywords);
  return keywords;
}

std::string Description(const std::string& keyword) {
  for (const CatalogueCategory& category : CommandCatalogue()) {
    for (const CatalogueEntry& entry : category.entries) {
      if (entry.keyword == keyword) return entry.description;
    }
  }
  return {};
}

// An empty `row` equals no index, so passing nullopt clears the selection.
void SelectOnly(ListBox& list, std::optional<size_t> row) {
  for (size_t i = 0; i < list.items().size(); ++i) list.Select(i, row == i);
}

}  // namespace

CCommandBuilderPage::CCommandBuilderPage(const KnownNames& names, CatalogueChoice last)
    : Dialog(kTitle, "Finish"),
      keyword_label_([this] { return keyword(); }),
      description_([this] { return Description(keyword()); }),
      next_("Next >", [this](ui::DialogWindow& window) { GoOn(window); }),
      open_("",
            [this](ui::DialogWindow& window) { (chosen() ? next_ : ok_button()).Press(window); }) {
  for (const auto& command : objects_.all()) {
    for (size_t i = 0; i < command->GetPageCount(); ++i) OfferNames(command->GetPage(i), names);
  }
  categories_.Append(kAllCategories);
  for (const CatalogueCategory& category : CommandCatalogue()) categories_.Append(category.name);
  for (ListBox* list : {&categories_, &commands_}) list->set_single_selection(true);
  categories_.OnSelectionChange([this] { FillCommands(); });
  // A double click acts through `open_`, which is not placed on the page: it presses Next when the
  // command has a dialog to go on to, and Finish otherwise.
  commands_.OnDoubleClick(open_);

  Add(Row(Column("Command Category:", categories_), Column("Command Name:", commands_)),
      Group("", keyword_label_, description_));
  buttons().AddFirst(next_);
  AddHelpButton().EnabledWhen([this] { return !help_topic().empty(); });
  next_.EnabledWhen([this] { return chosen() != nullptr; });
  ok_button().EnabledWhen([this] { return !chosen() && !keyword().empty(); });

  // The category has to be restored before FillCommands, which builds the command rows from it and
  // selects the first. The saved command row is applied last to override that; a row beyond the
  // list, such as 7 of 5, leaves nothing selected.
  if (last.category < categories_.items().size()) SelectOnly(categories_, last.category);
  FillCommands();
  SelectOnly(commands_, last.command < commands_.items().size() ? last.command : std::nullopt);
}

std::string CCommandBuilderPage::keyword() const {
  const auto row = commands_.selected();
  return row ? commands_.items()[*row].text : "";
}

void CCommandBuilderPage::FillCommands() {
  SelectOnly(commands_, std::nullopt);
  for (size_t i = 0; i < commands_.items().size(); ++i) commands_.Select(i);
  DeleteSelectedListItems(commands_);
  for (const std::string& keyword : Keywords(categories_.selected())) commands_.Append(keyword);
  if (!commands_.items().empty()) commands_.Select(0);
}

// Reached for a keyword without option pages to go through: the bare keyword is the whole text.
void CCommandBuilderPage::OnOK(ui::DialogWindow& window) {
  text_ = keyword();
  window.CloseAccepted();
}

void CCommandBuilderPage::GoOn(ui::DialogWindow& window) {
  CCommandBuilder1Page pages(*chosen());
  if (window.RunModal(pages)) {
    // The text is set whenever the pages close as accepted, which makes the dereference valid. It
    // is taken here because `pages` ends with this method.
    text_ = GetSingleLineText(*pages.text());
    window.CloseAccepted();
  } else if (pages.cancelled()) {
    window.CloseCancelled();
  }
}

CCommandBuilder1Page::CCommandBuilder1Page(CCommand& command)
    : Dialog(kTitle, "Next >"),
      command_(command),
      name_(command.GetName()),
      back_("< Back", [this](ui::DialogWindow& window) {
        cancelled_ = false;
        window.CloseCancelled();
      }) {
  for (size_t i = 0; i < command.GetPageCount(); ++i) tabs_.AddPage(command.GetPage(i));
  Add(name_, tabs_);
  buttons().AddFirst(back_);
  AddHelpButton(command.help_topic()).EnabledWhen([this] { return !help_topic().empty(); });
  cancelled_ = true;
}

// This dialog's OK button is its Next. A refused command leaves the pages open, and so does Back
// on the text page. If the text page was cancelled, `cancelled_` is still true here, so GoOn
// closes the first dialog too.
void CCommandBuilder1Page::OnOK(ui::DialogWindow& window) {
  if (RefuseAtRun(command_, tabs_, window)) return;
  CCommandBuilder2Page text_page(command_, command_.WrapCommandText(kTextPageWidth));
  if (window.RunModal(text_page)) {
    text_ = text_page.field().text();
    cancelled_ = false;
    window.CloseAccepted();
  } else if (text_page.cancelled()) {
    window.CloseCancelled();
  }
}

CCommandBuilder2Page::CCommandBuilder2Page(const CCommand& command, std::string wrapped)
    : Dialog(kTitle, "Finish"),
      name_(command.GetName() + " command"),
      back_("< Back", [this](ui::DialogWindow& window) {
        cancelled_ = false;
        window.CloseCancelled();
      }) {
  text_.set_text(std::move(wrapped));
  Add(name_, text_);
  buttons().AddFirst(back_);
  AddHelpButton(command.help_topic()).EnabledWhen([this] { return !help_topic().empty(); });
  cancelled_ = true;
}

// Line breaks are dropped without a blank in their place, so "AB\r\nCD" becomes "ABCD". Words
// parted only by a line break are therefore joined.
std::string GetSingleLineText(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

}  // namespace rorode::builder
