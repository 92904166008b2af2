/*
 * Turns [Log] MaskKeys and kiren-cli's --log-keys into the debug log's key masking, and gathers
 * the operator's lines about it.
 */
#include "operator/log_keys.h"

#include "logging/dbg_logger.h"

namespace kiren::op {

std::vector<std::string> ApplyLogKeySettings(const TLogSettings& ASettings, bool AKeysInClear) {
  // Either source asking for clear keys wins, so keys are hidden only when both agree.
  const bool mask = ASettings.MaskKeys && !AKeysInClear;
  SetMaskKeys(mask);
  std::vector<std::string> lines = ASettings.Problems;
  if (!mask)
    lines.push_back(std::string("Внимание: ключи записываются в журнал обмена открыто (") +
                    (AKeysInClear ? "задан --log-keys" : "[Log] MaskKeys=0 в settings.ini") +
                    "); такие журналы храните как сами ключи");
  return lines;
}

}  // namespace kiren::op
