/*
 * Decodes the reader's record fields: the status word, the card flags byte and the card type/SAK
 * pair. It also formats byte runs as hex. UpdateFromVerInfo parses the reader's version text into
 * verMajor/verMinor, and Capabilities turns a major number into feature flags by fixed thresholds.
 * Version parsing can throw std::out_of_range through ToInt32; the other helpers do not throw.
 */
#include "protocol/records.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>

#include "base/text_utils.h"

namespace kiren {

namespace {

struct TCardTypeName {
  std::uint16_t type;
  std::uint8_t sak;
  const char* name;
};

// Matched by the exact (type, SAK) pair in order, and several pairs share one name. A pair not
// listed falls through to the formatted text in CardType.
constexpr TCardTypeName kCardTypeNames[] = {
    {0x0400, 0x08, "Mifare Classic 1K"},   {0x0400, 0x09, "Mifare Mini"},
    {0x0400, 0x88, "Mifare Plus S 1K"},    {0x0200, 0x18, "Mifare Classic 4K"},
    {0x4403, 0x20, "DESFire, -EV1, -ISO"}, {0x4403, 0x24, "DESFire, -EV1, -ISO"},
    {0x4400, 0x00, "Mifare Ultralight"},   {0x4400, 0x04, "Mifare Ultralight"},
    {0x4400, 0x20, "Mifare Plus S 2K"},    {0x4200, 0x20, "Mifare Plus X 4K / Plus S 4K"},
};

// The largest int32 value. It bounds ToInt32, and when stored as the version numbers it makes
// every threshold in Capabilities pass.
constexpr std::int32_t kAllCapabilities = 2147483647;

// Decimal digits to a 32-bit signed number; throws std::out_of_range when it does not fit.
std::int32_t ToInt32(const std::string& ADigits) {
  std::int64_t value = 0;
  for (char c : ADigits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit accumulator never exceeds 10 × INT32_MAX + 9 before
    // the throw. The digits come from the \d+ groups, so no sign reaches here; for example,
    // "2147483648" throws on its last digit.
    if (value > kAllCapabilities)
      throw std::out_of_range("Номер версии вне допустимого диапазона: " + ADigits);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool TStatus::HasError() const {
  // For example, 0x8001 is no error, while 0x8000 (not executed) and 0x4001 (FRAM read error) are
  // errors.
  return (data & kExecuted) == 0 || (data & (kAuthError | kFramWriteError | kFramReadError)) != 0;
}

std::string TStatus::Error() const {
  // Checked in priority order: authentication, then FRAM read/write, and only then the missing
  // executed bit. With several bits set, only the first text is returned.
  if (data & kAuthError)
    return "Ошибка аутентификации";
  const bool readError = (data & kFramReadError) != 0;
  const bool writeError = (data & kFramWriteError) != 0;
  if (readError && writeError)
    return "Ошибка чтения/записи настроек из FRAM";
  if (readError)
    return "Ошибка чтения настроек из FRAM";
  if (writeError)
    return "Ошибка записи настроек FRAM";
  if ((data & kExecuted) == 0)
    return "Команда не выполнена";
  return "Нет ошибок";
}

TCardType TStatusEx::CardType() const {
  // No card gives Unknown whatever the other bits say. Sorvel wins when both the Sorvel and Perco
  // bits are set, and HasValue picks the _V variant.
  if (!CardIsHere())
    return TCardType::Unknown;
  if (IsSorvel())
    return HasValue() ? TCardType::Sorvel_V : TCardType::Sorvel;
  if (IsPerco())
    return HasValue() ? TCardType::Perco_V : TCardType::Perco;
  return TCardType::Universal;
}

void TCardInfo::Clear() {
  *this = TCardInfo{};
}

std::string TCardInfo::UIDStr() const {
  // Clamped to the array size, so a UIDSize above kMaxUIDSize from the reader cannot read past
  // UID.
  return BytesToHex(UID.data(), std::min<std::size_t>(UIDSize, UID.size()));
}

std::string TCardInfo::CardType() const {
  for (const auto& entry : kCardTypeNames)
    if (entry.type == type_ && entry.sak == SAK)
      return entry.name;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Карта типа %.4X (SAK: 0x%.2X)", unsigned(type_), unsigned(SAK));
  return buf;
}

bool TCardInfo::operator==(const TCardInfo& AOther) const {
  if (status != AOther.status)
    return false;
  // Without a card the remaining fields are ignored, so two no-card infos with stale UIDs still
  // compare equal.
  if (!status.CardPresent())
    return true;
  return type_ == AOther.type_ && SAK == AOther.SAK && UIDSize == AOther.UIDSize &&
         UID == AOther.UID && desc == AOther.desc;
}

void TDevInfo::Clear() {
  verInfo.clear();
  verMajor = 0;
  verMinor = 0;
  mode = 1;
}

void TDevInfo::UpdateFromVerInfo(const std::string& AVerInfo) {
  verInfo = AVerInfo;
  // A verInfo containing this marker sets both numbers to INT32_MAX, so Capabilities reports every
  // feature.
  if (AVerInfo.find("188-06") != std::string::npos) {
    verMajor = verMinor = kAllCapabilities;
    return;
  }
  static const std::regex kVersion(R"(v(\d+)\.(\d+))");
  std::smatch match;
  // Text without v<digits>.<digits> zeroes both numbers, which makes every Capabilities flag
  // false.
  if (!std::regex_search(AVerInfo, match, kVersion)) {
    verMajor = verMinor = 0;
    return;
  }
  const std::int32_t major = ToInt32(match[1].str());
  const std::int32_t minor = ToInt32(match[2].str());
  // Assigned only after both conversions succeed; storing the major first would leave a mixed pair
  // if the minor threw.
  verMajor = major;
  verMinor = minor;
}

TCapabilities Capabilities(std::int32_t AVerMajor) {
  // First major versions of the features.
  constexpr std::int32_t kVersionCodeSize = 3;
  constexpr std::int32_t kVersionModeSwitch = 4;
  constexpr std::int32_t kVersionReadConfig = 5;
  TCapabilities caps;
  // Each flag is a threshold on the major alone, and the minor is never consulted. For example,
  // major 4 gives everything except ReadConfig, and major 2 gives nothing.
  caps.CodeSize = AVerMajor >= kVersionCodeSize;
  caps.ServiceCommands = AVerMajor >= kVersionCodeSize;
  caps.ByteOrder = AVerMajor >= kVersionModeSwitch;
  caps.ModeSwitch = AVerMajor >= kVersionModeSwitch;
  caps.ReadMethod = AVerMajor >= kVersionModeSwitch;
  caps.ReadConfig = AVerMajor >= kVersionReadConfig;
  return caps;
}

std::string BytesToHex(const std::uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i)
    AppendHexByte(out, p[i]);
  return out;
}

std::string BytesToHex(const Bytes& AData) {
  return BytesToHex(AData.data(), AData.size());
}

std::string BytesToHexTrimmed(const std::uint8_t* p, std::size_t n) {
  // Only leading zero bytes are skipped, so {00, 00, 1A, 00} gives "1A00".
  std::size_t first = 0;
  while (first < n && p[first] == 0)
    ++first;
  if (first == n)
    return "00";
  return BytesToHex(p + first, n - first);
}

std::string BytesToHexTrimmed(const Bytes& AData) {
  return BytesToHexTrimmed(AData.data(), AData.size());
}

void ReverseBytes(std::uint8_t* p, std::size_t n) {
  std::reverse(p, p + n);
}

void ReverseBytes(Bytes& AData) {
  std::reverse(AData.begin(), AData.end());
}

}  // namespace kiren
