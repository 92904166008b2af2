/*
 * Prints kiren-cli's results and turns outcomes into exit statuses. A TOut made for --json lets
 * only Object calls through, to stdout, and drops Line; in text mode it lets only Line through and
 * drops Object. So each report function calls both, and exactly one of them reaches the output.
 * Note writes to stderr in either mode. ReportVerdict splits a verdict's text with TextLines and
 * prints the first line, then the check and journal lines, and last a next-step line when the text
 * ends with one.
 */
#include "cli/output.h"

#include <iostream>

#include "base/text_escape.h"
#include "operator/texts.h"
#include "protocol/verification.h"

namespace kiren::cli {

void TOut::Line(const std::string& AText) const {
  // Text mode only: with --json nothing but JSON objects go to stdout.
  if (!FJson)
    std::cout << TerminalText(AText, TLineBreaks::Keep) << std::endl;
}

void TOut::Object(const TJsonObject& AObject) const {
  // The mirror of Line: objects are written only with --json.
  if (FJson)
    std::cout << AObject.Str() << std::endl;
}

void TOut::Note(const std::string& AText) const {
  // Notes go to stderr in both modes, so they never mix into the JSON stream on stdout.
  std::cerr << TerminalText(AText, TLineBreaks::Keep) << std::endl;
}

// With --json the failure becomes an object with ok false and error on stdout, otherwise a
// prefixed line on stderr; AExit is returned unchanged either way.
int TOut::Fail(int AExit, const std::string& AText) const {
  if (FJson)
    Object(TJsonObject().Add("ok", false).Add("error", AText));
  else
    std::cerr << "kiren-cli: " << TerminalText(AText, TLineBreaks::Keep) << std::endl;
  return AExit;
}

std::vector<std::string> TextLines(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The `<=` lets the text after the last line feed be read too. For "a\r\nb": end is 2, giving
  // "a\r", trimmed to "a"; start becomes 3, no further LF, so end is 4 and the line is "b". Empty
  // lines are dropped, so "a\n\nb" gives two lines and "" gives none.
  while (start <= AText.size()) {
    std::size_t end = AText.find('\n', start);
    if (end == std::string::npos)
      end = AText.size();
    std::string line = AText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Each outcome has its own status; the return after the switch covers a value outside the listed
// enumerators.
int OutcomeExit(op::TRunOutcome AOutcome) {
  switch (AOutcome) {
    case op::TRunOutcome::Ok:
      return kExitOk;
    case op::TRunOutcome::Failed:
      return kExitFailed;
    case op::TRunOutcome::NotJournaled:
      return kExitNotJournaled;
    case op::TRunOutcome::CheckFailed:
      return kExitCheckFailed;
    case op::TRunOutcome::LinkLost:
      return kExitConnection;
  }
  return kExitFailed;
}

int Report(const TOut& AOut, bool AOk, int ACode, const std::string& AText,
           const TJsonObject& AExtra) {
  // Both calls are made and TOut lets one through. The JSON keys ok, code and text come before
  // AExtra's fields. The exit is kExitOk or kExitFailed whatever ACode is.
  AOut.Line(AText);
  AOut.Object(TJsonObject().Add("ok", AOk).Add("code", ACode).Add("text", AText).Merge(AExtra));
  return AOk ? kExitOk : kExitFailed;
}

namespace {

// The check and the journal of a verdict, each on lines of its own below its first line.
void VerdictLines(const TOut& AOut, const op::TVerdict& AVerdict, bool AChecked) {
  // A write cut short by another card in the field has a check all the same: what was found.
  const bool otherCard = AVerdict.Check.Outcome == TCheckOutcome::OtherCard;
  // The check is shown only when AChecked, and then only for an operation that was done or that
  // stopped on another card in the field.
  if ((AVerdict.Done || otherCard) && AChecked) {
    AOut.Line("  Проверка: " + CheckOutcomeCaption(AVerdict.Check.Outcome));
    for (const auto& line : TextLines(AVerdict.CheckText))
      AOut.Line("    " + line);
  }
  // One journal line: the row's id, the failure with its reason when one is given, or journaling
  // off.
  switch (AVerdict.Journaling) {
    case op::TJournaling::Journaled:
      AOut.Line("  Журнал: запись " + std::to_string(AVerdict.JournalId));
      break;
    case op::TJournaling::Failed:
      AOut.Line("  Журнал: " + op::kMsgNotJournaled +
                (AVerdict.JournalError.empty() ? "" : ": " + AVerdict.JournalError));
      break;
    case op::TJournaling::Off:
      AOut.Line("  Журнал: " + op::kMsgJournalOff);
      break;
  }
}

// journal_id appears only when journaled and journal_error only when journaling failed; with
// journaling off neither is added.
TJsonObject VerdictJson(const op::TVerdict& AVerdict, int ACode, const TJsonObject& AExtra) {
  TJsonObject json;
  json.Add("ok", AVerdict.Ok).Add("code", ACode).Add("text", AVerdict.Text).Merge(AExtra);
  json.Add("check", std::string(CheckOutcomeName(AVerdict.Check.Outcome)))
      .Add("check_text", AVerdict.CheckText)
      .Add("journaled", AVerdict.Journaling == op::TJournaling::Journaled);
  if (AVerdict.Journaling == op::TJournaling::Journaled)
    json.Add("journal_id", AVerdict.JournalId);
  if (AVerdict.Journaling == op::TJournaling::Failed)
    json.Add("journal_error", AVerdict.JournalError);
  return json;
}

}  // namespace

int ReportVerdict(const TOut& AOut, const std::string& APrefix, const op::TVerdict& AVerdict,
                  int ACode, bool AChecked, const TJsonObject& AExtra) {
  const std::vector<std::string> lines = TextLines(AVerdict.Text);
  // An empty verdict text still prints the prefix on its own.
  AOut.Line(APrefix + (lines.empty() ? std::string() : lines.front()));
  VerdictLines(AOut, AVerdict, AChecked);
  // A red verdict ends with what the operator can do next.
  if (lines.size() > 1 && lines.back().rfind(op::kMsgNextStep, 0) == 0)
    AOut.Line("  " + lines.back());
  AOut.Object(VerdictJson(AVerdict, ACode, AExtra));
  // The exit status comes from the verdict's outcome, not from ACode.
  return OutcomeExit(op::VerdictOutcome(AVerdict));
}

int ReportRefusal(const TOut& AOut, const std::string& APrefix, const op::TGate& AGate,
                  const TJsonObject& AExtra) {
  AOut.Line(APrefix + AGate.Text);
  // The code is kResNotExecuted because nothing reached the reader. Any refusal other than
  // Duplicate is labelled no_journal.
  AOut.Object(
      TJsonObject()
          .Add("ok", false)
          .Add("code", static_cast<int>(kResNotExecuted))
          .Add("text", AGate.Text)
          .Merge(AExtra)
          .Add("refused", AGate.Refusal == op::TRefusal::Duplicate ? "duplicate" : "no_journal"));
  // NoJournal gives kExitNotJournaled; every other refusal gives kExitFailed.
  return AGate.Refusal == op::TRefusal::NoJournal ? kExitNotJournaled : kExitFailed;
}

int ReportUsageError(bool AJson, const std::string& AText) {
  // With --json this goes through TOut::Fail, so the object carries ok false and error, with no
  // pointer to --help.
  if (AJson)
    return TOut(true).Fail(kExitUsage, AText);
  std::cerr << "kiren-cli: " << TerminalText(AText, TLineBreaks::Keep)
            << "\nСправка: kiren-cli --help" << std::endl;
  return kExitUsage;
}

}  // namespace kiren::cli
