/*
 * Turns the bounds of a counted loop into first, last and step, checks their direction and length,
 * and finds or makes the scalar that counts. Fault should come before count, which divides by the
 * step.
 */
#include "kernel/procedures/stepping.h"

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scalar_table.h"

namespace rorode {
namespace {

constexpr double kSmallestStep = 0.00001;
constexpr double kMostSteps = 32'767;

// How far a value may pass the last one by rounding; always less than a step.
double Slack(double step) { return std::min(0.00001, std::abs(step) / 2); }

}  // namespace

Stepping Stepping::Of(const OptionValues& written) {
  const Vector& values = written.values;
  // A grid such as 0(0.5)2 comes as first, step, last and is put in order here.
  if (written.is_grid) return {values[0], values[2], values[1]};
  // A single value is its own last one, so 5 runs once, at 5.
  return {values[0], values[values.size() > 1], values.size() > 2 ? values[2] : 1.0};
}

bool Stepping::Covers(double value) const {
  return (step > 0.0 ? value - last : last - value) <= Slack(step);
}

std::optional<Message> Stepping::Fault() const {
  if (std::abs(step) < kSmallestStep || !Covers(first)) return Message::LoopBadDirection;
  if (!(std::abs((last - first) / step) + 1 < kMostSteps)) return Message::LoopTooLong;
  return std::nullopt;
}

size_t Stepping::count() const {
  // From 0 to 0.3 by 0.1 the bare division gives 2.9999999999999996, which would be cut to 2; with
  // the slack it gives 3.0001, hence 4 values.
  return static_cast<size_t>((std::abs(last - first) + Slack(step)) / std::abs(step)) + 1;
}

ScalarId LoopScalar(Engine& engine, std::string_view word) {
  const std::string name = ShortName(word);
  if (const auto existing = engine.scalars().Find(name)) return *existing;
  RequireNameAvailable(engine, name, NameKind::Scalar);
  const std::optional<ScalarId> made = engine.scalars().SetResultScalar(name, 0.0);
  if (!made) Fail(engine, Message::NoRoomForLoopIndex);
  return *made;
}

}  // namespace rorode
