/*
 * Builds the commands that talk to the reader or only read a card. Each Cmd function except
 * CmdPorts checks its arguments first, throwing TUsageError, and returns a TRun closure that later
 * runs on a connected TSession; CmdPorts runs at once. The closures hold AOut by reference, and
 * CmdInfo also AArgs, so these must outlive the run. An action is handed to the session with a
 * callback that fills locals, and the closure reads them once Run returns true. SetupMode serves
 * info, mode and priority; CardLine and CardJson show a card for watch.
 */
#include "cli/reader_commands.h"

#include <memory>
#include <optional>

#include "base/text_escape.h"
#include "base/text_utils.h"
#include "cli/inputs.h"
#include "operator/block_text.h"
#include "operator/texts.h"
#include "serial/usb.h"

namespace kiren::cli {

namespace {

// Without a card only "Нет карты" is printed. Otherwise each CR LF in the description is replaced
// with "; ", so the card stays on one line.
std::string CardLine(const TCardInfo& ACard) {
  if (!ACard.status.CardPresent())
    return "Нет карты";
  std::string line = "Тип: " + ACard.CardType() + "; UID: " + ACard.UIDStr();
  if (!ACard.desc.empty()) {
    std::string desc;
    ReplaceSubstr(ACard.desc, "\r\n", "; ", desc, false);
    line += "; " + TerminalText(desc);
  }
  return line;
}

TJsonObject CardJson(const TCardInfo& ACard) {
  TJsonObject card;
  // The status word as two hex bytes, high byte first: data 0x1234 gives 0x12 then 0x34. Type, uid
  // and desc are added only when a card is present.
  card.Add("status", BytesToHex({static_cast<std::uint8_t>(ACard.status.data >> 8),
                                 static_cast<std::uint8_t>(ACard.status.data)}))
      .Add("present", ACard.status.CardPresent());
  if (ACard.status.CardPresent())
    card.Add("type", ACard.CardType()).Add("uid", ACard.UIDStr()).Add("desc", ACard.desc);
  return card;
}

// Until the action's callback runs, Code is kResNotExecuted and Outcome is the not-executed
// outcome; On() is false when the outcome gives no state.
struct TModeResult {
  op::TModeOutcome Outcome;
  int Code = kResNotExecuted;
  std::uint8_t Answer = 0;
  bool LinkLost = false;

