/*
 * Turns one line of operator text into actions on the simulated reader's firmware, card feed and
 * port host, and returns the reply: "ok: ..." on success, "error: ..." through Error, or a report.
 * Execute picks the command by its first word and hands the rest of the line to helpers that parse
 * their own arguments. Faults and emission parameters are read from the firmware, changed in a
 * copy and written back whole. FHost may be null, and hangup and Show check for that.
 */
#include "sim/console.h"

#include <cstdio>
#include <sstream>

#include "base/text_escape.h"
#include "base/text_utils.h"
#include "base/utf8.h"
#include "protocol/records.h"
#include "sim/pty_host.h"

namespace kiren::sim {

namespace {

std::string Error(const std::string& AText) {
  return "error: " + AText + "\n";
}

// Takes the whole rest of the line without its leading blanks and drops trailing spaces and
// carriage returns, so text typed on a CRLF terminal keeps no '\r'.
std::string Rest(std::istringstream& AIn) {
  std::string rest;
  std::getline(AIn >> std::ws, rest);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r'))
    rest.pop_back();
  return rest;
}

// The whole text must parse in the given base and lie in 0..1000000: "1A" gives 26 in base 16 but
// fails in base 10, where strtol stops at 'A'.
bool ParseInt(const std::string& AText, int& AValue, int ABase = 10) {
  if (AText.empty())
    return false;
  char* end = nullptr;
  const long v = std::strtol(AText.c_str(), &end, ABase);
  if (*end != '\0' || v < 0 || v > 1000000)
    return false;
  AValue = static_cast<int>(v);
  return true;
}

std::string CardLine(const TCard& ACard) {
  return ACard.KindName() + ", UID " + BytesToHex(ACard.UID());
}

}  // namespace

// Scans left to right. "\\\\" yields one backslash and skips its second character, so a following
// "x41" stays literal text. "\x" with two hex digits appends the code point U+00NN through
// AppendUtf8: "\x1B" is 1 * 16 + 11 = 27. A lone backslash, or "\x" with bad digits, is copied as
// it stands.
std::string UnescapeText(const std::string& AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const std::string_view rest = std::string_view(AText).substr(i);
    if (rest.starts_with("\\\\")) {
      out += '\\';
      ++i;
    } else if (rest.size() >= 4 && rest.starts_with("\\x") && HexDigitValue(rest[2]) >= 0 &&
               HexDigitValue(rest[3]) >= 0) {
      AppendUtf8(out, static_cast<char32_t>(HexDigitValue(rest[2]) * 16 + HexDigitValue(rest[3])));
      i += 3;
    } else {
      out += AText[i];
    }
  }
  return out;
}

std::string TConsole::Help() {
  return "commands:\n"
         "  help                      this text\n"
         "  presets                   list the card presets\n"
         "  card PRESET [UID]         put a preset card into the field (also: PRESET [UID])\n"
         "  put UID                   put a new Mifare Classic 1K card with this UID (4 or 7 bytes "
         "hex)\n"
         "  remove                    take the card away\n"
         "  show                      reader settings, card and faults\n"
         "  dump SECTOR               raw blocks and access conditions of a sector\n"
         "  version TEXT              version text the reader reports (\\xNN: character\n"
         "                            U+00NN, e.g. \\x1B for ESC; \\\\: a backslash)\n"
         "  fault                     show the fault switches\n"
         "  emission BLOCK OFFSET SIZE ORDER [KEY]  the reader's emission parameters\n"
         "  fault NAME on|off         noanswer, half, badcrc, trailing, wrongcmd, long,\n"
         "                            nostore (block writes acknowledged, not stored)\n"
         "  fault delay MS            hold every answer back MS milliseconds (0: off)\n"
         "  fault partial N|off       block writes acknowledged, only N bytes stored\n"
         "  fault emission-block N|off  card content read from block N, not the set one\n"
         "  fault emission-key HEX|off  card content read with this key, not the set one\n"
         "  fault count N|all         faults apply to the next N answers only\n"
         "  fault cmd HEX|any         faults apply to answers of one command only\n"
         "  fault off                 all fault switches off\n"
         "  feed N [dwell MS] [gap MS] [preset NAME] [uid HEX] [pull CARD WRITES]\n"
         "                            present N new cards one after another (distinct UIDs)\n"
         "  feed                      state of the card feed; feed stop: end it\n"
         "  feed cards [BLOCK]        cards of the last feed that left: UID and block (default 4)\n"
         "  pull N|off                the card leaves right after its N-th block write\n"
         "  swap CMD UID [N]          before the N-th (default 1) request of command CMD (hex)\n"
         "                            a new card with UID replaces the one in the field\n"
         "  swap [off]                state of the swap switch; off: cancel it\n"
         "  hangup                    unplug: close the port for good\n"
         "  quit                      end the program\n";
}

