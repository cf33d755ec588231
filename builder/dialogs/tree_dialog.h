// The dialog in which the tree of a nested choice model is drawn: named nodes in at most four
// levels, shown indented under their parents.
#pragma once

#include <string>
#include <vector>

#include "builder/controls.h"

namespace rorode::builder {

class CCB_TARNEX_Tree_Page : public Dialog {
 public:
  static constexpr int kDeepest = 4;

  struct Node {
    int depth;  // 1 at the top
    std::string name;
  };

  CCB_TARNEX_Tree_Page();

  // Empty, or ;Tree= and the nodes, with the deepest in (), their parents in [] and theirs in {}:
  // ;Tree=L1[B1(x,y),B2(z)],L2[B3(w)].
  std::string GetTreeText() const { return Text(); }

  // The nodes in the order in which they are shown, each after its parent.
  std::vector<Node> nodes() const;
  void SetNodes(const std::vector<Node>& nodes);

  DialogButton button{"Tree Specification...", *this};

 protected:
  std::string Written() const override;

 private:
  std::string TypedName() const;
  // The first selected node; the end if there is none.
  size_t Selected() const;
  // The place after the last node below the one at `index`.
  size_t EndOfBranch(size_t index) const;
  void Insert(size_t place, int depth, const std::string& default_name);
  void AddChild();
  void AddSibling();
  void Rename();
  void Remove();

  ListBox tree_;
  NewName name_{""};
  PushButton add_child_;
  PushButton add_sibling_;
  PushButton rename_;
  PushButton remove_;
};

// The tree text of nodes in the order of the tree.
std::string TreeText(const std::vector<CCB_TARNEX_Tree_Page::Node>& nodes);

}  // namespace rorode::builder