  bool Ok() const { return Outcome.Ok; }
  bool On() const { return Outcome.On.value_or(false); }
  TJsonObject Json() const {
    return TJsonObject()
        .Add("ok", Ok())
        .Add("code", Code)
        .Add("text", Outcome.Text)
        .Add("answer", Answer)
        .Add("on", On());
  }
};

// Switches (kModeOff, kModeOn) or queries (kModeQuery) one of the two modes.
TModeResult SetupMode(TSession& ASession, op::TModeKind AKind, std::uint8_t AMode) {
  TModeResult result;
  // Preset, so an action that never finishes still yields an outcome with a text.
  result.Outcome = op::ModeOutcome(AKind, kResNotExecuted, AMode, 0);
  TOnActionDone done = [&](TThAction& A) {
    auto& action = static_cast<TAcSetupMode&>(A);
    result.Code = action.ErrCode();
    result.Answer = action.Answer();
    result.Outcome = op::ModeOutcome(AKind, action.ErrCode(), AMode, action.Answer());
  };
  std::unique_ptr<TThAction> action;
  // EmissionPrior has its own action class; the other kind uses TAcSetupMode.
  if (AKind == op::TModeKind::EmissionPrior)
    action = std::make_unique<TAcSetupEmissionPrior>(AMode, done);
  else
    action = std::make_unique<TAcSetupMode>(AMode, done);
  // A failed Run reads as a lost link when the session has ended, and as an interruption
  // otherwise.
  if (!ASession.Run(std::move(action)))
    result.Outcome.Text = ASession.Ended() ? kLinkLostText : kInterruptedText;
  // After a port failure, LinkLost may wait up to five seconds to learn whether the worker ends.
  result.LinkLost = LinkLost(ASession, result.Code);
  return result;
}

// The reader's configuration as lines, one per key with its name; as a JSON object when the
// reader gave one.
std::optional<TJsonObject> ReportConfig(const TOut& AOut, const TSession& ASession) {
  // With no configuration, the line tells whether the reader supports reading it. nullopt makes
  // CmdInfo write "config": null.
  if (!ASession.Config()) {
    AOut.Line(op::Capabilities(ASession.DevInfo()).ReadConfig ? "Конфигурация: не считана"
                                                              : "Конфигурация: не поддерживается");
    return std::nullopt;
  }
  TJsonObject config;
  AOut.Line("Конфигурация:");
  // For key 7 with values {"a","b"} the line is "  7: a, b", followed by " — " and the name when
  // ConfigKeyName knows the key.
  for (const auto& [key, values] : *ASession.Config()) {
    std::string line = "  " + std::to_string(key) + ":";
    for (std::size_t i = 0; i < values.size(); ++i)
      line += (i ? ", " : " ") + TerminalText(values[i]);
    const std::string name = op::ConfigKeyName(key);
    AOut.Line(line + (name.empty() ? "" : " — " + name));
    // The JSON field is the key's number as text, holding the raw values.
    config.Add(std::to_string(key), values);
  }
  return config;
}

}  // namespace

// Only ports matching kReaderPidVid are listed. An empty list gives a note on stderr, but still
// exit 0 and an empty "ports" array.
int CmdPorts(const TOut& AOut) {
  std::vector<std::string> ports;
  EnumComPorts(ports, kReaderPidVid);
  for (const auto& port : ports)
    AOut.Line(port);
  if (ports.empty())
    AOut.Note("Порты считывателя не найдены");
  AOut.Object(TJsonObject().Add("ports", ports));
  return kExitOk;
}

TRun CmdInfo(const TArgs& AArgs, const TOut& AOut) {
  return [&AArgs, &AOut](TSession& ASession) {
    const TDevInfo& dev = ASession.DevInfo();
    // Both queries run before anything is printed. If the link ends during them, only the failure
    // is reported.
    const TModeResult mode = SetupMode(ASession, op::TModeKind::Universal, kModeQuery);
    const TModeResult prior = SetupMode(ASession, op::TModeKind::EmissionPrior, kModeQuery);
    if (ASession.Ended())
      return AOut.Fail(kExitConnection, kLinkLostText);

    AOut.Line("Версия: " + TerminalText(dev.verInfo));
    AOut.Line("Универсальный режим: " + mode.Outcome.Text);
    AOut.Line("Приоритет: " + prior.Outcome.Text);
    const std::optional<TJsonObject> config = ReportConfig(AOut, ASession);
    TJsonObject info;
    // ok, and the exit status, require both queries to succeed.
    info.Add("ok", mode.Ok() && prior.Ok())
        .Add("port", AArgs.Port)
        .Add("version", dev.verInfo)
        .Add("major", dev.verMajor)
        .Add("minor", dev.verMinor)
        .Add("mode", mode.Json())
        .Add("emission_prior", prior.Json());
    if (config)
      info.Add("config", *config);
    else
      info.AddRaw("config", "null");
    AOut.Object(info);
    return mode.Ok() && prior.Ok() ? kExitOk : kExitFailed;
  };
}

TRun CmdWatch(const TArgs&, const TOut& AOut) {
  return [&AOut](TSession& ASession) {
    AOut.Line("Версия: " + TerminalText(ASession.DevInfo().verInfo));
    AOut.Object(TJsonObject().Add("event", "device").Add("version", ASession.DevInfo().verInfo));
    // show skips a card equal to the one shown last, so repeated polls of the same card print
    // once; the first call shows the current card, or "Нет карты".
    std::optional<TCardInfo> shown;
    auto show = [&](const TCardInfo& ACard) {
      if (shown && *shown == ACard)
        return;
      shown = ACard;
      AOut.Line(CardLine(ACard));
      AOut.Object(TJsonObject().Add("event", "card").Merge(CardJson(ACard)));
    };
    show(ASession.Card());
    ASession.OnCard = show;
    // The predicate is never true and no time limit is given, so the wait ends only from outside.
    // OnCard is cleared afterwards, because show refers to locals of this closure.
    ASession.WaitFor([] { return false; });
    ASession.OnCard = nullptr;
    if (ASession.Ended())
      return AOut.Fail(kExitConnection, kLinkLostText);
    return kExitOk;  // stopped by SIGINT or SIGTERM
  };
}

TRun CmdReadBlock(const TArgs& AArgs, const TOut& AOut) {
  // The options are read when the command is built; the closure copies them by value and holds
  // AOut by reference.
  const op::TReadBlockParams params = ReadBlockParams(AArgs.Options);
  const std::uint8_t block = params.BlockNo;
  const TKey key = params.Key;
  const auto wait = CardWait(AArgs);
  const op::TKeyView view = KeyView(AArgs);
  return [=, &AOut](TSession& ASession) {
    if (!WaitCard(ASession, wait, AOut))
      return WaitFailed(AOut, ASession, "Карта не обнаружена");
    int code = kResNotExecuted;
    std::string error;
    TBlock data{};
    // The block is always read with a key of type A.
    auto action = std::make_unique<TAcReadBlock>(block, kKeyTypeA, key, [&](TThAction& A) {
      code = A.ErrCode();
      error = ActionErrorText(A);
      data = static_cast<TAcReadBlock&>(A).BlockData();
    });
    // A failed Run and a port failure that ended the link both go to WaitFailed, which tells a
    // lost link from an interruption.
    if (!ASession.Run(std::move(action)) || LinkLost(ASession, code))
      return WaitFailed(AOut, ASession, kInterruptedText);
    // An error text from the action decides failure, whatever the code.
    if (!error.empty())
      return Report(AOut, false, code, error);
    const std::string hex = op::BlockHexText(block, data, view);
    AOut.Line("Блок " + std::to_string(block) + ": " + hex);
    TJsonObject extra;
    extra.Add("block", static_cast<int>(block)).Add("data", hex);
    // Only a block for which TrailerAccessText gives a text gets access lines and an "access"
    // field.
    if (const auto access = op::TrailerAccessText(block, data)) {
      for (const auto& line : TextLines(*access))
        AOut.Line(line);
      extra.Add("access", *access);
    }
    return Report(AOut, true, code, op::kMsgOk, extra);
  };
}

TRun CmdMode(const TArgs& AArgs, const TOut& AOut, op::TModeKind AKind) {
  // Exactly one word is accepted. "query" leaves mode at its initial kModeQuery.
  if (AArgs.Words.size() != 1)
    throw TUsageError("ожидается on, off или query");
  const std::string& word = AArgs.Words[0];
  std::uint8_t mode = kModeQuery;
  if (word == "on")
    mode = kModeOn;
  else if (word == "off")
    mode = kModeOff;
  else if (word != "query")
    throw TUsageError("ожидается on, off или query, получено \"" + word + "\"");
  return [mode, AKind, &AOut](TSession& ASession) {
    const TModeResult result = SetupMode(ASession, AKind, mode);
    // A lost link is checked first, then an interruption; otherwise the reader's answer is
    // reported.
    if (result.LinkLost)
      return AOut.Fail(kExitConnection, kLinkLostText);
    if (gInterrupted)
      return AOut.Fail(kExitFailed, kInterruptedText);
    return Report(AOut, result.Ok(), result.Code, result.Outcome.Text,
                  TJsonObject().Add("answer", result.Answer).Add("on", result.On()));
  };
}

}  // namespace kiren::cli
