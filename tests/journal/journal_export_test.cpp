/*
 * Tests that JournalToCsv and JournalToJsonLines turn journal records into CSV for spreadsheets
 * and into JSON lines. The CSV is a UTF-8 byte order mark, a Russian header, and
 * semicolon-separated rows that each end in CRLF. CsvCell is checked cell by cell in both styles.
 * In the Guarded style, identifiers made only of hexadecimal digits are wrapped as ="…" so their
 * digits survive. Any other value a spreadsheet would read as a formula is led by an apostrophe.
 * The Plain style applies only RFC 4180 quoting.
 */
#include <gtest/gtest.h>

#include "journal/journal_export.h"

namespace kiren {
namespace {

// Base record that every test starts from; each test changes only the fields it needs, and each
// field here is chosen to hit one rule.
TJournalRecord Row() {
  TJournalRecord r;
  r.Id = 12;
  r.TimeUtc = "2026-12-11T10:00:00.000Z";
  r.TimeLocal = "2026-12-11T13:00:00.000+03:00";
  r.Station = "desk;1";
  // Starts with '=', so the guarded CSV leads it with an apostrophe, while plain CSV and JSON keep
  // it unchanged.
  r.Login = "=cmd|' /C calc'!A0";
  r.ReaderPort = "/dev/ttyACM0";
  r.Firmware = "4.2";
  r.CardUid = "04112233445566";
  r.CardType = "Mifare 1K";
  r.Operation = TJournalOperation::CardCodeWrite;
  r.Block = 4;
  r.Offset = 0;
  r.Size = 5;
  // Reads as a number in exponent form, so the guarded CSV must wrap it to keep "12E5" as written.
  r.CodeHex = "12E5";
  r.CodeDec = "4837";
  r.ResultCode = 0;
  // Holds both quotes and CRLF: the CSV cell is quoted with doubled quotes, and JSON escapes them
  // as \" and \r\n.
  r.ResultText = "Блок 4: \"01 02\"\r\nожидалось: 03";
  r.Verify = TCheckOutcome::ReadBackDiffers;
  return r;
}

TEST(JournalExport, CsvForRussianSpreadsheets) {
  const std::string csv = JournalToCsv({Row()});
  // rfind with position 0 returns 0 only when the text starts with the three-byte mark, which is
  // why the header is taken from offset 3.
  ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 byte order mark first";
  const auto headerEnd = csv.find("\r\n");
  EXPECT_EQ(csv.substr(3, headerEnd - 3),
            "№;Время UTC;Местное время;Рабочее место;Оператор;Порт;Версия считывателя;UID карты;"
            "Тип карты;Операция;Блок;Смещение;Размер;Код (hex);Код;Формат;Эмитент;Эмиссия;"
            "Код результата;Результат;Проверка;Данные пользователя;Серия");
  // Separators, quotes and line breaks inside a field are quoted; identifiers keep their
  // digits ("12E5" is no number, "04..." keeps its zero); a formula in free text stays text.
  EXPECT_EQ(csv.substr(headerEnd + 2),
            "12;2026-12-11T10:00:00.000Z;2026-12-11T13:00:00.000+03:00;\"desk;1\";"
            "'=cmd|' /C calc'!A0;/dev/ttyACM0;4.2;\"=\"\"04112233445566\"\"\";Mifare 1K;"
            "Запись кода карты;4;0;5;\"=\"\"12E5\"\"\";\"=\"\"4837\"\"\";;;;0;"
            "\"Блок 4: \"\"01 02\"\"\r\nожидалось: 03\";Прочитанное с карты отличается;;\r\n");

  // Issue row with no block and no code: an empty optional and empty strings both give empty
  // cells. Emitent is written as 0x plus eight hex digits (0x102 becomes 0x00000102), and Emission
  // as 0x plus four (5 becomes 0x0005).
  TJournalRecord issued = Row();
  issued.Operation = TJournalOperation::Issue;
  issued.Block = std::nullopt;
  issued.CodeHex = issued.CodeDec = "";
  issued.Emitent = 0x102;
  issued.Emission = 5;
  issued.UserData = "00E5";
  issued.Series = "main";
  const std::string line = JournalToCsv({issued}).substr(headerEnd + 2);
  EXPECT_NE(line.find(";Выдача карты;;0;5;;;;0x00000102;0x0005;"), std::string::npos) << line;
  EXPECT_NE(line.find(";Прочитанное с карты отличается;\"=\"\"00E5\"\"\";main\r\n"),
            std::string::npos)
      << line;
  // With no records, the output is only the byte order mark and the header line with its CRLF.
  EXPECT_EQ(JournalToCsv({}), csv.substr(0, headerEnd + 2));
}

// One input cell with its expected text in each style.
struct TCellCase {
  std::string text;
  TCsvKind kind;
  std::string guarded;  // the CSV cell for spreadsheets
  std::string plain;    // the CSV cell with the values as they are
};

// Crafted values against the cells written: only hexadecimal digits go inside ="…", anything
// else that a spreadsheet would take for a formula is led by ', and quoting follows RFC 4180.
TEST(JournalExport, CraftedCells) {
  using enum TCsvKind;
  // "04 A1" has a space, so it is not wrapped. A quote inside an identifier gets RFC quoting only.
  // Leading CR, LF, tab, NUL, '+', '-' and '@' are led by an apostrophe like '='. "x=1" is
  // untouched because '=' is not first. Empty input stays empty in both kinds.
  const TCellCase cases[] = {
      {"04A1B2", Identifier, "\"=\"\"04A1B2\"\"\"", "04A1B2"},
      {"000123", Identifier, "\"=\"\"000123\"\"\"", "000123"},
      {"12e5", Identifier, "\"=\"\"12e5\"\"\"", "12e5"},
      // A quote inside a UID-looking value would end the wrapper and start a formula.
      {"04\"&HYPERLINK(\"http://x\")&\"", Identifier, "\"04\"\"&HYPERLINK(\"\"http://x\"\")&\"\"\"",
       "\"04\"\"&HYPERLINK(\"\"http://x\"\")&\"\"\""},
      {"=HYPERLINK(\"http://x\")", Identifier, "\"'=HYPERLINK(\"\"http://x\"\")\"",
       "\"=HYPERLINK(\"\"http://x\"\")\""},
      {"04 A1", Identifier, "04 A1", "04 A1"},
      {"=1+1", Text, "'=1+1", "=1+1"},
      {"+7 900", Text, "'+7 900", "+7 900"},
      {"-2+3", Text, "'-2+3", "-2+3"},
      {"@SUM(A1)", Text, "'@SUM(A1)", "@SUM(A1)"},
      {"\t=1", Text, "'\t=1", "\t=1"},
      {"\r=1", Text, "\"'\r=1\"", "\"\r=1\""},
      {"\n=1", Text, "\"'\n=1\"", "\"\n=1\""},
      {std::string("\0=1", 3), Text, std::string("'\0=1", 4), std::string("\0=1", 3)},
      // The local-time column of a row changed outside the program.
      {"=cmd|' /C calc'!A0", Text, "'=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0"},
      {"2026-12-11T13:00:00.000+03:00", Text, "2026-12-11T13:00:00.000+03:00",
       "2026-12-11T13:00:00.000+03:00"},
      {"a;b \"c\"", Text, "\"a;b \"\"c\"\"\"", "\"a;b \"\"c\"\"\""},
      {"x=1", Text, "x=1", "x=1"},
      {"", Identifier, "", ""},
      {"", Text, "", ""},
  };
  // Each case is checked in both styles; streaming c.text names the failing input.
  for (const auto& c : cases) {
    EXPECT_EQ(CsvCell(c.text, c.kind, TCsvStyle::Guarded), c.guarded) << c.text;
    EXPECT_EQ(CsvCell(c.text, c.kind, TCsvStyle::Plain), c.plain) << c.text;
  }
}

// Plain style gives the same header as Guarded, with values changed only by RFC 4180 quoting.
TEST(JournalExport, PlainCsvKeepsTheValues) {
  TJournalRecord row = Row();
  // A leading '-' counts as a formula start: Plain keeps "-03:00", and Guarded writes "'-03:00",
  // as checked on the last line.
  row.TimeLocal = "-03:00";
  const std::string csv = JournalToCsv({row}, TCsvStyle::Plain);
  const std::string guarded = JournalToCsv({row});
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), guarded.substr(0, guarded.find("\r\n")))
      << "the same header";
  EXPECT_EQ(csv.substr(csv.find("\r\n") + 2),
            "12;2026-12-11T10:00:00.000Z;-03:00;\"desk;1\";=cmd|' /C calc'!A0;/dev/ttyACM0;4.2;"
            "04112233445566;Mifare 1K;Запись кода карты;4;0;5;12E5;4837;;;;0;"
            "\"Блок 4: \"\"01 02\"\"\r\nожидалось: 03\";Прочитанное с карты отличается;;\r\n");
  EXPECT_NE(guarded.find(";2026-12-11T10:00:00.000Z;'-03:00;"), std::string::npos) << guarded;
}