// A blank line gives an empty reply. The order of the tests matters: "card" is tried before preset
// names, and a preset name is accepted as a command word ahead of every command tested after it.
std::string TConsole::Execute(const std::string& ALine, bool& AQuit) {
  std::istringstream in(ALine);
  std::string cmd;
  if (!(in >> cmd))
    return {};
  if (cmd == "help" || cmd == "?")
    return Help();
  if (cmd == "quit" || cmd == "exit") {
    AQuit = true;
    return "bye\n";
  }
  if (cmd == "presets") {
    std::string out;
    for (const auto& name : PresetNames())
      out += name + "\n";
    return out;
  }
  if (cmd == "card") {
    // The UID is optional here; an empty one reaches PutPreset, which passes empty bytes to
    // MakePreset.
    std::string name, uid;
    in >> name >> uid;
    if (name.empty())
      return Error("card needs a preset name (see presets)");
    return PutPreset(name, uid);
  }
  if (MakePreset(cmd)) {
    std::string uid;
    in >> uid;
    return PutPreset(cmd, uid);
  }
  if (cmd == "put") {
    std::string uid;
    in >> uid;
    if (uid.empty())
      return Error("put needs a UID");
    return PutPreset("new1k", uid);
  }
  if (cmd == "remove") {
    FFirmware.RemoveCard();
    return "ok: card removed\n";
  }
  if (cmd == "show")
    return Show();
  if (cmd == "dump") {
    const auto card = FFirmware.Card();
    if (!card)
      return Error("no card in the field");
    int sector = -1;
    std::string arg;
    in >> arg;
    // ParseInt rejects negative numbers, and the sector must lie below SectorCount. For a card
    // that is not Classic, the message names its kind instead of giving a range.
    if (!ParseInt(arg, sector) || sector >= card->SectorCount()) {
      return Error(card->IsClassic() ? "sector 0.." + std::to_string(card->SectorCount() - 1)
                                     : card->KindName() + " has no sectors");
    }
    return card->DumpSector(sector);
  }
  if (cmd == "version") {
    // Rest keeps the inner spaces of the text. Without text the command only reports the current
    // version, shown through TerminalText.
    const std::string text = Rest(in);
    if (text.empty())
      return "version: " + TerminalText(FFirmware.Version()) + "\n";
    FFirmware.SetVersion(UnescapeText(text));
    return "ok: version " + TerminalText(FFirmware.Version()) + "\n";
  }
  if (cmd == "fault")
    return Fault(Rest(in));
  if (cmd == "emission")
    return Emission(Rest(in));
  if (cmd == "feed")
    return Feed(Rest(in));
  if (cmd == "pull")
    return Pull(Rest(in));
  if (cmd == "swap")
    return Swap(Rest(in));
  if (cmd == "hangup") {
    if (!FHost)
      return Error("no port");
    FHost->Hangup();
    return "ok: port closed\n";
  }
  return Error("unknown command '" + cmd + "' (help lists the commands)");
}

std::string TConsole::PutPreset(const std::string& AName, const std::string& AUid) {
  Bytes uid;
  // The UID is checked only when one is given: 4 or 7 hex bytes.
  if (!AUid.empty() && (!HexStrToBytes(AUid, uid) || (uid.size() != 4 && uid.size() != 7))) {
    return Error("UID must be 4 or 7 bytes of hex, e.g. A1B2C3D4");
  }
  const auto card = MakePreset(AName, uid);
  if (!card)
    return Error("unknown preset '" + AName + "' (see presets)");
  // Read before PutCard, so it tells whether a card was already in the field.
  const bool replaced = FFirmware.HasCard();
  FFirmware.PutCard(*card);
  return "ok: " + AName + " card: " + CardLine(*card) + "\n" +
         (replaced ? "note: the card was swapped without leaving the field; the status word "
                     "does not change, so remove it first for the tool to notice\n"
                   : "");
}

