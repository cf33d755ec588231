// MATCH: the average effect of a treatment on the treated, by matching each treated observation to
// controls of like propensity score, from the probit or logit that PROBIT;Hold or LOGIT;Hold keeps.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// MATCH;Lhs=y[;List][;Common][;Range=r | ;Kernel[;Logit | ;Normal][;Smooth=h] | ;Pts=n][;NBT=n]$
// Stores NTREATED, NUSED, NCONTROL, TRT_EFCT and SD_TRTMT, the bounds of the blocks of scores as
// PSRANGES, and each observation's block as PS_RANGE.
void RunPropensityMatching(Engine& engine, const ModelOptions& options);

}  // namespace rorode
