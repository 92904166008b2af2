/*
 * Holds the one process-wide message sink behind a mutex and sends MsgInfo, MsgWarning and the two
 * question calls to it. Until a sink is installed, and again after nullptr is given, a stderr
 * writer answers every question "No".
 */
#include "base/message_sink.h"

#include <iostream>
#include <mutex>

namespace kiren {

namespace {

class TStderrSink : public IMessageSink {
 public:
  void Info(const std::string& AText) override { Print(kInfoCaption, AText); }
  void Warning(const std::string& AText) override { Print(kWarningCaption, AText); }
  bool Question(const std::string& ACaption, const std::string& AText) override {
    // Prints the question together with the answer it gives, so the output shows what was decided.
    Print(ACaption, AText + " -> Нет");
    return false;
  }

 private:
  static void Print(const std::string& ACaption, const std::string& AText) {
    std::cerr << ACaption << ": " << AText << std::endl;
  }
};

std::mutex gSinkLock;
std::shared_ptr<IMessageSink>& SinkSlot() {
  // A function-local static, so the default exists on first use whatever order globals start in.
  static std::shared_ptr<IMessageSink> sink = std::make_shared<TStderrSink>();
  return sink;
}

// The sink is copied out under the lock, so a box may stay open while another thread
// replaces the sink.
std::shared_ptr<IMessageSink> CurrentSink() {
  std::lock_guard lock(gSinkLock);
  return SinkSlot();
}

}  // namespace

std::shared_ptr<IMessageSink> SetMessageSink(std::shared_ptr<IMessageSink> ASink) {
  if (!ASink)
    ASink = std::make_shared<TStderrSink>();
  std::lock_guard lock(gSinkLock);
  // The swap leaves the sink installed before in ASink, which is then returned.
  std::swap(SinkSlot(), ASink);
  return ASink;
}

void MsgInfo(const std::string& AText) {
  CurrentSink()->Info(AText);
}
void MsgWarning(const std::string& AText) {
  CurrentSink()->Warning(AText);
}
bool MsgQuestion(const std::string& ACaption, const std::string& AText) {
  return CurrentSink()->Question(ACaption, AText);
}
bool MsgCautiousQuestion(const std::string& ACaption, const std::string& AText) {
  return CurrentSink()->CautiousQuestion(ACaption, AText);
}

}  // namespace kiren
