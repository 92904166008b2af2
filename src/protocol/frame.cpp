/*
 * Builds outgoing frames and takes incoming ones apart. Finalize appends the CRC of the raw
 * command bytes high byte first, escapes everything after the length byte and fills the length in
 * last. On receipt, CheckAnswer finds the start byte and checks the length byte against what
 * arrived. UnStuffing and Unescape undo the escaping, and CheckCRC is then applied to the
 * unescaped body. ReadWire gives the same unescaped body with each byte's wire position.
 */
#include "protocol/frame.h"

#include <algorithm>

#include "protocol/crc.h"

namespace kiren {

Bytes TBuilder::Finalize(const Bytes& ACmdData) {
  // The CRC is taken over the command bytes before escaping.
  const std::uint16_t crc = CalcCRC16(ACmdData, 1, 0);
  Bytes raw;
  raw.reserve(ACmdData.size() + 4);
  raw.push_back(kFrameStart);
  raw.push_back(0);  // length placeholder, set once the body is escaped
  raw.insert(raw.end(), ACmdData.begin(), ACmdData.end());
  raw.push_back(static_cast<std::uint8_t>(crc >> 8));
  raw.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  // StartPos 3 leaves FE and the length placeholder unescaped, while the CRC bytes are escaped
  // along with the body.
  Bytes frame = Stuffing(raw, 3);
  // L counts the escaped bytes after FE and L, modulo 256. For example, a command byte, a payload
  // byte FE and two plain CRC bytes give 1 + 2 + 2 = 5.
  frame[1] = static_cast<std::uint8_t>((frame.size() - 2) % 256);
  return frame;
}

Bytes TBuilder::Stuffing(const Bytes& AData, int StartPos) {
  // StartPos is 1-based: 3 copies AData[0] and AData[1] unchanged, and anything below 2 escapes
  // from the first byte on.
  const std::size_t keep = StartPos < 2 ? 0 : std::min<std::size_t>(StartPos - 1, AData.size());
  Bytes out;
  out.reserve(AData.size() * 2);
  out.insert(out.end(), AData.begin(), AData.begin() + static_cast<std::ptrdiff_t>(keep));
  for (std::size_t i = keep; i < AData.size(); ++i) {
    const std::uint8_t b = AData[i];
    if (b == kFrameStart || b == kFrameEscape) {
      out.push_back(kFrameEscape);
      out.push_back(b == kFrameStart ? 0x01 : 0x00);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

bool TParser::CheckAnswer(const Bytes& RxBuf, int Size, Bytes& DataBlock) {
  DataBlock.clear();
  // Size is clipped to the buffer, and a non-positive Size means nothing was received.
  const std::size_t received = Size <= 0 ? 0 : std::min<std::size_t>(Size, RxBuf.size());
  const auto end = RxBuf.begin() + static_cast<std::ptrdiff_t>(received);
  const auto start = std::find(RxBuf.begin(), end, kFrameStart);
  // With no start byte, or with no byte after it to serve as the length, there is no frame.
  if (start == end || start + 1 == end)
    return false;
  const int length = start[1];
  const std::ptrdiff_t arrivedAfterLength = end - (start + 2);
  // L is compared with the still-escaped bytes after it, so a frame whose escaped body has not
  // fully arrived is rejected.
  if (length < kFrameMinLength || length > kFrameMaxLength || length > arrivedAfterLength)
    return false;
  // A 0-based start plus 2 is the first body byte, which is 1-based position start + 3.
  const int bodyPos = static_cast<int>(start - RxBuf.begin()) + 3;  // 1-based, after L
  // Unescaping runs to the last received byte, not to L, so trailing bytes stay in DataBlock.
  DataBlock = UnStuffing(RxBuf, static_cast<int>(received), bodyPos, true);
  return true;
}

bool TParser::CheckCRC(const Bytes& DataBlock) {
  return CheckCRC16(DataBlock, 1, 0);
}

Bytes TParser::UnStuffing(const Bytes& AData, int Size, int StartPos, bool TrimLeft) {
  const std::size_t limit = Size <= 0 ? 0 : std::min<std::size_t>(Size, AData.size());
  // The 1-based StartPos becomes a 0-based index, clipped to the limit.
  const std::size_t first = StartPos < 2 ? 0 : std::min<std::size_t>(StartPos - 1, limit);
  Bytes out;
  out.reserve(limit);
  if (!TrimLeft)
    out.insert(out.end(), AData.begin(), AData.begin() + static_cast<std::ptrdiff_t>(first));
  for (const TWireByte& b : Unescape(AData, first, limit))
    out.push_back(b.Value);
  return out;
}

std::vector<TWireByte> TParser::Unescape(const Bytes& AData, std::size_t AFirst,
                                         std::size_t ALimit) {
  const std::size_t limit = std::min(ALimit, AData.size());
  std::vector<TWireByte> out;
  out.reserve(limit > AFirst ? limit - AFirst : 0);
  // Each output byte records where it began on the wire and whether it took one or two wire bytes.
  for (std::size_t i = AFirst; i < limit; ++i) {
    const std::uint8_t b = AData[i];
    if (b != kFrameEscape) {
      out.push_back({b, i, 1});
    } else if (i + 1 < limit) {
      const std::uint8_t next = AData[i + 1];
      if (next == 0x00 || next == 0x01) {
        out.push_back({next == 0x00 ? kFrameEscape : kFrameStart, i, 2});
        // Skips the second byte of the escape pair.
        ++i;
      }
      // Any other byte after FF: the FF alone is dropped and the next byte is read anew.
    }
    // An FF at the limit is dropped.
  }
  return out;
}

TWireFrame TParser::ReadWire(const Bytes& AData) {
  TWireFrame frame;
  const auto start = std::find(AData.begin(), AData.end(), kFrameStart);
  if (start == AData.end())
    return frame;
  frame.Start = static_cast<std::size_t>(start - AData.begin());
  // The body starts two bytes after the start byte, past the length byte, and runs to the end of
  // AData.
  frame.Body = Unescape(AData, *frame.Start + 2, AData.size());
  return frame;
}

Bytes TWireFrame::BodyBytes() const {
  Bytes out;
  out.reserve(Body.size());
  for (const TWireByte& b : Body)
    out.push_back(b.Value);
  return out;
}

}  // namespace kiren
