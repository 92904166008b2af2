// The scripted card feed: plans as the console and the option take them, a run of distinct
// cards, a card taken away in the middle of a write, and a run stopped early.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/records.h"
#include "sim/card_feed.h"
#include "sim/console.h"
#include "sim_fixture.h"

namespace kiren::sim {
namespace {

using namespace std::chrono_literals;

const TKey kFF = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Polls APredicate until it holds or 20 s pass.
template <class F>
bool Eventually(F APredicate) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(CardFeedPlan, WordsAndLimits) {
  std::string error;
  const auto plan = ParseFeedPlan("5 dwell 300 gap 0 preset 4k uid 0A0B0C0D pull 2 1", error);
  ASSERT_TRUE(plan) << error;
  EXPECT_EQ(plan->Cards, 5);
  EXPECT_EQ(plan->DwellMs, 300);
  EXPECT_EQ(plan->GapMs, 0);
  EXPECT_EQ(plan->Preset, "4k");
  EXPECT_EQ(plan->FirstUid, (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(plan->PullCard, 2);
  EXPECT_EQ(plan->PullAfterWrites, 1);
  EXPECT_TRUE(ParseFeedPlan("1", error));
  for (const char* bad : {"", "0", "x", "-3", "3 dwell", "3 dwell 0", "3 gap -1", "3 preset nosuch",
                          "3 uid 0102", "3 pull 4 1", "3 pull 1", "3 pull 1 0", "3 speed 5"}) {
    EXPECT_FALSE(ParseFeedPlan(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(CardFeed, PresentsDistinctCardsOneAfterAnother) {
  TFirmware fw;
  TCardFeed feed(fw);
  std::string error;
  // Each card stays long enough to be seen by a watcher that a loaded machine holds back.
  feed.Start(*ParseFeedPlan("3 dwell 1000 gap 50 uid 0AFFFFFF", error));
  std::vector<std::string> seen;
  ASSERT_TRUE(Eventually([&] {
    if (const auto card = fw.Card()) {
      const std::string uid = BytesToHex(card->UID());
      if (seen.empty() || seen.back() != uid)
        seen.push_back(uid);
    }
    return !feed.Running();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"0AFFFFFF", "0B000000", "0B000001"}));
  EXPECT_FALSE(fw.HasCard());
  EXPECT_EQ(feed.State(), "idle");

  // The next run goes on counting where the last one ended.
  feed.Start(*ParseFeedPlan("1 dwell 10000", error));
  ASSERT_TRUE(Eventually([&] { return fw.HasCard(); }));
  EXPECT_EQ(BytesToHex(fw.Card()->UID()), "0B000002");
  EXPECT_EQ(feed.State(), "card 1 of 1, UID 0B000002");
  feed.Stop();  // does not wait for the dwell to end
  EXPECT_FALSE(fw.HasCard());
  EXPECT_FALSE(feed.Running());
}

// The card-code write is two block writes; the card leaves right after the first one.
TEST(CardFeed, CardTakenAwayInTheMiddleOfAWrite) {
  test::TSimProtocol s;
  TCardFeed feed(s.Firmware);
  std::string error;
  feed.Start(*ParseFeedPlan("2 dwell 10000 pull 1 1", error));
  ASSERT_TRUE(Eventually([&] { return s.Firmware.HasCard(); }));
  TStatus st;
  ASSERT_EQ(s.Proto.LoadKey(kKeyTypeA, kFF, st), kResOk);
  ASSERT_EQ(s.Proto.WriteBlock(4, TBlock{0x01}, kKeyTypeA, st), kResOk);
  EXPECT_FALSE(st.HasError());         // the write itself went through ...
  EXPECT_FALSE(s.Firmware.HasCard());  // ... and the card is gone
  ASSERT_EQ(s.Proto.WriteBlock(7, TBlock{}, kKeyTypeA, st), kResOk);
  EXPECT_TRUE(st.HasError());
  feed.Stop();

  // The console's pull does the same for the card in the field.
  TConsole console(s.Firmware, nullptr);
  bool quit = false;
  EXPECT_EQ(console.Execute("pull 2", quit), "ok: pull 2\n");
  EXPECT_EQ(console.Execute("pull 0", quit).rfind("error: ", 0), 0u);
  s.Firmware.PutCard(NewClassic1K());
  ASSERT_EQ(s.Proto.WriteBlock(4, TBlock{0x02}, kKeyTypeA, st), kResOk);
  EXPECT_TRUE(s.Firmware.HasCard());
  ASSERT_EQ(s.Proto.WriteBlock(5, TBlock{0x02}, kKeyTypeA, st), kResOk);
  EXPECT_FALSE(s.Firmware.HasCard());
  // Once pulled, the switch is spent: the next card stays.
  s.Firmware.PutCard(NewClassic1K());
  ASSERT_EQ(s.Proto.WriteBlock(4, TBlock{0x03}, kKeyTypeA, st), kResOk);
  ASSERT_EQ(s.Proto.WriteBlock(5, TBlock{0x03}, kKeyTypeA, st), kResOk);
  EXPECT_TRUE(s.Firmware.HasCard());
}

TEST(CardFeed, ConsoleStartsShowsAndStopsARun) {
  TFirmware fw;
  TConsole console(fw, nullptr);
  bool quit = false;
  EXPECT_EQ(console.Execute("feed", quit), "feed: idle\n");
  EXPECT_EQ(console.Execute("feed 4 dwell 10000 gap 10 uid 04112233445566", quit),
            "ok: feed 4 cards, dwell 10000 ms, gap 10 ms\n");
  ASSERT_TRUE(Eventually([&] { return fw.HasCard(); }));
  EXPECT_EQ(console.Execute("feed", quit), "feed: card 1 of 4, UID 04112233445566\n");
  EXPECT_NE(console.Execute("show", quit).find("feed: card 1 of 4"), std::string::npos);
  EXPECT_EQ(console.Execute("feed 0", quit).rfind("error: ", 0), 0u);
  EXPECT_EQ(console.Execute("feed stop", quit), "ok: feed stopped\n");
  EXPECT_FALSE(fw.HasCard());
  EXPECT_EQ(console.Execute("feed", quit), "feed: idle\n");
}

// The swap switch replaces the card right before the chosen request, once; the console sets,
// shows and cancels it.
TEST(CardSwap, ReplacesTheCardBeforeTheChosenRequest) {
  test::TSimProtocol s;
  TConsole console(s.Firmware, nullptr);
  bool quit = false;
  s.Firmware.PutCard(NewClassic1K({0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(console.Execute("swap A3 22222222 2", quit),
            "ok: swap at command A3 in 2 request(s) to UID 22222222\n");
  EXPECT_NE(console.Execute("show", quit).find("swap: at command A3"), std::string::npos);
  TStatus st;
  ASSERT_EQ(s.Proto.LoadKey(kKeyTypeA, kFF, st), kResOk);
  ASSERT_EQ(s.Proto.WriteBlock(4, TBlock{0x01}, kKeyTypeA, st), kResOk);
  EXPECT_EQ(s.Firmware.Card()->UID(), (Bytes{0x11, 0x11, 0x11, 0x11}));  // first A3: not yet
  ASSERT_EQ(s.Proto.WriteBlock(5, TBlock{0x02}, kKeyTypeA, st), kResOk);
  const auto card = s.Firmware.Card();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->UID(), (Bytes{0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(card->RawBlock(4)[0], 0x00);  // a new card: the first write is not on it ...
  EXPECT_EQ(card->RawBlock(5)[0], 0x02);  // ... the second write was served by it
  EXPECT_EQ(console.Execute("swap", quit), "swap: none\n");  // spent

  // An empty field gets the card too; "off" cancels a pending swap.
  s.Firmware.RemoveCard();
  console.Execute("swap A0 33333333", quit);
  TCardInfo info;
  ASSERT_EQ(s.Proto.GetCardInfo(info), kResOk);
  EXPECT_EQ(info.UIDStr(), "33333333");
  console.Execute("swap FF 44444444", quit);
  EXPECT_EQ(console.Execute("swap off", quit), "ok: swap off\n");
  ASSERT_EQ(s.Proto.GetStatus(st), kResOk);
  EXPECT_EQ(s.Firmware.Card()->UID(), (Bytes{0x33, 0x33, 0x33, 0x33}));
  for (const char* bad :
       {"swap A3", "swap XY 11111111", "swap A3 1122", "swap A3 11111111 0", "swap 1FF 11111111"})
    EXPECT_EQ(console.Execute(bad, quit).rfind("error: ", 0), 0u) << bad;
}

// The feed keeps each card as it left the field; the console lists them with a block.
TEST(CardFeed, ListsItsCardsWithTheBlockTheyHeldWhenTheyLeft) {
  test::TSimProtocol s;
  TConsole console(s.Firmware, nullptr);
  bool quit = false;
  console.Execute("feed 2 dwell 10000 gap 0 uid 0A000001", quit);
  ASSERT_TRUE(Eventually([&] { return s.Firmware.HasCard(); }));
  TStatus st;
  ASSERT_EQ(s.Proto.LoadKey(kKeyTypeA, kFF, st), kResOk);
  ASSERT_EQ(s.Proto.WriteBlock(4, TBlock{0xAB, 0xCD}, kKeyTypeA, st), kResOk);
  console.Execute("feed stop", quit);
  EXPECT_EQ(console.Execute("feed cards", quit),
            "1 0A000001 ABCD0000000000000000000000000000\nok: 1 cards\n");
  EXPECT_EQ(console.Execute("feed cards 0", quit).substr(0, 11), "1 0A000001 ");
  EXPECT_EQ(console.Execute("feed cards x", quit).rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace kiren::sim