std::string TConsole::Fault(const std::string& AArgs) const {
  std::istringstream in(AArgs);
  std::string name, value;
  in >> name >> value;
  // Every branch edits this copy and writes the whole set back with SetFaults. Without a name, all
  // switches are listed instead.
  TFaults f = FFirmware.Faults();
  if (name.empty()) {
    std::ostringstream out;
    out << "faults: noanswer=" << f.NoAnswer << " half=" << f.HalfAnswer << " badcrc=" << f.BadCrc
        << " trailing=" << f.TrailingBytes << " wrongcmd=" << f.WrongCommand
        << " long=" << f.LongAnswer << " delay=" << f.DelayMs << " nostore=" << f.WriteNotStored
        << " partial=" << f.WritePartial << " emission-block=" << f.EmissionBlock
        << " emission-key="
        << (f.EmissionKey ? BytesToHex(f.EmissionKey->data(), f.EmissionKey->size()) : "-")
        << " count=" << f.Count << " cmd=" << f.OnlyCmd << "\n";
    return out.str();
  }
  if (name == "off") {
    FFirmware.SetFaults({});
    return "ok: faults off\n";
  }
  if (name == "partial" || name == "emission-block" || name == "emission-key")
    return EmissionOrWriteFault(name, value, f);
  if (name == "delay" || name == "count" || name == "cmd") {
    int v = 0;
    // "all" and "any" store -1. The cmd number is hex and capped at 0xFF, so "fault cmd A3" sets
    // OnlyCmd to 163, while delay and count are decimal.
    if (name == "count" && value == "all") {
      f.Count = -1;
    } else if (name == "cmd" && value == "any") {
      f.OnlyCmd = -1;
    } else if (ParseInt(value, v, name == "cmd" ? 16 : 10) && (name != "cmd" || v <= 0xFF)) {
      (name == "delay" ? f.DelayMs : name == "count" ? f.Count : f.OnlyCmd) = v;
    } else {
      return Error("fault " + name + " needs a number");
    }
    FFirmware.SetFaults(f);
    return "ok: fault " + name + " " + value + "\n";
  }
  // Maps the name to its on/off switch; an unknown name gives null and an error.
  bool* flag = name == "noanswer"   ? &f.NoAnswer
               : name == "half"     ? &f.HalfAnswer
               : name == "badcrc"   ? &f.BadCrc
               : name == "trailing" ? &f.TrailingBytes
               : name == "wrongcmd" ? &f.WrongCommand
               : name == "long"     ? &f.LongAnswer
               : name == "nostore"  ? &f.WriteNotStored
                                    : nullptr;
  if (!flag)
    return Error("unknown fault '" + name + "'");
  if (value != "on" && value != "off")
    return Error("fault " + name + " on|off");
  *flag = value == "on";
  FFirmware.SetFaults(f);
  return "ok: fault " + name + " " + value + "\n";
}

std::string TConsole::EmissionOrWriteFault(const std::string& AName, const std::string& AValue,
                                           TFaults& AFaults) const {
  const bool off = AValue == "off";
  int v = 0;
  Bytes key;
  if (AName == "partial") {
    // partial takes 1..15 stored bytes and stores 0 for off; emission-block takes 0..255 and
    // stores -1 for off.
    if (!off && !(ParseInt(AValue, v) && v >= 1 && v <= 15))
      return Error("fault partial 1..15|off (bytes of a block write that are stored)");
    AFaults.WritePartial = off ? 0 : v;
  } else if (AName == "emission-block") {
    if (!off && !(ParseInt(AValue, v) && v <= 255))
      return Error("fault emission-block 0..255|off");
    AFaults.EmissionBlock = off ? -1 : v;
  } else {
    if (!off && !(HexStrToBytes(AValue, key) && key.size() == 6))
      return Error("fault emission-key HEX|off (6 bytes, e.g. A0A1A2A3A4A5)");
    // The key is cleared first, so "off" leaves none and a new key replaces the old.
    AFaults.EmissionKey.reset();
    if (!off)
      AFaults.EmissionKey = TKey6{key[0], key[1], key[2], key[3], key[4], key[5]};
  }
  FFirmware.SetFaults(AFaults);
  return "ok: fault " + AName + " " + AValue + "\n";
}

// emission BLOCK OFFSET SIZE ORDER [KEY]: the reader's emission parameters, checked as the
// reader checks them when the tool sends them.
std::string TConsole::Emission(const std::string& AArgs) {
  std::istringstream in(AArgs);
  std::string block, offset, size, order, keyText;
  in >> block >> offset >> size >> order >> keyText;
  TEmissionParams p = FFirmware.EmissionParams();
  int b = 0, o = 0, s = 0, l = 0;
  Bytes key;
  // All four numbers are required. offset + size must fit a 16-byte block, so offset 12 with size
  // 5 (17) fails, and the size may not exceed kMaxEmissionSize.
  if (!ParseInt(block, b) || b > 255 || !ParseInt(offset, o) || !ParseInt(size, s) ||
      !ParseInt(order, l) || s < 1 || s > kMaxEmissionSize || o + s > 16 || l > 1 ||
      (!keyText.empty() && !(HexStrToBytes(keyText, key) && key.size() == 6))) {
    return Error(
        "emission BLOCK OFFSET SIZE ORDER [KEY]: size 1..10, offset + size <= 16, order 0|1, "
        "key 6 bytes hex");
  }
  p.BlockNo = static_cast<std::uint8_t>(b);
  p.Offset = static_cast<std::uint8_t>(o);
  p.Size = static_cast<std::uint8_t>(s);
  p.Lbs = static_cast<std::uint8_t>(l);
  // Without a key argument the current key stays, since p starts as the firmware's parameters.
  if (!key.empty())
    p.Key = TKey6{key[0], key[1], key[2], key[3], key[4], key[5]};
  FFirmware.SetEmissionParams(p);
  return "ok: emission block " + block + " offset " + offset + " size " + size + " order " + order +
         " key " + BytesToHex(p.Key.data(), p.Key.size()) + "\n";
}