// Each record becomes one JSON object in a fixed field order, followed by '\n'. Absent optionals
// become null, and enums become snake_case strings.
TEST(JournalExport, JsonLines) {
  TJournalRecord issued = Row();
  issued.Operation = TJournalOperation::Issue;
  // Size becomes null, and Emitent 258 is written as a decimal number, not in the CSV's hex form.
  issued.Size = std::nullopt;
  issued.Emitent = 258;
  const std::string json = JournalToJsonLines({Row(), issued});
  const auto first = json.substr(0, json.find('\n') + 1);
  EXPECT_EQ(first,
            "{\"id\":12,\"time_utc\":\"2026-12-11T10:00:00.000Z\","
            "\"time_local\":\"2026-12-11T13:00:00.000+03:00\",\"station\":\"desk;1\","
            "\"login\":\"=cmd|' /C calc'!A0\",\"reader_port\":\"/dev/ttyACM0\","
            "\"firmware\":\"4.2\",\"card_uid\":\"04112233445566\",\"card_type\":\"Mifare 1K\","
            "\"operation\":\"card_code_write\",\"block\":4,\"offset\":0,\"size\":5,"
            "\"code_hex\":\"12E5\",\"code_dec\":\"4837\",\"layout\":\"\",\"emitent\":null,"
            "\"emission\":null,\"result_code\":0,"
            "\"result_text\":\"Блок 4: \\\"01 02\\\"\\r\\nожидалось: 03\","
            "\"verify\":\"read_back_differs\",\"user_data\":\"\",\"series\":\"\"}\n");
  const auto second = json.substr(first.size());
  EXPECT_NE(second.find("\"operation\":\"issue\""), std::string::npos);
  EXPECT_NE(second.find("\"size\":null"), std::string::npos);
  EXPECT_NE(second.find("\"emitent\":258"), std::string::npos);
  // Two records give exactly two newlines, so the last line is also terminated.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
  // Unlike the CSV, empty input yields an empty string with no header.
  EXPECT_EQ(JournalToJsonLines({}), "");
}

}  // namespace
}  // namespace kiren
