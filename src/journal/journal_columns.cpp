/*
 * Defines one shared table of journal columns. Each entry pairs a getter and setter for the stored
 * value with a CSV caption, a CSV writer and the limits that value must keep. StoredRecord brings
 * a record to its stored form and checks every column against those limits through FormProblem.
 * RowDamage checks a row read back against the same form. ListingConditions and
 * DuplicateConditions turn a filter into column, operator and value triples, and the error
 * builders at the end give the wording for each failure.
 */
#include "journal/journal_columns.h"

#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>

#include "base/host_name.h"
#include "base/text_utils.h"

namespace kiren {

namespace {

// Hexadecimal digits of a card UID, a code and an issue's user data.
constexpr std::size_t kMaxUidDigits = 64;
constexpr std::size_t kMaxCodeDigits = 64;
// The user-data limit serves both the column's form, which StoredRecord checks, and RowDamage's
// check of rows read back, so the two agree on what fits.
constexpr std::size_t kMaxUserDataDigits = 8192;

// An unset field becomes NULL and a set one its decimal digits, for example an emitent of
// 4294967295 becomes "4294967295". These are the digits FormProblem parses back with std::stoll.
template <class T>
TStoredValue StoreNumber(const std::optional<T>& AValue) {
  if (!AValue)
    return std::nullopt;
  return std::to_string(*AValue);
}

// NULL and empty text both read as unset. Otherwise the text is parsed as a signed 64-bit number
// with std::stoll, which throws on text without leading digits, and the result is then converted
// to T by static_cast.
template <class T>
std::optional<T> LoadNumber(const TStoredValue& AValue) {
  if (!AValue || AValue->empty())
    return std::nullopt;
  return static_cast<T>(std::stoll(*AValue));
}

// A NULL text column reads as empty text, so text fields of a loaded record are never left unset.
std::string Text(const TStoredValue& AValue) {
  return AValue.value_or(std::string());
}

std::string OptInt(const std::optional<int>& AValue) {
  return AValue ? std::to_string(*AValue) : std::string();
}

// AWidth counts the hex digits after "0x" and is a minimum: an emitent of 255 at width 8 gives
// "0x000000FF", while an emission of 0x12345 at width 4 still prints all five digits.
std::string OptHex(const std::optional<std::uint32_t>& AValue, int AWidth) {
  if (!AValue)
    return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", AWidth, *AValue);
  return buf;
}

// A text column whose CSV field is the stored text, at most MAX characters (0: any).
#define KIREN_TEXT_COLUMN(NAME, FIELD, CAPTION, KIND, MAX)                                  \
  TJournalColumn {                                                                          \
    NAME, NAME, TColumnType::Text,                                                          \
        [](const TJournalRecord& r) -> TStoredValue { return r.FIELD; },                    \
        [](TJournalRecord& r, const TStoredValue& v) { r.FIELD = Text(v); }, CAPTION, KIND, \
        [](const TJournalRecord& r) { return r.FIELD; }, {                                  \
      .MaxLength = MAX                                                                      \
    }                                                                                       \
  }

// An integer column that may be NULL, with values from MIN to MAX.
#define KIREN_INT_COLUMN(NAME, JSON, FIELD, TYPE, CAPTION, MIN, MAX, CSV)                         \
  TJournalColumn {                                                                                \
    NAME, JSON, TColumnType::Integer,                                                             \
        [](const TJournalRecord& r) { return StoreNumber(r.FIELD); },                             \
        [](TJournalRecord& r, const TStoredValue& v) { r.FIELD = LoadNumber<TYPE>(v); }, CAPTION, \
        TCsvKind::Text, CSV, {                                                                    \
      .Min = MIN, .Max = MAX                                                                      \
    }                                                                                             \
  }

// Upper bounds of the integer forms: 16-bit fields (block, offset, size) and 32-bit fields
// (emitent, emission).
constexpr std::int64_t kMaxWord = 0xFFFF;
constexpr std::int64_t kMaxDword = 0xFFFFFFFF;

// The order here is the table order and the order of CSV and JSON fields. New columns go at the
// end, as the comment on user_data explains.
std::vector<TJournalColumn> MakeColumns() {
  return {
      KIREN_TEXT_COLUMN("station", Station, "Рабочее место", TCsvKind::Text, kMaxTextLength),
      KIREN_TEXT_COLUMN("login", Login, "Оператор", TCsvKind::Text, kMaxTextLength),
      KIREN_TEXT_COLUMN("reader_port", ReaderPort, "Порт", TCsvKind::Text, kMaxTextLength),
      KIREN_TEXT_COLUMN("firmware", Firmware, "Версия считывателя", TCsvKind::Text, kMaxTextLength),
      KIREN_TEXT_COLUMN("card_uid", CardUid, "UID карты", TCsvKind::Identifier, kMaxUidDigits),
      KIREN_TEXT_COLUMN("card_type", CardType, "Тип карты", TCsvKind::Text, kMaxTextLength),
      {"operation",
       "operation",
       TColumnType::Text,
       [](const TJournalRecord& r) -> TStoredValue { return std::string(StoredName(r.Operation)); },
       // Names written by a newer program read as the nearest known meaning.
       [](TJournalRecord& r, const TStoredValue& v) {
         // When OperationFromStoredName gives nothing, r.Operation keeps whatever value it had
         // before this Load call.
         r.Operation = OperationFromStoredName(Text(v)).value_or(r.Operation);
       },
       "Операция",
       TCsvKind::Text,
       [](const TJournalRecord& r) { return OperationText(r.Operation); },
       {}},
      KIREN_INT_COLUMN("block_no", "block", Block, int, "Блок", 0, kMaxWord,
                       [](const TJournalRecord& r) { return OptInt(r.Block); }),
      KIREN_INT_COLUMN("code_offset", "offset", Offset, int, "Смещение", 0, kMaxWord,
                       [](const TJournalRecord& r) { return OptInt(r.Offset); }),
      KIREN_INT_COLUMN("code_size", "size", Size, int, "Размер", 0, kMaxWord,
                       [](const TJournalRecord& r) { return OptInt(r.Size); }),
      KIREN_TEXT_COLUMN("code_hex", CodeHex, "Код (hex)", TCsvKind::Identifier, kMaxCodeDigits),
      // Derived from code_hex.
      KIREN_TEXT_COLUMN("code_dec", CodeDec, "Код", TCsvKind::Identifier, 0),
      KIREN_TEXT_COLUMN("layout", Layout, "Формат", TCsvKind::Text, kMaxTextLength),
      KIREN_INT_COLUMN("emitent", "emitent", Emitent, std::uint32_t, "Эмитент", 0, kMaxDword,
                       [](const TJournalRecord& r) { return OptHex(r.Emitent, 8); }),
      KIREN_INT_COLUMN("emission", "emission", Emission, std::uint32_t, "Эмиссия", 0, kMaxDword,
                       [](const TJournalRecord& r) { return OptHex(r.Emission, 4); }),
      {"result_code",
       "result_code",
       TColumnType::Integer,
       [](const TJournalRecord& r) -> TStoredValue { return std::to_string(r.ResultCode); },
       [](TJournalRecord& r, const TStoredValue& v) {
         // The result code is always stored and never NULL. A NULL or empty value reads back as 0.
         r.ResultCode = LoadNumber<int>(v).value_or(0);
       },
       "Код результата",
       TCsvKind::Text,
       [](const TJournalRecord& r) { return std::to_string(r.ResultCode); },
       {.Min = std::numeric_limits<std::int32_t>::min(),
        .Max = std::numeric_limits<std::int32_t>::max()}},
      KIREN_TEXT_COLUMN("result_text", ResultText, "Результат", TCsvKind::Text, kMaxTextLength),
      {"verify",
       "verify",
       TColumnType::Text,
       [](const TJournalRecord& r) -> TStoredValue {
         return std::string(CheckOutcomeName(r.Verify));
       },
       [](TJournalRecord& r, const TStoredValue& v) {
         // A name that CheckOutcomeFromName does not know reads back as NotChecked.
         r.Verify = CheckOutcomeFromName(Text(v)).value_or(TCheckOutcome::NotChecked);
       },
       "Проверка",
       TCsvKind::Text,
       [](const TJournalRecord& r) { return CheckOutcomeCaption(r.Verify); },
       {}},
      // Added later: last, so that readers of the earlier CSV columns find theirs where they were.
      KIREN_TEXT_COLUMN("user_data", UserData, "Данные пользователя", TCsvKind::Identifier,
                        kMaxUserDataDigits),
      KIREN_TEXT_COLUMN("series", Series, "Серия", TCsvKind::Text, kMaxSeriesName),
  };
}

#undef KIREN_TEXT_COLUMN
#undef KIREN_INT_COLUMN

// Puts a value in «» so that blanks and empty input stay visible in error messages.
std::string CodeText(std::string_view ACode) {
  return "«" + std::string(ACode) + "»";
}

// Characters of UTF-8 text, as the register's server counts them.
std::size_t CharacterCount(std::string_view AText) {
  std::size_t count = 0;
  for (const char c : AText)
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The first field of a stored row outside its column's form.
std::optional<TJournalError> FormProblem(const TJournalRecord& ARow) {
  // Walks the columns in table order and returns only the first violation. NULL values (unset
  // integers) are skipped, and a MaxLength of 0 (code_dec) skips the length check. Integers are
  // re-parsed from Store's digits: a block of 70000 gives OutOfRangeError("Блок", 0, 65535,
  // "70000").
  for (const TJournalColumn& column : JournalColumns()) {
    const TStoredValue value = column.Store(ARow);
    if (!value)
      continue;
    if (column.Type == TColumnType::Text) {
      if (column.Form.MaxLength && CharacterCount(*value) > column.Form.MaxLength)
        return TooLongError(column.Caption, column.Form.MaxLength);
    } else {
      const std::int64_t number = std::stoll(*value);
      if (number < column.Form.Min || number > column.Form.Max)
        return OutOfRangeError(column.Caption, column.Form.Min, column.Form.Max, *value);
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<TJournalColumn>& JournalColumns() {
  // Built on the first call; initialisation of a function-local static is thread-safe from C++11
  // on, and every later caller shares the same vector.
  static const std::vector<TJournalColumn> columns = MakeColumns();
  return columns;
}

const TJournalColumn& JournalColumn(std::string_view AName) {
  // A linear search by text: AName is compared with each name's characters, not with its pointer.
  for (const TJournalColumn& column : JournalColumns())
    if (AName == column.Name)
      return column;
  throw std::out_of_range("no journal column " + std::string(AName));
}

std::string JournalColumnList(std::string_view APrefix) {
  std::string out;
  for (const TJournalColumn& column : JournalColumns())
    out += (out.empty() ? "" : ", ") + std::string(APrefix) + column.Name;
  return out;
}

TJournalResult<TJournalRecord> StoredRecord(const TJournalRecord& ARecord) {
  TJournalRecord r = ARecord;
  // The code comes first because CodeDec is derived from its normal form; an empty code gives an
  // empty decimal value.
  const auto code = StoredCodeHex(ARecord.CodeHex);
  if (!code)
    return BadCodeError(ARecord.CodeHex);
  r.CodeHex = *code;
  r.CodeDec = code->empty() ? std::string() : CodeHexToDecimal(*code);
  // User data is normalised like a UID and then must consist of hex digits only; its length is
  // left to FormProblem.
  r.UserData = NormalizeCardUid(ARecord.UserData);
  for (const char c : r.UserData)
    if (HexDigitValue(c) < 0)
      return BadUserDataError(ARecord.UserData);
  const auto uid = StoredCardUid(ARecord.CardUid);
  if (!uid)
    return uid.error();
  r.CardUid = uid.value();
  // The form is checked on the normalised values, so lengths count digits after blanks are
  // removed. The time texts are filled in only for a row that passed every check.
  if (auto problem = FormProblem(r))
    return *problem;
  r.Time = RecordedTime(ARecord);
  r.TimeUtc = IsoUtc(r.Time);
  r.TimeLocal = IsoLocal(r.Time);
  return r;
}

TJournalResult<std::string> StoredCardUid(std::string_view AUid) {
  // The digit check runs before the length check, so a long non-hex UID reports BadCardUid. A
  // 66-digit UID gives TooLongError with the column's own caption and limit of 64.
  std::string uid = NormalizeCardUid(AUid);
  for (const char c : uid)
    if (HexDigitValue(c) < 0)
      return BadCardUidError(AUid);
  if (uid.size() > kMaxUidDigits)
    return TooLongError("UID карты", kMaxUidDigits);
  return uid;
}

std::optional<TJournalError> SeriesProblem(const std::string& AName, std::uint64_t AFirstCode) {
  // The first code may not exceed the signed 64-bit maximum. An empty name is refused together
  // with the code, while a long name is measured in characters, not bytes.
  if (AName.empty() || AFirstCode > kMaxSeriesCode)
    return BadSeriesError(AName, AFirstCode);
  if (CharacterCount(AName) > kMaxSeriesName)
    return TooLongError("Серия", kMaxSeriesName);
  return std::nullopt;
}

std::optional<TJournalError> SpoilReasonProblem(const std::string& AReason) {
  if (CharacterCount(AReason) > kMaxTextLength)
    return TooLongError("Причина", kMaxTextLength);
  return std::nullopt;
}

namespace {

// Accepts upper-case hex only, because lower-case a–f fail here, and accepts empty text. Both
// match the form StoredRecord writes through NormalizeCardUid.
bool HexDigitsOnly(const std::string& AText, std::size_t AMaxSize) {
  if (AText.size() > AMaxSize)
    return false;
  for (const char c : AText)
    if (HexDigitValue(c) < 0 || (c >= 'a' && c <= 'f'))
      return false;
  return true;
}

// The time text names the row's moment, to the millisecond, in the form the journal writes.
bool TimeMatches(const std::string& AText, std::size_t ASize,
                 std::chrono::system_clock::time_point ATime) {
  // The size is checked first so that AText[10] lies inside the text. Comparing whole milliseconds
  // ignores any finer part of ATime.
  if (AText.size() != ASize || AText[10] != 'T')
    return false;
  const auto parsed = ParseJournalTime(AText);
  return parsed && EpochMs(*parsed) == EpochMs(ATime);
}

}  // namespace

// Collects every damaged part rather than the first. The code counts as damaged when it does not
// normalise, is not already in normal form, or its decimal value disagrees. For example, a bad UID
// and a bad time give "Запись повреждена: не по форме UID карты, время".
std::string RowDamage(const TJournalRecord& ARow) {
  std::vector<const char*> bad;
  if (!HexDigitsOnly(ARow.CardUid, kMaxUidDigits))
    bad.push_back("UID карты");
  const auto code = StoredCodeHex(ARow.CodeHex);
  if (!code || *code != ARow.CodeHex ||
      ARow.CodeDec != (code->empty() ? std::string() : CodeHexToDecimal(*code)))
    bad.push_back("код карты");
  if (!HexDigitsOnly(ARow.UserData, kMaxUserDataDigits))
    bad.push_back("данные пользователя");
  if (!TimeMatches(ARow.TimeUtc, 24, ARow.Time) || !TimeMatches(ARow.TimeLocal, 29, ARow.Time))
    bad.push_back("время");
  std::string out;
  for (const char* what : bad)
    out += (out.empty() ? "Запись повреждена: не по форме " : ", ") + std::string(what);
  return out;
}

TJournalResult<std::vector<TJournalCondition>> ListingConditions(const TJournalFilter& AFilter) {
  std::vector<TJournalCondition> out;
  // The filter's code is normalised so that it compares with the stored form; an empty filter
  // field adds no condition.
  if (!AFilter.CodeHex.empty()) {
    const auto code = NormalizeCodeHex(AFilter.CodeHex);
    if (!code)
      return BadCodeError(AFilter.CodeHex);
    out.push_back({"code_hex", "=", *code});
  }
  if (!AFilter.CardUid.empty())
    out.push_back({"card_uid", "=", NormalizeCardUid(AFilter.CardUid)});
  // Since is inclusive and Until exclusive, both compared in whole milliseconds.
  if (AFilter.Since)
    out.push_back({kTimeColumn, ">=", std::to_string(EpochMs(*AFilter.Since))});
  if (AFilter.Until)
    out.push_back({kTimeColumn, "<", std::to_string(EpochMs(*AFilter.Until))});
  return out;
}

TJournalResult<std::vector<TJournalCondition>> DuplicateConditions(const std::string& ACodeHex,
                                                                   const std::string& ACardUid) {
  const auto code = NormalizeCodeHex(ACodeHex);
  if (!code)
    return BadCodeError(ACodeHex);
  // Writes of the same code onto the same card (after normalisation) are not reported as
  // duplicates.
  return std::vector<TJournalCondition>{
      {"operation", "=", std::string(StoredName(TJournalOperation::CardCodeWrite))},
      {"code_hex", "=", *code},
      {"card_uid", "<>", NormalizeCardUid(ACardUid)},
  };
}

std::string NewRequestId() {
  std::random_device device;
  std::string text;
  // Four 32-bit draws, each printed as 8 lower-case hex digits, give 32 characters. The part
  // buffer of 9 holds 8 digits and the terminating NUL.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    text += part;
  }
  return text;
}

std::string StationName() {
  return HostName().value_or("?");
}

std::int64_t EpochMs(std::chrono::system_clock::time_point ATime) {
  // duration_cast truncates toward zero, so any sub-millisecond part is dropped.
  return std::chrono::duration_cast<std::chrono::milliseconds>(ATime.time_since_epoch()).count();
}

std::chrono::system_clock::time_point FromEpochMs(std::int64_t AMs) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(AMs));
}

// Every error here has the kind BadInput except SeriesNotFoundError, which has NotFound.
TJournalError BadCodeError(std::string_view ACode) {
  return {TJournalErrorKind::BadInput,
          "Код карты " + CodeText(ACode) + " не является шестнадцатеричным числом."};
}

TJournalError BadUserDataError(std::string_view AData) {
  return {TJournalErrorKind::BadInput,
          "Данные пользователя " + CodeText(AData) + " не являются шестнадцатеричными."};
}

TJournalError BadCardUidError(std::string_view AUid) {
  return {TJournalErrorKind::BadInput,
          "UID карты " + CodeText(AUid) + " должен состоять из шестнадцатеричных цифр."};
}

// ACaption is quoted in «» and AMaxLength counts characters, as CharacterCount measures them.
TJournalError TooLongError(std::string_view ACaption, std::size_t AMaxLength) {
  return {TJournalErrorKind::BadInput, "Поле «" + std::string(ACaption) + "» длиннее " +
                                           std::to_string(AMaxLength) +
                                           " знаков: журнал его не принимает."};
}

TJournalError OutOfRangeError(std::string_view ACaption, std::int64_t AMin, std::int64_t AMax,
                              const std::string& AValue) {
  return {TJournalErrorKind::BadInput, "Поле «" + std::string(ACaption) + "» должно быть от " +
                                           std::to_string(AMin) + " до " + std::to_string(AMax) +
                                           ", получено " + AValue + "."};
}

TJournalError BadSeriesError(const std::string& AName, std::uint64_t AFirstCode) {
  return {TJournalErrorKind::BadInput,
          "Недопустимая серия кодов: «" + AName + "», " + std::to_string(AFirstCode) + "."};
}

TJournalError SeriesNotFoundError(const std::string& AName) {
  return {TJournalErrorKind::NotFound, "Серия «" + AName + "» не найдена в журнале."};
}

TJournalError SeriesSpentError(const std::string& AName) {
  return {TJournalErrorKind::BadInput, "Коды серии «" + AName + "» исчерпаны."};
}

TJournalError NotHandedOutError(const std::string& AName, std::uint64_t ACode) {
  return {TJournalErrorKind::BadInput,
          "Код " + std::to_string(ACode) + " серии «" + AName + "» ещё не выдавался."};
}

}  // namespace kiren
