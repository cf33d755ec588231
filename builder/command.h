// A model command: its pages, and the text that they describe.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "builder/page.h"

namespace rorode::builder {

class CCommand {
 public:
  virtual ~CCommand() = default;

  const std::string& GetName() const { return name_; }
  // The command's page in docs/commands; empty if it has none.
  const std::string& help_topic() const { return help_topic_; }

  size_t GetPageCount() const { return pages_.size(); }
  CCBPage& GetPage(size_t index) const { return *pages_[index]; }

  // The whole command, from its verb to its "$", on one line.
  virtual std::string GetCommandText() const = 0;

  // What the pages cannot ask each on its own, since they are checked as they are left: asked
  // when the command is run.
  virtual std::optional<ui::Refusal> CheckAtRun() const { return std::nullopt; }

  // The same in lines of at most `width` characters, each broken before a ";", "," or "=". Where
  // there is none of these the line grows longer.
  std::string WrapCommandText(size_t width) const;

 protected:
  CCommand(std::string name, std::string help_topic)
      : name_(std::move(name)), help_topic_(std::move(help_topic)) {}

  // The pages are members of the derived class.
  void SetPages(std::initializer_list<CCBPage*> pages) { pages_ = pages; }

 private:
  std::string name_;
  std::string help_topic_;
  std::vector<CCBPage*> pages_;
};

// A command of a Main and an Options page, which it holds in that order.
template <class MainPage, class OptionsPage>
class TwoPageCommand : public CCommand {
 protected:
  TwoPageCommand(std::string name, std::string help_topic)
      : CCommand(std::move(name), std::move(help_topic)) {
    SetPages({&main_, &options_});
  }

  MainPage main_;
  OptionsPage options_;
};

}  // namespace rorode::builder
