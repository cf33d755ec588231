// The present value and the internal rate of return of a stream of payments.
#include <cmath>

#include "common/engine.h"
#include "expressions/calc/call.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"

namespace rorode {
namespace {

// Arguments 2 and 3: a variable or a constant payment, and the number of periods.
class PaymentStream {
 public:
  explicit PaymentStream(const CalcCall& call) : periods_(std::floor(call.number(2) + 0.5)) {
    if (!call[1].is_variable()) {
      constant_ = call.number(1);
      return;
    }
    const SharedColumn values = GatherTerm(call.engine(), call[1].variable());
    if (periods_ > static_cast<double>(values.size())) call.FailCheck(2, kTooBigLabel);
    payments_.assign(values.begin(), values.begin() + static_cast<size_t>(periods_));
    if (HasMissing(payments_, call.missing())) call.Fail(Message::MatrixMissingData);
  }

  // The first payment is not discounted. The sum ends with the first negligible weight.
  double GeometricLagSum(double rate) const {
    constexpr double kNegligible = 1e-7;
    const double decay = std::log1p(rate);
    const double periods = std::min(periods_, std::ceil(-std::log(kNegligible) / decay) + 1.0);
    if (payments_.empty()) {
      return constant_ * (rate > 0.0 ? std::expm1(-periods * decay) / std::expm1(-decay) : periods);
    }
    double sum = 0.0;
    for (auto t = static_cast<size_t>(periods); t-- > 0;) sum = payments_[t] + sum / (1.0 + rate);
    return sum;
  }

 private:
  double periods_;
  double constant_ = 0.0;
  Vector payments_;
};

double NetPresentValue(const CalcCall& call) {
  return PaymentStream(call).GeometricLagSum(call.number(0));
}

// Searches the rates 0%, 1%, ..., 100%, and interpolates to three decimals.
double InternalRateOfReturn(const CalcCall& call) {
  const PaymentStream stream(call);
  const double cost = call.number(0);
  double previous = stream.GeometricLagSum(0.0) - cost;
  for (int percent = 1; percent <= 100; ++percent) {
    const double gain = stream.GeometricLagSum(percent / 100.0) - cost;
    if (gain * previous <= 0.0 && gain != previous) {
      return std::trunc(10.0 * (percent - std::abs(gain / (previous - gain))) + 1e-9) / 1000.0;
    }
    previous = gain;
  }
  call.Fail(Message::CalcNoRateOfReturn);
}

constexpr std::array kChecks = {Check::Positive, Check::None, Check::Positive};

constexpr Function kFunctions[] = {
    {"NPV", kInCalc, NetPresentValue, 3, kChecks},
    {"IRR", kInCalc, InternalRateOfReturn, 3, kChecks},
};

}  // namespace

std::span<const Function> CalcFinancialFunctions() { return kFunctions; }

}  // namespace rorode
