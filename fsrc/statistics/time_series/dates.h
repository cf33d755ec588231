// DATES, which gives the rows of the data their dates, and PERIOD, which sets the sample by them.
#pragma once

namespace rorode {

class Engine;
struct Command;

void RunDatesCommand(Engine& engine, const Command& command);
void RunPeriodCommand(Engine& engine, const Command& command);

}  // namespace rorode
