// LASTMODEL and DISPLAY: estimates computed elsewhere, kept as the last model for the commands
// that follow an estimation, or shown as a model's would be.
#pragma once

namespace rorode {

class Engine;
struct Command;

// LASTMODEL$ says which model the commands after an estimation work on.
// LASTMODEL;Parameters=b;Covariance=v[;Labels=list]$ makes those estimates that model.
void RunLastModelCommand(Engine& engine, const Command& command);

// DISPLAY;Parameters=b;Covariance=v[;Labels=list][;Title=text][;LogL=value][;Test:...][;PRint]
// [;Table=name[;Stats:name=value,...]]$ shows them in a table of estimates and keeps nothing else.
void RunDisplayCommand(Engine& engine, const Command& command);

}  // namespace rorode
