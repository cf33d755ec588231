/*
 * Reads the text of a nested logit tree into trunks, limbs and branches, and prints that tree and
 * the table of which attribute multiplies which parameter. ParseTreeSpecification applies Cut once
 * for each level, to braces, then brackets, then parentheses, and each level works on the content
 * that the one above cut out. A level of trunks or limbs that is not written becomes a single one
 * with a made-up name. Alternatives are kept as positions in the ChoiceSet, so the tree has to be
 * shown with the same set, utilities and baseline that it was read for.
 */
#include "tarnex/choice_tree.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "format/format.h"
#include "tarnex/choice_fit.h"
#include "tarnex/utility_specification.h"

namespace rorode {
namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kParametersPerLine = 5;
// Lines of the tree table written before a rule is repeated.
constexpr size_t kTreeLinesPerBox = 21;
// Width of the last two cells of a row: 8 + 1 + 7 + 1 for the choice and 6 + 1 for its count. It
// has to follow the formats in ShowTreeStructure.
constexpr size_t kChoiceCells = 24;

// The messages of a tree's syntax.
constexpr Message kTrunkSyntax = Message::ChoiceTreeSyntax;
constexpr Message kLimbSyntax = Message::ChoiceLimbSyntax;
constexpr Message kBranchSyntax = Message::ChoiceBranchSyntax;

// Cuts to the eight characters of a table cell. Branch names are compared in this form too.
std::string Name(std::string_view text) { return std::string(text.substr(0, kNameLength)); }

// Cuts "name<open>content<close>,name<open>..." into its parts; nothing if the text holds no open.
struct Part {
  // Both are views into the text given to Cut, which has to outlive them.
  std::string_view name;
  std::string_view content;
};

// With parentheses, "Fly(air),Ground(car,bus)" gives the parts Fly with "air" and Ground with
// "car,bus". The name may be empty, and the caller then makes one up. No result means that the
// level is not written at all, whereas a badly formed one fails with the fault given.
std::optional<std::vector<Part>> Cut(Engine& engine, std::string_view text, char open, char close,
                                     Message fault, std::string_view may_follow) {
  if (text.find(open) == std::string_view::npos) return std::nullopt;
  std::vector<Part> parts;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t at = text.find(open, begin);
    // Something other than a further part follows a separator.
    if (at == std::string_view::npos) Fail(engine, fault);
    // The content ends at the matching close.
    int depth = 0;
    // Depth rises at each open and falls at each close, so the scan stops at the close that brings
    // it back to 0 and inner pairs stay in the content.
    size_t end = at;
    for (; end < text.size(); ++end) {
      if (text[end] == open) ++depth;
      if (text[end] == close && --depth == 0) break;
    }
    // The text ran out before the pair was closed.
    if (end == text.size() || depth != 0) Fail(engine, fault);
    parts.push_back({text.substr(begin, at - begin), text.substr(at + 1, end - at - 1)});
    begin = end + 1;
    if (begin == text.size()) break;
    // What follows a close has to be one of the separators of this level. It is then skipped, so
    // that the next name starts after it.
    if (may_follow.find(text[begin]) == std::string_view::npos) {
      Fail(engine, close == ')' ? Message::ChoiceBranchesNotSeparated : fault);
    }
    ++begin;
  }
  return parts;
}

}  // namespace

size_t ChoiceTree::branch_count() const {
  size_t count = 0;
  for (const Trunk& trunk : trunks) {
    for (const Limb& limb : trunk.limbs) count += limb.branches.size();
  }
  return count;
}

