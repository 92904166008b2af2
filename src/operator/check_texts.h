// The operator's words for what a check found (protocol/verification.h): one finding a line,
// and what to do next. Russian, as the window and kiren-cli show them.
#pragma once

#include <string>
#include <vector>

#include "protocol/verification.h"

namespace kiren::op {

// A card code for the operator: decimal as typed, hexadecimal beside it ("300 (0x000000012C)");
// "(пустой)" without digits. ACodeHex: hexadecimal digits, blanks ignored.
std::string CodeForOperator(const std::string& ACodeHex);

// One finding in one line.
std::string FindingText(const TFinding& AFinding);
// The findings, one a line ("\n" between them).
std::string FindingsText(const std::vector<TFinding>& AFindings);
// The check's findings, one a line.
std::string CheckMessage(const TCheckResult& ACheck);
// What the operator can do next (one sentence); empty for TAdviceKind::None.
std::string AdviceText(const TAdvice& AAdvice);
std::string CheckAdvice(const TCheckResult& ACheck);

}  // namespace kiren::op
