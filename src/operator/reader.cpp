/*
 * Interprets the reader's answers to mode commands, clear and configuration reads, and turns them
 * into operator texts and outcomes. The window's mode toggle keeps a tag (0 or 1): NextModeValue
 * picks the value to send from it, ModeOutcome judges the answer, and ModeTagAfter gives the new
 * tag.
 */
#include "operator/reader.h"

#include "base/text_utils.h"
#include "operator/texts.h"
#include "protocol/reader_config.h"

namespace kiren::op {

namespace {

// The universal mode can answer this value while off, so it is not read as "on".
constexpr std::uint8_t kUniversalOffAnswer = 0x55;

std::optional<int> IntValue(const std::vector<std::string>& AValues, std::size_t AIndex) {
  std::int32_t v = 0;
  if (AIndex < AValues.size() && TryStrToInt(AValues[AIndex], v))
    return v;
  return std::nullopt;
}

}  // namespace

std::uint8_t NextModeValue(int ATag) {
  // Tag 0 sends 1 and tag 1 sends 0; any other tag wraps, so 2 gives 0xFF.
  return static_cast<std::uint8_t>((1 - ATag) & 0xFF);
}

bool ModeAnswerIsOn(TModeKind AKind, std::uint8_t AAnswer) {
  if (AKind == TModeKind::Universal)
    return AAnswer != 0 && AAnswer != kUniversalOffAnswer;
  return AAnswer != 0;
}

std::string ModeStateText(TModeKind AKind, bool AOn) {
  if (AKind == TModeKind::Universal)
    return AOn ? "Режим работы \"Универсальная команда\" включен"
               : "Режим работы \"Универсальная команда\" отключен";
  return AOn ? "Приоритет параметрам эмиссии" : "Параметры эмиссии не приоритетны";
}

TModeOutcome ModeOutcome(TModeKind AKind, int AErrCode, std::uint8_t AMode, std::uint8_t AAnswer) {
  if (AErrCode != kResOk)
    return {false, kMsgNotDone, std::nullopt};
  // A query's answer reports the state, while a set must echo back the value sent or it counts as
  // not done.
  if (IsModeQuery(AMode)) {
    const bool on = ModeAnswerIsOn(AKind, AAnswer);
    return {true, ModeStateText(AKind, on), on};
  }
  if (AAnswer != AMode)
    return {false, kMsgNotDone, std::nullopt};
  return {true, kMsgOk, AMode == kModeOn};
}

int ModeTagAfter(const TModeOutcome& AOutcome, std::uint8_t AMode, int ATag) {
  if (!AOutcome.Ok)
    return ATag;
  if (IsModeQuery(AMode))
    return AOutcome.On.value_or(false) ? 1 : 0;
  // After a successful set the tag flips, e.g. 0 becomes 1.
  return 1 - ATag;
}

TOutcome ClearOutcome(int AErrCode) {
  switch (AErrCode) {
    case kResOk:
      return {true, kMsgOk};
    case kResNothingToDo:
      return {false, kMsgNothingToClear};
    default:
      return {false, kMsgNotDone};
  }
}

TReaderConfig DecodeConfig(const TConfig& AConfig) {
  TReaderConfig config;
  if (const auto emission = EmissionConfigOf(AConfig)) {
    config.BlockNo = emission->BlockNoText;
    config.Offset = emission->OffsetText;
    config.Size = emission->SizeText;
    config.ReverseOrder = emission->ReverseOrder;
  }
  // A missing key leaves the field empty, and so does a first value that is not an integer.
  if (const auto it = AConfig.find(kCmdSetupMode); it != AConfig.end())
    config.Mode = IntValue(it->second, 0);
  if (const auto it = AConfig.find(kCmdSetupSorvelMode); it != AConfig.end())
    config.EmissionPrior = IntValue(it->second, 0);
  return config;
}

std::string ConfigKeyName(std::uint8_t AKey) {
  switch (AKey) {
    case kCmdSetupPerco:
      return "параметры эмиссии (блок, смещение, размер, обратный порядок)";
    case kCmdSetupMode:
      return "универсальный режим";
    case kCmdSetupSorvelMode:
      return "приоритет параметров эмиссии";
    default:
      // An unknown key gets an empty name.
      return "";
  }
}

}  // namespace kiren::op
