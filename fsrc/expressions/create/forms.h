// The forms of CREATE. Each is given the parts of its command, and fails with a message.
#pragma once

#include <string_view>

#include "expressions/create/pass.h"

namespace rorode {

class Engine;

// NAME=expression;IF(condition)NAME=expression;...
FaultLog RunCreateStatements(Engine& engine, std::string_view text);

// target=GROUPxxxx(arguments); `code` is the xxxx.
bool IsGroupFunction(std::string_view code);
void ComputeGroupFunction(Engine& engine, std::string_view target, std::string_view code,
                          std::string_view arguments);

// [BY(key,index)]NAME=XBR(x,w)/[BY(...)]...
void ComputeGroupSums(Engine& engine, std::string_view text);

// target=GROUPS(source)=1(1,2)/2(3,4); `definition` is what follows "GROUPS(".
void DefineConstructedGroups(Engine& engine, std::string_view target, std::string_view definition);

// EXPAND(x[,0])[=names]; `text` is what follows "EXPAND(".
void ExpandIntoDummies(Engine& engine, std::string_view text);

// target=SCL(namelist,variable)
void ScaleNamelist(Engine& engine, std::string_view text);

// target=MBX(matrix,variable,namelist)
void CreateRowProducts(Engine& engine, std::string_view target, std::string_view arguments);

// target=RMN(mu,V)
void CreateMultivariateNormalSample(Engine& engine, std::string_view target,
                                    std::string_view arguments);

// target=source, which is a matrix or a namelist.
void MoveIntoData(Engine& engine, std::string_view target, std::string_view source);

}  // namespace rorode
