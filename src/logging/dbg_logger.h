#pragma once

#include <memory>
#include <string>

#include "logging/safe_logger.h"

namespace kiren {

// The process-wide debug log of device exchanges: created on the first call (folder
// DbgLogDir(), prefix "dbg_", active, default settings), the same object afterwards, released
// at program end. One file per run, dbg_yyyy.mm.dd_hh.nn.ss.txt ("_1", "_2" … before ".txt"
// when that name is taken), Windows-1251, CR LF.
std::shared_ptr<ISafeLogger> DbgLogger();

// Folder of the debug log, ending in '/':
//   $KIREN_LOG_DIR when set (relative values are taken under the program folder);
//   else "Logs" beside the program when it exists or can be created (0700), is a real folder
//   of the user's own that group and others cannot write into, and is writable;
//   else $XDG_STATE_HOME/kiren/Logs, by default ~/.local/state/kiren/Logs (on Windows
//   %LOCALAPPDATA%/kiren/Logs).
// The logger writes into the folder chosen only while it passes that check (see
// ICommonLogger::Open); otherwise no log is written and GetLastOpenError says why.
std::string DbgLogDir();

// Hides keys in the debug log, on unless switched off: every frame that carries a key (which
// bytes do is SecretRequestBytes and SecretAnswerBytes of the protocol) is written with "**"
// for each secret body byte (one per byte, also where it is escaped on the wire), for its CRC
// bytes and for its length byte (which counts escape pairs, so it would tell how many key bytes
// are FE or FF); bytes received before the frame's start byte are "**" as well, the other body
// bytes stay as sent. A log file opened
// while it is off starts with kDbgClearKeysNote, and the note is added to an open file when it is
// switched off. Takes effect from the next frame; safe from any thread.
void SetMaskKeys(bool AValue);
bool GetMaskKeys();

// The first line of a debug log that holds keys in clear.
inline const std::string kDbgClearKeysNote =
    "Внимание: ключи в этом журнале обмена записаны открыто ([Log] MaskKeys=0 в settings.ini "
    "или kiren-cli --log-keys)";

// The hex text of a request frame, and of the bytes received in answer to ARequestFrame, as
// the debug log writes them.
std::string DbgRequestHex(const Bytes& AFrame, bool AMaskKeys);
std::string DbgAnswerHex(const Bytes& ARequestFrame, const Bytes& AReceived, bool AMaskKeys);

}  // namespace kiren