std::string TConsole::Feed(const std::string& AArgs) {
  if (AArgs.empty())
    return "feed: " + FFeed.State() + "\n";
  if (AArgs == "stop") {
    FFeed.Stop();
    return "ok: feed stopped\n";
  }
  // A prefix test: everything after the five letters goes to FeedCards as its argument.
  if (AArgs.rfind("cards", 0) == 0)
    return FeedCards(AArgs.substr(5));
  std::string error;
  const auto plan = ParseFeedPlan(AArgs, error);
  if (!plan)
    return Error(error);
  // Start stops a running feed before beginning the new plan.
  FFeed.Start(*plan);
  return "ok: feed " + std::to_string(plan->Cards) + " cards, dwell " +
         std::to_string(plan->DwellMs) + " ms, gap " + std::to_string(plan->GapMs) + " ms\n";
}

std::string TConsole::Pull(const std::string& AArg) {
  int writes = 0;
  // "off" leaves writes at 0, which is what gets passed to PullCardAfterWrites.
  if (AArg != "off" && !(ParseInt(AArg, writes) && writes >= 1))
    return Error("pull N|off (block writes before the card leaves)");
  FFirmware.PullCardAfterWrites(writes);
  return "ok: pull " + AArg + "\n";
}

// feed cards [BLOCK]: one line per card that left, "K UID HEX" with the block's raw bytes.
std::string TConsole::FeedCards(const std::string& AArg) const {
  std::istringstream in(AArg);
  std::string text;
  in >> text;
  int block = 4;
  // The block defaults to 4 and must be below 256.
  if (!text.empty() && !(ParseInt(text, block) && block < 256))
    return Error("feed cards [BLOCK]");
  std::string out;
  int k = 0;
  for (const TCard& card : FFeed.LeftCards()) {
    out += std::to_string(++k) + " " + BytesToHex(card.UID()) + " ";
    // A card with fewer blocks than the one asked for prints "-".
    out += block < card.BlockCount()
               ? BytesToHex(card.RawBlock(block).data(), card.RawBlock(block).size())
               : std::string("-");
    out += "\n";
  }
  return out + "ok: " + std::to_string(k) + " cards\n";
}

// swap CMD UID [N] | swap off | swap
std::string TConsole::Swap(const std::string& AArgs) {
  std::istringstream in(AArgs);
  std::string cmdText, uidText, countText;
  in >> cmdText >> uidText >> countText;
  if (cmdText.empty())
    return "swap: " + FFirmware.SwapState() + "\n";
  if (cmdText == "off") {
    FFirmware.CancelSwap();
    return "ok: swap off\n";
  }
  int cmd = 0, count = 1;
  Bytes uid;
  // CMD is one hex byte, the UID has 4 or 7 bytes, and N defaults to 1 when left out.
  if (!ParseInt(cmdText, cmd, 16) || cmd > 0xFF || !HexStrToBytes(uidText, uid) ||
      (uid.size() != 4 && uid.size() != 7) ||
      (!countText.empty() && !(ParseInt(countText, count) && count >= 1))) {
    return Error(
        "swap CMD UID [N]: CMD a command byte in hex (e.g. A3), UID 4 or 7 bytes hex, "
        "N >= 1");
  }
  FFirmware.SwapCardAt(static_cast<std::uint8_t>(cmd), count, uid);
  return "ok: swap " + FFirmware.SwapState() + "\n";
}

std::string TConsole::Show() const {
  const TEmissionParams p = FFirmware.EmissionParams();
  const auto card = FFirmware.Card();
  char line[160];
  // snprintf cuts the line at 159 characters if the fields make it longer.
  std::snprintf(line, sizeof line,
                "emission: key %s block %d offset %d size %d lbs %d; mode %d; priority %d\n",
                BytesToHex(p.Key.data(), p.Key.size()).c_str(), p.BlockNo, p.Offset, p.Size, p.Lbs,
                FFirmware.Mode(), FFirmware.EmissionPrior());
  std::string out = "version: " + TerminalText(FFirmware.Version()) + "\n" + line;
  out += "card: " + (card ? CardLine(*card) : std::string("none")) + "\n";
  out += "feed: " + FFeed.State() + "\n";
  out += "swap: " + FFirmware.SwapState() + "\n";
  if (FHost)
    out += "port: " + FHost->PortName() + (FHost->HungUp() ? " (closed)" : "") + "\n";
  // Fault with an empty argument adds the line listing the fault switches.
  return out + Fault("");
}

}  // namespace kiren::sim
