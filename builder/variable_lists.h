// The lists in which variables are picked. Text() gives the picked names with commas between them.
#pragma once

#include <string>

#include "builder/page.h"

namespace rorode::builder {

// How a list of variables offers the constant.
enum class Constant { Preselected, Listed, LeftOut };

// The variables to choose from.
class AvailableVariables : public ListBox, public NameSource {
 public:
  explicit AvailableVariables(Constant constant) : constant_(constant) {}

  void Offer(const KnownNames& names) override;

 protected:
  // Those that are left over are no part of a command.
  std::string Written() const override { return {}; }

 private:
  Constant constant_;
};

// The picked variables on the left and the others on the right; "<<", ">>" and double clicks move
// them. While the picker is in use, at least one `what` must be picked, unless `what` is empty.
struct VariablePicker : Panel {
  // Without a caption there is no frame.
  VariablePicker(const std::string& caption, const std::string& what,
                 Constant constant = Constant::Listed);

  ListBox picked;
  AvailableVariables available;
  PushButton add;
  PushButton remove;

 protected:
  std::string Written() const override { return picked.Text(); }
};

// One of several lists that take copies from the same source, so that a variable can be in each.
// Unless `what` is empty, at least one `what` must be copied in.
struct VariableCopies : Panel {
  VariableCopies(const std::string& caption, const std::string& what, const ListBox& source);

  ListBox picked;
  PushButton add;
  PushButton remove;
};

}  // namespace rorode::builder
