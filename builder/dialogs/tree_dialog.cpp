/*
 * Edits a tree of named nodes that is stored only as the indented rows of a list box. The buttons'
 * methods parse the rows into nodes, change them and write rows back, and TreeText turns the nodes
 * into the command's text. A node's branch is the run of deeper rows after it, so row order and
 * depth together carry the structure. The code relies on the first row having depth 1 and on no
 * row being more than one level deeper than the row before it.
 */
#include "builder/dialogs/tree_dialog.h"

#include <algorithm>

namespace rorode::builder {
namespace {

// Each level below the top is set in by this much.
constexpr size_t kIndent = 4;

// For an empty or wholly blank text the search gives npos; the minimum turns that into the text's
// length, so that substr yields an empty name instead of throwing.
size_t LeadingBlanks(const std::string& text) {
  return std::min(text.find_first_not_of(' '), text.size());
}

// Undoes ItemOf: eight blanks before B1 give 8 / 4 + 1 = depth 3 and the name B1. Division rounds
// down, so six blanks count as depth 2.
CCB_TARNEX_Tree_Page::Node NodeOf(const std::string& item) {
  const size_t blanks = LeadingBlanks(item);
  return {static_cast<int>(blanks / kIndent) + 1, item.substr(blanks)};
}

std::string ItemOf(int depth, const std::string& name) {
  return std::string((depth - 1) * kIndent, ' ') + name;
}

}  // namespace

CCB_TARNEX_Tree_Page::CCB_TARNEX_Tree_Page()
    : Dialog("Tree Specification"),
      add_child_("Add Child Node", [this](auto&) { AddChild(); }),
      add_sibling_("Add Sibling Node", [this](auto&) { AddSibling(); }),
      rename_("Rename Node", [this](auto&) { Rename(); }),
      remove_("Remove Node", [this](auto&) { Remove(); }) {
  Add(Row(tree_, Column(add_child_, add_sibling_, Line(), rename_, remove_)),
      Labelled("Node name:", name_),
      "A new node takes the name typed here; Rename Node gives it to the selected node.");
  const Rule selected = [this] { return Selected() < tree_.items().size(); };
  rename_.EnabledWhen(selected);
  remove_.EnabledWhen(selected);
  add_child_.EnabledWhen([this] {
    return Selected() == tree_.items().size() || nodes()[Selected()].depth < kDeepest;
  });
}

std::vector<CCB_TARNEX_Tree_Page::Node> CCB_TARNEX_Tree_Page::nodes() const {
  std::vector<Node> nodes;
  for (const ListBox::Item& item : tree_.items()) nodes.push_back(NodeOf(item.text));
  return nodes;
}

std::string CCB_TARNEX_Tree_Page::Written() const { return TreeText(nodes()); }

// Blanks before a name would read as a deeper level.
std::string CCB_TARNEX_Tree_Page::TypedName() const {
  return name_.text().substr(LeadingBlanks(name_.text()));
}

size_t CCB_TARNEX_Tree_Page::Selected() const {
  const auto& items = tree_.items();
  return std::find_if(items.begin(), items.end(), [](const auto& item) { return item.selected; }) -
         items.begin();
}

size_t CCB_TARNEX_Tree_Page::EndOfBranch(size_t index) const {
  const std::vector<Node> all = nodes();
  size_t end = index + 1;
  while (end < all.size() && all[end].depth > all[index].depth) ++end;
  return end;
}

void CCB_TARNEX_Tree_Page::SetNodes(const std::vector<Node>& nodes) {
  for (size_t i = 0; i < tree_.items().size(); ++i) tree_.Select(i);
  DeleteSelectedListItems(tree_);
  for (const Node& node : nodes) tree_.Append(ItemOf(node.depth, node.name));
}

void CCB_TARNEX_Tree_Page::Insert(size_t place, int depth, const std::string& default_name) {
  std::vector<Node> all = nodes();
  const std::string typed = TypedName();
  all.insert(all.begin() + place, {depth, typed.empty() ? default_name : typed});
  SetNodes(all);
  tree_.Select(place);
}

void CCB_TARNEX_Tree_Page::AddChild() {
  const size_t selected = Selected();
  if (selected == tree_.items().size()) return Insert(selected, 1, "New node");
  const int depth = nodes()[selected].depth;
  if (depth < kDeepest) Insert(EndOfBranch(selected), depth + 1, "New node");
}

// The new node goes last among the children of the selected node's parent.
void CCB_TARNEX_Tree_Page::AddSibling() {
  const std::vector<Node> all = nodes();
  const size_t selected = Selected();
  if (selected == all.size() || all[selected].depth == 1) {
    return Insert(all.size(), 1, "Enter name");
  }
  // The selected node is below the top here, so walking back meets a shallower row, its parent.
  // Without the return above, a top-level node would send the walk past the start of the list.
  size_t parent = selected;
  while (all[parent].depth >= all[selected].depth) --parent;
  Insert(EndOfBranch(parent), all[selected].depth, "Enter name");
}

void CCB_TARNEX_Tree_Page::Rename() {
  const size_t selected = Selected();
  if (selected == tree_.items().size()) return;
  tree_.SetItemText(selected, ItemOf(nodes()[selected].depth, TypedName()));
}

void CCB_TARNEX_Tree_Page::Remove() {
  const size_t selected = Selected();
  if (selected == tree_.items().size()) return;
  // The end is found while the rows are intact. The loop then also deselects rows outside the
  // branch, since the deletion takes whatever is selected.
  const size_t end = EndOfBranch(selected);
  for (size_t i = 0; i < tree_.items().size(); ++i) tree_.Select(i, selected <= i && i < end);
  DeleteSelectedListItems(tree_);
}

// With L at depth 1 and a and b at depth 2, deepest is 2, so the levels are 3, 4, 4 and top is 3.
// L opens a (, a gets a comma and b closes down to top, which gives ;Tree=L(a,b). Nodes that are
// all at depth 1 get no brackets.
std::string TreeText(const std::vector<CCB_TARNEX_Tree_Page::Node>& nodes) {
  if (nodes.empty()) return "";
  int deepest = 0;
  for (const auto& node : nodes) deepest = std::max(deepest, node.depth);
  // Levels are counted from the bottom, so that the deepest nodes always stand in ().
  const auto level = [deepest](int depth) {
    return depth - deepest + CCB_TARNEX_Tree_Page::kDeepest;
  };
  const int top = level(1);
  constexpr const char* kOpening[] = {"", "{", "[", "("};
  constexpr const char* kClosing[] = {"", "}", "]", ")"};
  std::string text = ";Tree=";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int here = level(nodes[i].depth);
    text += nodes[i].name;
    const int next = i + 1 < nodes.size() ? level(nodes[i + 1].depth) : top;
    if (next > here) {
      text += kOpening[here];
      continue;
    }
    // Brackets are indexed by the parent's level. Going from level 4 back to 2 writes )],
    // innermost first; after the last node `next` is top, which closes whatever is still open.
    for (int closed = here - 1; closed >= next; --closed) text += kClosing[closed];
    if (i + 1 < nodes.size()) text += ',';
  }
  return text;
}

}  // namespace rorode::builder