ChoiceTree ParseTreeSpecification(Engine& engine, const std::optional<std::string>& text,
                                  const ChoiceSet& choices, bool overlapping) {
  ChoiceTree tree;
  // Without a tree all alternatives share one branch, so that branch_count() is 1 and
  // ShowTreeStructure prints its short form.
  if (!text || text->empty()) {
    ChoiceTree::Branch all{"B(1:1,1)", {}};
    for (size_t j = 0; j < choices.size(); ++j) all.alternatives.push_back(j);
    tree.trunks = {{"Trunk{1}", {{"Lmb[1:1]", {all}}}}};
    return tree;
  }
  const std::string_view value = *text;
  // Cut looks only for the open brace, so a lone "}" would otherwise pass as part of a single
  // trunk without a name.
  if (value.find('}') != std::string_view::npos && value.find('{') == std::string_view::npos) {
    Fail(engine, kTrunkSyntax);
  }
  const std::vector<Part> trunks =
      Cut(engine, value, '{', '}', kTrunkSyntax, ",").value_or(std::vector<Part>{{"", value}});
  std::vector<std::string> branch_names;
  // How often each alternative is named in the whole tree, while allocated is the sum of these
  // counts.
  std::vector<size_t> seen(choices.size());
  size_t allocated = 0;
  for (size_t t = 0; t < trunks.size(); ++t) {
    // Cut accepts nested braces because it matches them in pairs, but a trunk may not hold
    // another.
    if (trunks[t].content.find('{') != std::string_view::npos) Fail(engine, kTrunkSyntax);
    ChoiceTree::Trunk trunk{trunks[t].name.empty() ? format::Text("('Trunk{',I1,'}')", t + 1)
                                                   : Name(trunks[t].name)};
    // A limb may close a trunk: "}" follows "]".
    const std::optional<std::vector<Part>> limbs =
        Cut(engine, trunks[t].content, '[', ']', kLimbSyntax, ",;$}");
    const std::vector<Part> limb_parts = limbs.value_or(std::vector<Part>{{"", trunks[t].content}});
    for (size_t l = 0; l < limb_parts.size(); ++l) {
      std::string name = Name(limb_parts[l].name);
      if (name.empty()) {
        // The made-up name tells the two cases apart: Lmb[1:1] for brackets written without a
        // name, Lmb[1|1] where there were no brackets.
        name = limbs ? format::Text("('Lmb[',I1,':',I1,']')", t + 1, l + 1)
                     : format::Text("('Lmb[',I1,'|',I1,']')", t + 1, l + 1);
      }
      ChoiceTree::Limb limb{name};
      const std::optional<std::vector<Part>> branches =
          Cut(engine, limb_parts[l].content, '(', ')', kBranchSyntax, ",");
      // Unlike trunks and limbs, branches have to be written, since only their parentheses hold
      // alternatives.
      if (!branches) Fail(engine, kBranchSyntax);
      for (size_t b = 0; b < branches->size(); ++b) {
        const Part& part = (*branches)[b];
        std::string branch_name = Name(part.name);
        if (branch_name.empty()) {
          branch_name = format::Text("('B(',I1,'|',I1,',',I1,')')", t + 1, l + 1, b + 1);
        }
        // Branch names must differ across the whole tree, not just within a limb, and are compared
        // after the cut to eight characters.
        if (std::ranges::find(branch_names, branch_name) != branch_names.end()) {
          Fail(engine, Message::ChoiceRepeatedBranch);
        }
        branch_names.push_back(branch_name);
        ChoiceTree::Branch branch{branch_name};
        size_t begin = 0;
        // Empty pieces are looked up like the others here, whereas the list of choices passes over
        // them.
        while (begin <= part.content.size()) {
          const size_t end = std::min(part.content.find(',', begin), part.content.size());
          const std::optional<size_t> j = choices.Find(part.content.substr(begin, end - begin));
          if (!j) Fail(engine, Message::ChoiceUnknownInBranch);
          branch.alternatives.push_back(*j);
          ++seen[*j];
          ++allocated;
          begin = end + 1;
        }
        limb.branches.push_back(std::move(branch));
      }
      trunk.limbs.push_back(std::move(limb));
    }
    tree.trunks.push_back(std::move(trunk));
  }
  // Only an overlapping tree may name an alternative in several branches, and it is limited to one
  // limb in one trunk.
  if (overlapping && (tree.trunks.size() > 1 || tree.trunks.front().limbs.size() > 1)) {
    FailNotAvailable(engine, "Limbs and trunks of a generalised nested logit");
  }
  // A tree that does not overlap names as many alternatives as there are. If one still has a count
  // of 0, another was named twice: with a, b, c and d, the branches (a,b),(b,d) name four but
  // never c. An overlapping tree skips the first test, and the second asks that each alternative
  // be in some branch.
  if (allocated != choices.size() && !overlapping) Fail(engine, Message::ChoiceMissingFromTree);
  if (std::ranges::find(seen, 0) != seen.end()) Fail(engine, Message::ChoiceTwiceInTree);
  return tree;
}

