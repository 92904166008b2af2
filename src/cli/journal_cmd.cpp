/*
 * Turns command-line options into journal settings, journal filters and the issuing service that
 * the card commands run with, and runs the journal command itself. OpenJournalOf combines
 * JournalOptions and SettingsOf. MakeIssuingService opens the journal once, then refuses or only
 * warns according to --no-journal, and wraps the opening in a shared service; the step that
 * IssuingServiceRun returns gives that service each session's reader before calling the body.
 * RunJournalCommand parses the filter before opening the journal, then prints the queried rows as
 * CSV, JSON lines or escaped text.
 */
#include "cli/journal_cmd.h"

#include <functional>
#include <iostream>

#include "base/text_escape.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "journal/journal_export.h"

namespace kiren::cli {

namespace {

// An absent option reads as "", and ParseJournalTime gives no value for it or for any unparsable
// text; the text is quoted back in the usage error.
std::chrono::system_clock::time_point TimeOption(const TArgs& AArgs, const std::string& AName) {
  const std::string text = AArgs.Get(AName, "");
  const auto time = ParseJournalTime(text);
  if (!time)
    throw TUsageError("--" + AName + ": ожидается дата ГГГГ-ММ-ДД или ГГГГ-ММ-ДДTчч:мм[:сс], " +
                      "получено \"" + text + "\"");
  return *time;
}

// The code of --code as the journal stores it: decimal digits, or hexadecimal after "0x".
std::string JournalCodeOption(const std::string& AText) {
  // Either case of the "0x" prefix goes to NormalizeCodeHex and anything else to CodeDecimalToHex.
  // An empty result from either becomes a usage error, so a returned code is always in the hex
  // form those helpers produce.
  std::optional<std::string> hex;
  if (AText.rfind("0x", 0) == 0 || AText.rfind("0X", 0) == 0)
    hex = NormalizeCodeHex(AText);
  else
    hex = CodeDecimalToHex(AText);
  if (!hex)
    throw TUsageError("--code: ожидается десятичный код или 0xHEX, получено \"" + AText + "\"");
  return *hex;
}

// "2026-12-11 17:53:09" of "2026-12-11T17:53:09.123+03:00".
std::string ShownTime(const std::string& AIso) {
  // A text of 10 characters or fewer, such as a bare date, is returned unchanged; a longer one has
  // the character at index 10 replaced by a blank.
  std::string text = AIso.substr(0, 19);
  if (text.size() > 10)
    text[10] = ' ';
  return text;
}

// A row with Damage set shows only its id and that text. Otherwise each optional field is appended
// only when present, and every such line ends with the result text and the verify caption.
std::string RowLine(const TJournalRecord& ARow) {
  // Its fields may hold anything (a terminal's control sequences, say): none is printed.
  if (!ARow.Damage.empty())
    return "№" + std::to_string(ARow.Id) + "  " + ARow.Damage;
  std::string line = ShownTime(ARow.TimeLocal) + "  " + OperationText(ARow.Operation);
  if (!ARow.CardUid.empty())
    line += "  UID " + ARow.CardUid;
  if (!ARow.CodeHex.empty())
    line += "  код " + ARow.CodeHex + " (" + ARow.CodeDec + ")";
  if (!ARow.Series.empty())
    line += "  серия " + ARow.Series;
  if (!ARow.Layout.empty())
    line += "  " + ARow.Layout;
  if (!ARow.UserData.empty())
    line += "  данные " + ARow.UserData;
  if (ARow.Emitent)
    line += "  эмитент " + std::to_string(*ARow.Emitent);
  if (ARow.Emission)
    line += "  эмиссия " + std::to_string(*ARow.Emission);
  line += "  " + ARow.ResultText + "  " + CheckOutcomeCaption(ARow.Verify);
  return line;
}

// What the opened journal has to tell: how safely it is kept, then the writes recovered.
void SayOpeningNotes(const op::TJournalOpening& AJournal,
                     const std::function<void(const std::string&)>& ASay) {
  // Empty notes are skipped; the warning is always said before the recovery note.
  if (!AJournal.Warning.empty())
    ASay(AJournal.Warning);
  if (!AJournal.Recovered.empty())
    ASay(AJournal.Recovered);
}

}  // namespace

// Path stays empty when --journal is absent. --register replaces Settings as a whole, and
// AllowUnverifiedServer is assigned after that, so --register-insecure takes effect whether
// Settings came from --register or were left as they were.
op::TJournalOptions JournalOptions(const TArgs& AArgs) {
  op::TJournalOptions options;
  options.Path = AArgs.Get("journal", "");
  // --register: a shared register on a PostgreSQL server instead of the file.
  if (AArgs.Has("register"))
    options.Settings = {TJournalBackend::PostgreSql, AArgs.Get("register", ""), false};
  // --register-insecure also holds for a register that [Journal] of the settings names.
  options.Settings.AllowUnverifiedServer = AArgs.Has("register-insecure");
  return options;
}

op::TSettingsLocation SettingsOf(const TArgs& AArgs) {
  return AArgs.Has("settings") ? op::TSettingsLocation{AArgs.Get("settings", "")}
                               : op::SettingsLocationFor();
}

// Each call opens the journal anew.
op::TJournalOpening OpenJournalOf(const TArgs& AArgs) {
  return op::OpenStationJournal(JournalOptions(AArgs), SettingsOf(AArgs));
}

namespace {

// Without --no-journal, a failed opening throws TJournalRefused before any service is made. With
// it, the error only goes to AWarn and the service is built around the failed opening.
std::shared_ptr<op::TIssuingService> MakeIssuingService(
    const TArgs& AArgs, const std::function<void(const std::string&)>& AWarn) {
  op::TJournalOpening journal = OpenJournalOf(AArgs);
  const bool withoutJournal = AArgs.Has("no-journal");
  if (!journal.Ok()) {
    if (!withoutJournal)
      throw TJournalRefused(journal.Error + " Без журнала: --no-journal.");
    AWarn(journal.Error);
  }
  SayOpeningNotes(journal, AWarn);
  const bool allowDuplicate = AArgs.Has("allow-duplicate");
  op::TIssuingQuestions questions;
  // The service's questions are answered from flags captured by value now; the texts it passes to
  // them are ignored.
  questions.GoOnWithoutJournal = [withoutJournal](const std::string&) { return withoutJournal; };
  questions.WriteDuplicate = [allowDuplicate](const TCodeOnOtherCard&, const std::string&) {
    return allowDuplicate;
  };
  // The opening is moved into a shared service so that the step IssuingServiceRun returns can own
  // it past this call.
  return std::make_shared<op::TIssuingService>(std::move(journal), op::LocalStation(),
                                               std::move(questions));
}

}  // namespace

// The service is made when the step is built, so TJournalRefused comes from this call and not from
// running the step. Each run of the step sets the reader for that session again.
TRun IssuingServiceRun(const TArgs& AArgs, const TOut& AOut, TServiceStep ABody) {
  const auto service = MakeIssuingService(AArgs, [&AOut](const std::string& A) { AOut.Note(A); });
  return [service, port = AArgs.Port, body = std::move(ABody)](TSession& ASession) {
    service->SetReader(ReaderInfo(port, ASession));
    return body(ASession, *service);
  };
}

// Each option is checked only when given; an absent option leaves its filter field at its default.
TJournalFilter JournalFilterOf(const TArgs& AArgs) {
  TJournalFilter filter;
  if (AArgs.Has("since"))
    filter.Since = TimeOption(AArgs, "since");
  if (AArgs.Has("until"))
    filter.Until = TimeOption(AArgs, "until");
  if (AArgs.Has("uid")) {
    // A value that NormalizeCodeHex rejects, or one starting with lowercase "0x", is refused. The
    // filter keeps the UID exactly as typed, not the normalized form.
    const auto uid = NormalizeCodeHex(AArgs.Get("uid", ""));
    if (!uid || AArgs.Get("uid", "").rfind("0x", 0) == 0)
      throw TUsageError("--uid: ожидается UID в шестнадцатеричном виде, получено \"" +
                        AArgs.Get("uid", "") + "\"");
    filter.CardUid = AArgs.Get("uid", "");
  }
  if (AArgs.Has("code"))
    filter.CodeHex = JournalCodeOption(AArgs.Get("code", ""));
  // This conflict is checked here, with the other usage errors, so RunJournalCommand reports it
  // before opening the journal.
  if ((AArgs.Has("csv") || AArgs.Has("csv-plain")) && AArgs.Json)
    throw TUsageError("--csv и --json вместе не применяются");
  return filter;
}

int RunJournalCommand(const TArgs& AArgs) {
  const TJournalFilter filter = JournalFilterOf(AArgs);
  // Under --json an error is a JSON object on stdout; otherwise it goes to stderr with terminal
  // escaping. The lambda returns the exit status to pass on.
  auto fail = [&AArgs](int AExit, const std::string& AText) {
    if (AArgs.Json)
      std::cout << TJsonObject().Add("ok", false).Add("error", AText).Str() << std::endl;
    else
      std::cerr << "kiren-cli: " << TerminalText(AText, TLineBreaks::Keep) << std::endl;
    return AExit;
  };
  // A failed opening and a failed query both exit with kExitNotJournaled.
  op::TJournalOpening journal = OpenJournalOf(AArgs);
  if (!journal.Ok())
    return fail(kExitNotJournaled, journal.Error);
  // Notes go to stderr, so they do not mix with the rows on stdout.
  SayOpeningNotes(journal, [](const std::string& ALine) {
    std::cerr << TerminalText(ALine, TLineBreaks::Keep) << std::endl;
  });
  const auto rows = journal.Journal->Query(filter);
  if (!rows.ok())
    return fail(kExitNotJournaled, rows.error().Message);
  // --csv-plain is tested first and wins when both CSV options are given; JSON lines are used only
  // when neither is given.
  if (AArgs.Has("csv-plain")) {
    std::cout << JournalToCsv(rows.value(), TCsvStyle::Plain);
  } else if (AArgs.Has("csv")) {
    std::cout << JournalToCsv(rows.value());
  } else if (AArgs.Json) {
    std::cout << JournalToJsonLines(rows.value());
  } else {
    // One line a row: a field's own line breaks and control characters are shown escaped.
    for (const auto& row : rows.value())
      std::cout << TerminalText(RowLine(row)) << "\n";
    // An empty result still exits with kExitOk; the notice goes to stderr and names the journal's
    // location.
    if (rows.value().empty())
      std::cerr << TerminalText("В журнале " + journal.Location + " нет таких записей")
                << std::endl;
  }
  // The rows end with "\n" rather than std::endl, so stdout is flushed once here.
  std::cout.flush();
  return kExitOk;
}

}  // namespace kiren::cli
