// One specification of a model command on its way into ModelOptions, and the rules that take it
// there.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/variable_list.h"
#include "kernel/options/model_set.h"

namespace rorode {

// The numbered message with which an option is refused.
struct Refusal {
  constexpr Refusal(Message its_message) : message(its_message) {}
  constexpr Refusal(Message its_message, std::string_view its_text)
      : message(its_message), text(its_text) {}

  Message message;
  std::string_view text;  // empty for a message of the table
};

// What the options ask of the parser itself, once the whole command is known to be sound.
struct ParserRequests {
  std::string mills_ratio_name;  // ;Hold(IMR=name)
  bool check_groups = true;      // ;New turns it off
};

struct Option {
  Engine& engine;
  ModelOptions& options;
  ParserRequests& requests;
  std::string_view text;  // "MAXIT=50"

  bool Spells(std::string_view letters) const { return text.starts_with(letters); }
  bool IsFor(const ModelSet& models) const { return models.Contains(options.code); }
  bool has_value() const { return !value().empty(); }
  std::string_view value() const { return SpecificationValue(text); }
  // The value without the brackets, if it is written ;Key(value).
  std::string_view argument() const;

  [[noreturn]] void Refuse(const Refusal& refusal) const;
  // A switch written with a value, ;Upper=2, is refused rather than set with its value unread.
  void RequireNoValue() const;

  // The value in one form or another. These refuse a value that does not have the form.
  double Number(const Refusal& refusal) const;
  int Integer(const Refusal& refusal) const;
  size_t AtLeast(int least, const Refusal& refusal) const;
  // The same, where a fraction is refused rather than rounded.
  size_t WholeAtLeast(int least, const Refusal& refusal) const;
  std::vector<double> Numbers(const Refusal& refusal) const;
  VariableId Variable(const Refusal& refusal) const;
  TermList List(const Refusal& refusal, const ListRules& rules = ListRules::ForModel()) const {
    return ListOf(value(), refusal, rules);
  }
  TermList ListOf(std::string_view list, const Refusal& refusal, const ListRules& rules) const;
};

// `beginnings` are separated by blanks.
bool BeginsWithOneOf(std::string_view text, std::string_view beginnings);

// A specification goes to the first rule that fits it.
struct OptionRule {
  std::string_view keys;  // it begins with one of these, which blanks separate
  ModelSet models;
  void (*handle)(const Option&);
  bool (*condition)(const Option&) = nullptr;
};

using OptionRules = std::span<const OptionRule>;

// The field of a group of options, wherever ModelOptions holds that group.
template <class Group, class Field>
Field& FieldOf(ModelOptions& o, Field Group::*field) {
  const auto groups =
      std::tie(o.settings, o.variables, o.panel, o.covariance, o.method, o.parameters, o.output,
               o.predictions, o.limits, o.heterogeneity, o.selection, o.simulation, *o.regression,
               *o.system, *o.smoothing, *o.choice, *o.count, *o.limited, *o.frontier, *o.survival,
               *o.mixture, *o.discrete_choice, *o.user_model, *o.partials, *o.descriptive, *o.plot);
  return std::get<Group&>(groups).*field;
}

template <auto... fields>
void SetSwitches(const Option& option) {
  ((FieldOf(option.options, fields) = true), ...);
}

// The handlers that most options need: Switch<&PanelOptions::requested>. Neither takes a value.
template <auto... fields>
void Switch(const Option& option) {
  option.RequireNoValue();
  SetSwitches<fields...>(option);
}

template <auto field, auto value>
void Choose(const Option& option) {
  option.RequireNoValue();
  FieldOf(option.options, field) = value;
}

template <auto field>
void KeepText(const Option& option) {
  FieldOf(option.options, field) = std::string(option.value());
}

template <auto field>
void KeepArgument(const Option& option) {
  FieldOf(option.options, field) = std::string(option.argument());
}

inline void Accept(const Option&) {}

inline bool HasValue(const Option& option) { return option.has_value(); }
inline bool HasNoValue(const Option& option) { return !option.has_value(); }

}  // namespace rorode