// Prints a row for each alternative and a column for each parameter, folded into lines of five.
// The heading numbers these lines and the rows repeat the numbers, so that a cell can be matched
// with its parameter.
void ShowModelSpecificationTable(Engine& engine, const ChoiceSet& choices,
                                 const UtilitySpecification& utilities) {
  Output& out = engine.out();
  const std::string separator = "+--------+------+-----------------------------------------------+";
  const std::vector<std::string> labels = utilities.labels();
  // Rounds up: seven parameters take (7 + 4) / 5 = 2 lines.
  const size_t lines = (labels.size() + kParametersPerLine - 1) / kParametersPerLine;
  const auto five = [&](size_t line, const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = line * kParametersPerLine;
         i < std::min(cells.size(), (line + 1) * kParametersPerLine); ++i) {
      text += format::Text("(A8,1X)", cells[i]);
    }
    // A last line with fewer than five cells is padded to 45 characters, so that the right border
    // stays in its column.
    text.resize(kParametersPerLine * (kNameLength + 1), ' ');
    return text;
  };
  out.WriteOutputLine("+---------------------------------------------------------------+");
  out.WriteOutputLine("| Model Specification:  Table entry is the attribute that       |");
  out.WriteOutputLine("| multiplies the indicated parameter.                           |");
  out.WriteOutputLine(separator);
  out.WriteOutputLine("| Choice |******| Parameter                                     |");
  for (size_t line = 0; line < lines; ++line) {
    out.Line("('|        |Row',I3,'| ',A,' |')", line + 1, five(line, labels));
    out.WriteOutputLine(separator);
  }
  for (size_t j = 0; j < choices.size(); ++j) {
    // A parameter that no term of this alternative uses keeps "none".
    std::vector<std::string> cells(labels.size(), "none");
    for (const UtilityTerm& term : utilities.terms) {
      if (term.alternative != j) continue;
      std::string name = term.term.is_one() ? "Constant" : TermName(engine.data(), term.term);
      if (term.term.kind == Term::Kind::Log)
        name = "Log" + TermName(engine.data(), Term(term.term.variable));
      // The cut comes after "Log" is put in front, so the logarithm of a variable shows at most
      // five characters of its name.
      cells[term.coefficient] = Name(name);
    }
    for (size_t line = 0; line < lines; ++line) {
      out.Line("('|',A8,'|   ',I3,'| ',A,' |')", line == 0 ? choices.labels[j] : "", line + 1,
               five(line, cells));
    }
  }
  out.WriteOutputLine("+---------------------------------------------------------------+");
  out.Blank();
}

