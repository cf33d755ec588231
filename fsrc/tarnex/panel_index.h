// The index of the individuals of a panel of choices, and the counts of their rows and situations.
#pragma once

namespace rorode {

class Engine;

// _INDEX numbers the individuals of the panel of choices that SETCHOICE declared, and is 0 without
// one. With the panel, the choice-set size variable receives the rows of each situation, and the
// situation-count variable the number of situations of each individual.
void CreatePanelIndexVariables(Engine& engine);

}  // namespace rorode
