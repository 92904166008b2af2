// Steps the commands on a reader share: waiting for a card, telling why a wait ended, and the
// options every card command reads the same way.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/session.h"
#include "operator/block_text.h"
#include "operator/issuing.h"

namespace kiren::cli {

inline const std::string kLinkLostText = "Связь со считывателем потеряна";
inline const std::string kInterruptedText = "Прервано";

// A validated command: runs on a connected session and returns the exit status.
using TRun = std::function<int(TSession& ASession)>;

// The reader as the journal names it.
op::TReaderInfo ReaderInfo(const std::string& APort, const TSession& ASession);

// Why a wait of the session ended without its goal; APrefix names what was being done.
int WaitFailed(const TOut& AOut, const TSession& ASession, const std::string& ATimeoutText,
               const std::string& APrefix = {});

// A wait that ended with an action handed out but not finished: its attempt is journaled.
int ActionLost(const TOut& AOut, TSession& ASession, op::TIssuingService& AService,
               const std::string& APrefix = {});

// An action that failed with a port failure: true when the link is gone (the worker ends at
// its next poll), false when the worker goes on polling.
bool LinkLost(TSession& ASession, int ACode);

// How long to wait for a card: --wait seconds.
std::chrono::milliseconds CardWait(const TArgs& AArgs);

// How a trailer's keys are shown: masked unless --show-keys.
op::TKeyView KeyView(const TArgs& AArgs);

// Waits for a card in the field.
bool WaitCard(TSession& ASession, std::chrono::milliseconds AWait, const TOut& AOut);

}  // namespace kiren::cli
