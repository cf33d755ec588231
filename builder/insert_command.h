// The Insert Command wizard: a command chosen from the catalogue and, for a model command, its
// pages filled in, which gives one line of text for the command bar. Nothing is run.
#pragma once

#include <optional>
#include <string>

#include "builder/command_catalogue.h"

namespace rorode::builder {

// The row of each list that was chosen last, if any.
struct CatalogueChoice {
  std::optional<size_t> category = 0;
  std::optional<size_t> command = 0;
};

// The first page: the categories and the commands of the chosen one. A model command goes on to
// its pages; any other is inserted as its bare keyword.
class CCommandBuilderPage : public Dialog {
 public:
  CCommandBuilderPage(const KnownNames& names, CatalogueChoice last = {});

  // The text to insert, once the wizard has finished.
  const std::string& text() const { return text_; }
  CatalogueChoice choice() const { return {categories_.selected(), commands_.selected()}; }

  // Empty while no command is chosen.
  std::string keyword() const;
  // The object of the chosen command, or null.
  CCommand* chosen() const { return objects_.Find(keyword()); }
  std::string help_topic() const override { return objects_.HelpTopic(keyword()); }

  ListBox& categories() { return categories_; }
  ListBox& commands() { return commands_; }
  PushButton& next() { return next_; }

 private:
  void FillCommands();
  void OnOK(ui::DialogWindow& window) override;
  // The command's pages, and then its text.
  void GoOn(ui::DialogWindow& window);

  CommandObjects objects_;
  ListBox categories_;
  ListBox commands_;
  ui::Label keyword_label_;
  ui::Label description_;
  PushButton next_;
  // What a double click on a command presses.
  PushButton open_;
  std::string text_;
};

// The second page: the chosen command's pages on tabs.
class CCommandBuilder1Page : public Dialog {
 public:
  explicit CCommandBuilder1Page(CCommand& command);

  ui::CTabCtrlEx& tabs() { return tabs_; }
  // What the text page made of the command, once it has finished.
  const std::optional<std::string>& text() const { return text_; }
  // Cancel on this page or the next ends the whole wizard.
  bool cancelled() const { return cancelled_; }

 private:
  void OnOK(ui::DialogWindow& window) override;

  CCommand& command_;
  ui::Label name_;
  ui::CTabCtrlEx tabs_;
  PushButton back_;
  std::optional<std::string> text_;
  bool cancelled_ = false;
};

// The third page: the command's text, to be edited before it goes into the command bar.
class CCommandBuilder2Page : public Dialog {
 public:
  CCommandBuilder2Page(const CCommand& command, std::string wrapped);

  ui::TextField& field() { return text_; }
  bool cancelled() const { return cancelled_; }

 private:
  ui::Label name_;
  ui::TextField text_{ui::TextField::Width::Lines};
  PushButton back_;
  bool cancelled_ = false;
};

// The text with its line breaks taken out: those of a wrapped command stand before a ";", "," or
// "=", so the command comes back as it was.
std::string GetSingleLineText(std::string text);

}  // namespace rorode::builder
