#include "logging/dbg_logger.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/private_dirs.h"
#include "base/user_files.h"
#include "logging/program_dir.h"
#include "protocol/frame.h"
#include "protocol/secret_bytes.h"

namespace kiren {

namespace {

std::string EnvValue(const char* AName) {
  const char* v = std::getenv(AName);
  return v ? std::string(v) : std::string();
}

// A folder made here is for the owner alone (0700): the logs carry keys. One that exists is
// used only when it is the user's own real folder that group and others cannot write into.
bool UsableDir(const std::string& ADir) {
  std::string why;
  return CreatePrivateDirs(ADir) && IsPrivateDir(ADir, why) && IsWritableDir(ADir);
}

std::atomic<bool> gMaskKeys{true};
// The debug log once it exists, for SetMaskKeys to note a change in it.
std::atomic<ISafeLogger*> gDbgLogger{nullptr};

// The body of the request that the next answer on this thread answers, its secret bytes
// cleared: an answer does not say which block it holds. An exchange logs its request and then
// its answer on one thread.
thread_local Bytes tAnsweredRequest;

// The wire bytes with every secret body byte and the length byte as "**". Bytes before the
// start byte are "**" too: they may be the rest of an earlier answer. Wire bytes after the
// length byte that carry no body byte (an FF dropped in unescaping, such as the first half of
// an escape pair cut off at the end) are left out: they could tell a key byte's value.
std::string MaskedHex(const Bytes& AWire, const TWireFrame& AFrame,
                      const std::vector<std::size_t>& ASecret) {
  std::vector<std::string> texts(AWire.size());
  const std::size_t start = *AFrame.Start;
  for (std::size_t i = 0; i < start + 2 && i < AWire.size(); ++i)
    texts[i] = "**";
  texts[start] = TCommonLogger::BufToHex(&AWire[start], 1);
  for (const TWireByte& b : AFrame.Body)
    texts[b.WirePos] =
        TCommonLogger::BufToHex(&AWire[b.WirePos], static_cast<std::int32_t>(b.WireSize));
  for (const std::size_t pos : ASecret)
    texts[AFrame.Body[pos].WirePos] = "**";
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty())
      continue;
    if (!out.empty())
      out += ' ';
    out += text;
  }
  return out;
}

std::string FrameHex(const Bytes& AWire, const TWireFrame& AFrame,
                     const std::vector<std::size_t>& ASecret, bool AMaskKeys) {
  if (!AMaskKeys || ASecret.empty())
    return TCommonLogger::BufToHex(AWire);
  return MaskedHex(AWire, AFrame, ASecret);
}

Bytes WithoutSecrets(Bytes ABody, const std::vector<std::size_t>& ASecret) {
  for (const std::size_t pos : ASecret)
    ABody[pos] = 0;
  return ABody;
}

std::string RequestHex(const Bytes& AWire, bool AMaskKeys, Bytes* AAnswered) {
  const TWireFrame frame = TParser::ReadWire(AWire);
  const Bytes body = frame.BodyBytes();
  const std::vector<std::size_t> secret = SecretRequestBytes(body);
  if (AAnswered)
    *AAnswered = WithoutSecrets(body, secret);
  return FrameHex(AWire, frame, secret, AMaskKeys);
}

// "**" for each byte.
std::string AllHidden(std::size_t ACount) {
  std::string out;
  for (std::size_t i = 0; i < ACount; ++i)
    out += i == 0 ? "**" : " **";
  return out;
}

std::string AnswerHex(const Bytes& ARequestBody, const Bytes& AReceived, bool AMaskKeys) {
  const TWireFrame frame = TParser::ReadWire(AReceived);
  if (AMaskKeys && !frame.Start && AnswerMayCarryKeys(ARequestBody))
    return AllHidden(AReceived.size());
  return FrameHex(AReceived, frame, SecretAnswerBytes(ARequestBody, frame.BodyBytes()), AMaskKeys);
}

Bytes Copy(const std::uint8_t* AData, std::int32_t ASize) {
  return ASize > 0 && AData ? Bytes(AData, AData + ASize) : Bytes();
}

// A file opened from now on starts with the note while keys are in clear; an open one gets it
// as its next line.
void NoteKeyMode(ISafeLogger& ALogger, bool AMaskKeys) {
  const auto inner = ALogger.Lock();
  inner->SetBanner(AMaskKeys ? std::string() : kDbgClearKeysNote);
  if (!AMaskKeys && inner->IsOpened())
    inner->AddStrSimple(kDbgClearKeysNote);
  ALogger.Unlock();
}

}  // namespace

std::string DbgLogDir() {
  const std::string forced = EnvValue("KIREN_LOG_DIR");
  if (!forced.empty())
    return TCommonLogger::GetFullDir(forced);
  const std::string besideProgram = ProgramDir() + "Logs";
  if (UsableDir(besideProgram))
    return besideProgram + "/";
  return UserBaseDir(TUserFolder::State) + "/kiren/Logs/";
}

void SetMaskKeys(bool AValue) {
  if (gMaskKeys.exchange(AValue) == AValue)
    return;
  if (ISafeLogger* logger = gDbgLogger.load())
    NoteKeyMode(*logger, AValue);
}

bool GetMaskKeys() {
  return gMaskKeys;
}

std::string DbgRequestHex(const Bytes& AFrame, bool AMaskKeys) {
  return RequestHex(AFrame, AMaskKeys, nullptr);
}

std::string DbgAnswerHex(const Bytes& ARequestFrame, const Bytes& AReceived, bool AMaskKeys) {
  return AnswerHex(TParser::ReadWire(ARequestFrame).BodyBytes(), AReceived, AMaskKeys);
}

std::shared_ptr<ISafeLogger> DbgLogger() {
  static const std::shared_ptr<ISafeLogger> logger = [] {
    auto created = TSafeLogger::Create(DbgLogDir(), "dbg_", true);
    const auto inner = created->Lock();
    if (auto* common = dynamic_cast<TCommonLogger*>(inner.get())) {
      common->SetRequestHexText([](const std::uint8_t* AData, std::int32_t ASize) {
        return RequestHex(Copy(AData, ASize), gMaskKeys, &tAnsweredRequest);
      });
      common->SetAnswerHexText([](const std::uint8_t* AData, std::int32_t ASize) {
        return AnswerHex(tAnsweredRequest, Copy(AData, ASize), gMaskKeys);
      });
    }
    created->Unlock();
    gDbgLogger = created.get();
    if (!gMaskKeys)
      NoteKeyMode(*created, false);
    return created;
  }();
  return logger;
}

}  // namespace kiren