void ShowTreeStructure(Engine& engine, const ChoiceTree& tree, const ChoiceSet& choices,
                       const UtilitySpecification& utilities, const ChoiceBaseline& baseline,
                       bool overlapping) {
  Output& out = engine.out();
  // A single branch means that there is no nesting to show: the title is dropped and the lines are
  // shortened when they are written.
  const bool one_branch = tree.branch_count() == 1;
  std::vector<std::string> lines;
  if (!one_branch) lines.emplace_back("Tree Structure Specified for the Nested Logit Model");
  lines.emplace_back(overlapping ? "In GNL model, choices are equally allocated to branches"
                                 : "Sample proportions are marginal, not conditional.");
  lines.emplace_back("Choices marked with * are excluded for the IIA test.");
  const std::string rule = format::Text("(4(16('-'),'+'),6('-'),'+')");
  lines.push_back(rule);
  lines.push_back(
      format::Text("(4(A6,3X,'(prop.)|'),' Count|')", "Trunk ", "Limb  ", "Branch", "Choice"));
  lines.push_back(rule);
  // The branches that hold each alternative.
  std::vector<double> holders(choices.size(), 0.0);
  for (const ChoiceTree::Trunk& trunk : tree.trunks) {
    for (const auto& limb : trunk.limbs) {
      for (const auto& branch : limb.branches) {
        for (const size_t j : branch.alternatives) ++holders[j];
      }
    }
  }
  // An alternative in several branches divides its sample share equally among them: 0.3 in two
  // branches counts 0.15 in each, and the sum over the tree is still 0.3. The lower bound of 1
  // keeps the divisor from being 0.
  const auto share_of_choice = [&](size_t j) {
    return overlapping ? baseline.sample_shares[j] / std::max(holders[j], 1.0)
                       : baseline.sample_shares[j];
  };
  const auto share_of = [&](const std::vector<size_t>& alternatives) {
    double share = 0;
    for (const size_t j : alternatives) share += share_of_choice(j);
    return share;
  };
  // As wide as a filled cell, 8 + 1 + 7 characters and the bar, so that the columns line up under
  // the heading.
  const std::string blank = "                |";
  for (const ChoiceTree::Trunk& trunk : tree.trunks) {
    // The shares of a trunk and of a limb cover everything below them, so their alternatives are
    // gathered before the first row is made.
    std::vector<size_t> in_trunk;
    for (const auto& limb : trunk.limbs) {
      for (const auto& branch : limb.branches) {
        in_trunk.insert(in_trunk.end(), branch.alternatives.begin(), branch.alternatives.end());
      }
    }
    bool first_of_trunk = true;
    for (const ChoiceTree::Limb& limb : trunk.limbs) {
      std::vector<size_t> in_limb;
      for (const auto& branch : limb.branches) {
        in_limb.insert(in_limb.end(), branch.alternatives.begin(), branch.alternatives.end());
      }
      bool first_of_limb = true;
      for (const ChoiceTree::Branch& branch : limb.branches) {
        bool first_of_branch = true;
        for (const size_t j : branch.alternatives) {
          // The star also marks alternatives that the utilities list as omitted, not just those in
          // parentheses in ;CHOICES=.
          const bool marked = choices.is_excluded(j) ||
                              std::ranges::find(utilities.omitted, j) != utilities.omitted.end();
          std::string line = first_of_trunk
                                 ? format::Text("(A8,1X,F7.5,'|')", trunk.name, share_of(in_trunk))
                                 : blank;
          line += first_of_limb ? format::Text("(A8,1X,F7.5,'|')", limb.name, share_of(in_limb))
                                : blank;
          line += first_of_branch
                      ? format::Text("(A8,1X,F7.5,'|')", branch.name, share_of(branch.alternatives))
                      : blank;
          line += format::Text("(A8,A1,F7.5,'|')", choices.labels[j], marked ? "*" : " ",
                               share_of_choice(j));
          line += format::Text("(I6,'|')", static_cast<long>(std::lround(baseline.choosers[j])));
          lines.push_back(std::move(line));
          // The first row of a trunk is also the first of its limb and branch, so one row clears
          // all three flags. Each is set again where its own loop starts, which leaves blank cells
          // under a name until the next one.
          first_of_trunk = first_of_limb = first_of_branch = false;
        }
      }
    }
  }
  lines.push_back(rule);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // With one branch only the cells of the choices and their counts are shown.
    if (one_branch && i >= 2 && line.size() > kChoiceCells) {
      line = line.substr(line.size() - kChoiceCells);
    }
    out.WriteOutputLine(line);
    if ((i + 1) % kTreeLinesPerBox == 0 && i + 1 < lines.size())
      out.WriteOutputLine(one_branch ? rule.substr(rule.size() - 30) : rule);
  }
}

}  // namespace rorode
