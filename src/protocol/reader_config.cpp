/*
 * Reads the kCmdSetupPerco entry of a reader configuration into a TEmissionConfig. The first three
 * values are kept as raw text and, when they parse as 0..255, as bytes. The fourth value becomes a
 * byte-order flag. A short or malformed entry leaves the affected fields empty instead of failing.
 */
#include "protocol/reader_config.h"

#include "base/text_utils.h"

namespace kiren {

namespace {

std::optional<std::int32_t> IntAt(const std::vector<std::string>& AValues, std::size_t AIndex) {
  std::int32_t value = 0;
  if (AIndex < AValues.size() && TryStrToInt(AValues[AIndex], value))
    return value;
  return std::nullopt;
}

std::optional<std::uint8_t> ByteAt(const std::vector<std::string>& AValues, std::size_t AIndex) {
  const auto value = IntAt(AValues, AIndex);
  // Out-of-range numbers such as 256 or -1 give an empty field rather than a truncated byte.
  if (!value || *value < 0 || *value > 255)
    return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::string> TextAt(const std::vector<std::string>& AValues, std::size_t AIndex) {
  if (AIndex < AValues.size())
    return AValues[AIndex];
  return std::nullopt;
}

}  // namespace

std::optional<TEmissionConfig> EmissionConfigOf(const TConfig& AConfig) {
  const auto entry = AConfig.find(kCmdSetupPerco);
  if (entry == AConfig.end())
    return std::nullopt;
  const std::vector<std::string>& values = entry->second;
  TEmissionConfig config;
  config.BlockNoText = TextAt(values, 0);
  config.OffsetText = TextAt(values, 1);
  config.SizeText = TextAt(values, 2);
  config.BlockNo = ByteAt(values, 0);
  config.Offset = ByteAt(values, 1);
  config.Size = ByteAt(values, 2);
  if (const auto order = IntAt(values, 3))
    config.ReverseOrder = (*order & 0xFF) != 0;
  return config;
}

}  // namespace kiren
