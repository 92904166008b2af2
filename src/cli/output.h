// What kiren-cli prints and the exit status it ends with: results on stdout (text lines, or
// one JSON object per line with --json), progress notes and failures on stderr.
#pragma once

#include <string>
#include <vector>

#include "cli/json.h"
#include "operator/issuing.h"
#include "operator/outcome.h"

namespace kiren::cli {

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // the reader or the card refused or failed the operation
constexpr int kExitUsage = 2;       // wrong command line or input value
constexpr int kExitConnection = 3;  // the port did not open, no version, or the link was lost
// The reader confirmed the card operation, but the check afterwards found a difference or
// could not run (the card may not work as intended). Wins over kExitNotJournaled.
constexpr int kExitCheckFailed = 4;
// The operation is not in the issuance journal: the journal is unavailable (and --no-journal
// was not given), or its row could not be written.
constexpr int kExitNotJournaled = 5;

// Results go to stdout: text lines, or one JSON object per line with --json. Progress notes go
// to stderr. Texts may quote the reader, the journal or a server: no control character of
// theirs reaches the terminal (fields are escaped where they are put in, line feeds included;
// here whatever else slipped through).
class TOut {
 public:
  explicit TOut(bool AJson) : FJson(AJson) {}
  void Line(const std::string& AText) const;
  void Object(const TJsonObject& AObject) const;
  void Note(const std::string& AText) const;
  // A failure outside an action's result: stderr in text mode, an object with --json.
  int Fail(int AExit, const std::string& AText) const;

 private:
  bool FJson;
};

// The lines of a text with CR LF or LF between them.
std::vector<std::string> TextLines(const std::string& AText);

// The exit status of an outcome (its rank decides which of several applies).
int OutcomeExit(op::TRunOutcome AOutcome);

// The outcome of one operation: its text line, or a JSON object with ok, code and text first.
int Report(const TOut& AOut, bool AOk, int ACode, const std::string& AText,
           const TJsonObject& AExtra = TJsonObject());

// A finished card operation: APrefix and the verdict's first line, then the check and the
// journal on lines of their own; with --json one object: ok, code, text, AExtra, then check,
// check_text, journaled and journal_id or journal_error.
int ReportVerdict(const TOut& AOut, const std::string& APrefix, const op::TVerdict& AVerdict,
                  int ACode, bool AChecked, const TJsonObject& AExtra = TJsonObject());

// A card operation the service refused before anything was sent.
int ReportRefusal(const TOut& AOut, const std::string& APrefix, const op::TGate& AGate,
                  const TJsonObject& AExtra = TJsonObject());

// Reports a wrong command line (a JSON object on stdout with AJson, else a line and a pointer to
// --help on stderr); returns kExitUsage.
int ReportUsageError(bool AJson, const std::string& AText);

}  // namespace kiren::cli
