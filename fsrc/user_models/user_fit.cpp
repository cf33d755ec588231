#include "user_models/user_fit.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "estimation/optimize.h"
#include "numerics/factorization.h"

namespace rorode {
namespace {

constexpr size_t kTitleWidth = 38;

}  // namespace

std::vector<ParameterName> ParameterNames(const UserFunctionSpecification& specification) {
  std::vector<ParameterName> names;
  for (const std::string& label : specification.labels) names.push_back({label, label});
  return names;
}

void PrintTitle(Engine& engine, std::string_view title) {
  ReportLines box = ReportLines::StartFramedBox(0, kTitleWidth);
  box.AddText(std::string(title));
  box.AddBoxRule();
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(box);
}

SymmetricMatrix InvertOrFail(Engine& engine, const SymmetricMatrix& a) {
  std::optional<SymmetricMatrix> inverse = InvertSymmetricMatrix(a, kSingularTolerance);
  if (!inverse) {
    Fail(engine, Message::CovarianceSingular, ExitStatus::SingularCovariance);
  }
  return std::move(*inverse);
}

}  // namespace rorode
