/*
 * Hosts an engine in memory: commands go in through Errors, which Run also uses, and the engine
 * calls back the Send and Ask overrides, which collect its text and answer from queues. Results
 * are then read from the engine's own tables by name. Output and error numbers start afresh at
 * each run, while echo, trace and plots pile up until the test clears them.
 */
#include "support/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "common/data_area.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "kernel/command_loop.h"

namespace rorode {
namespace {

template <class Table>
auto Require(const Table& table, std::string_view name) {
  if (const auto id = table.Find(name)) return *id;
  throw std::out_of_range("nothing is named " + std::string(name));
}

// The queue must not be empty; both callers check first.
template <class T>
T TakeFirst(std::deque<T>& queue) {
  T first = std::move(queue.front());
  queue.pop_front();
  return first;
}

}  // namespace

Session::Session(size_t cells) : engine_(*this, cells) {}

std::string Session::Run(std::string_view commands) {
  // ADD_FAILURE lets the test go on, so the output is returned even after an error.
  if (!Errors(commands).empty()) ADD_FAILURE() << commands << "\nreported an error:\n" << output_;
  return output_;
}

std::vector<int> Session::Errors(std::string_view commands) {
  output_.clear();
  errors_.clear();
  RunCommandLoop(engine_, commands);
  EXPECT_EQ(output_.find("Internal error:"), output_.npos) << commands << '\n' << output_;
  return errors_;
}

void Session::SetVariable(std::string_view name, Vector values) {
  // The sample is set from the size before the values are moved away.
  engine_.sample() = Sample::Range(0, values.size());
  engine_.data().SetColumn(FindOrAddVariable(engine_, name).value(), std::move(values));
}

double Session::Scalar(std::string_view name) {
  return engine_.scalars()[Require(engine_.scalars(), name)];
}

Matrix Session::NamedMatrix(std::string_view name) {
  return engine_.matrices()[Require(engine_.matrices(), name)];
}

Vector Session::Variable(std::string_view name) {
  return engine_.data().Gather(Require(engine_.data(), name), engine_.sample()).ToVector();
}

Vector Session::Estimates() { return NamedMatrix("B").column(0); }

Vector Session::StandardErrors() {
  const Matrix covariance = NamedMatrix("VARB");
  Vector errors(covariance.rows());
  // Standard errors are the square roots of the diagonal: a variance of 0.04 gives 0.2.
  for (size_t i = 0; i < errors.size(); ++i) errors[i] = std::sqrt(covariance(i, i));
  return errors;
}

void Session::SendOutputLine(std::string_view text, LineStyle style) {
  // Green lines are the echo: they reach neither output_ nor on_line.
  if (style == LineStyle::Green) {
    echo.emplace_back(text);
    return;
  }
  output_.append(text).append("\n");
  if (style == LineStyle::Red && text.starts_with("Error  ")) {
    // The prefix takes 7 characters and the number up to 5 more; stoi skips leading blanks and
    // stops at the first non-digit, so "1065:" gives 1065.
    errors_.push_back(std::stoi(std::string(text.substr(7, 5))));
  }
  // Called last, so that the callback finds the line already in output().
  if (on_line) on_line(text);
}

void Session::SendTraceText(std::string_view text) { trace.append(text).append("\n"); }

bool Session::AskYesNo(std::string_view, bool unattended) {
  // Once the queue is empty, the engine's own unattended answer stands.
  return answers.empty() ? unattended : TakeFirst(answers);
}

std::optional<std::string> Session::AskForValue(const ValueDialog&) {
  return typed_values.empty() ? std::nullopt : std::optional(TakeFirst(typed_values));
}

std::string Squeezed(std::string_view text) {
  std::string squeezed;
  for (const char c : text) {
    // Only spaces are merged; line breaks stay, so tables keep their rows.
    if (c != ' ' || !squeezed.ends_with(' ')) squeezed += c;
  }
  return squeezed;
}

}  // namespace rorode
