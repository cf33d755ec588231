// The reasons for which a situation of a choice model is skipped.
#pragma once

#include <string_view>

namespace rorode {

// Why a situation cannot be used. The numbers are those that ;CheckData lists.
enum class SkipReason {
  None = 0,
  NoChoice = 1,
  ChoicesDoNotSumToOne = 2,
  SharesDoNotSumToOne = 3,
  NothingChosen = 4,
  MissingResponse = 5,
  MissingWeight = 6,
  MissingAttribute = 7,
  MissingBranchAttribute = 8,
  MissingLimbAttribute = 9,
  MissingTrunkAttribute = 10,
  MissingOneLineResponse = 11,
  ChoseExcludedAlternative = 12,
  MissingHeterogeneity = 13,
  LogOfNonpositive = 14,
  BoxCoxOfNonpositive = 15,
  BranchLogOfNonpositive = 16,
  BranchBoxCoxOfNonpositive = 17,
  LimbLogOfNonpositive = 18,
  LimbBoxCoxOfNonpositive = 19,
  TrunkLogOfNonpositive = 20,
  TrunkBoxCoxOfNonpositive = 21,
  ChoseOmittedAlternative = 22,
  MissingScaleCovariate = 23,
  CodeNotAmongChoices = 24,
  ChoiceNotZeroOrOne = 25,
  AlternativeTwice = 26,
  NotAProportion = 27,
  NotACount = 28,
  AlternativeOutOfRange = 29,
  SizeDiffersAmongRows = 30,
};

std::string_view SkipReasonText(SkipReason reason);

}  // namespace rorode
