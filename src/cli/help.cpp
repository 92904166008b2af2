// The commands of kiren-cli with their options, and the help texts made of them.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/platform_texts.h"
#include "protocol/card_layouts.h"

namespace kiren::cli {

namespace {

// A vector so WithWait can append it to any command's options.
const std::vector<TOptionSpec> kWaitOption = {
    {"wait", "СЕК", "сколько ждать карту в поле, по умолчанию 10 с"}};

// Kept separate because the journal command takes the path without the whole group.
const TOptionSpec kJournalPathOption = {"journal", "ФАЙЛ", platform_texts::kJournalOptionHelp};
// The order matters: write-params and journal pick entries by index, and journal skips no-journal
// (index 3).
const std::vector<TOptionSpec> kJournalOptions = {
    kJournalPathOption,
    {"register", "СТРОКА",
     "общий журнал выдачи на сервере PostgreSQL: строка подключения libpq без пароля"},
    {"register-insecure", nullptr,
     "подключаться к журналу по сети без проверки сервера (без sslmode=verify-full); не "
     "рекомендуется"},
    {"no-journal", nullptr,
     "продолжить, если журнал выдачи недоступен (операция не попадёт в журнал)"},
    {"settings", "ФАЙЛ", platform_texts::kSettingsOptionHelp}};

// AText followed by blanks up to AWidth characters (UTF-8 letters count once).
std::string PadRight(const std::string& AText, std::size_t AWidth) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Карта" (10 bytes) has
  // width 5.
  std::size_t width = 0;
  for (const char ch : AText)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
      ++width;
  // Longer text is returned whole, not cut.
  return width >= AWidth ? AText : AText + std::string(AWidth - width, ' ');
}

std::vector<TOptionSpec> WithWait(std::vector<TOptionSpec> AOptions) {
  // Appended last, so WithJournal(WithWait(...)) lists the command's own options, then --wait,
  // then the journal group.
  AOptions.insert(AOptions.end(), kWaitOption.begin(), kWaitOption.end());
  return AOptions;
}

std::vector<TOptionSpec> WithJournal(std::vector<TOptionSpec> AOptions) {
  AOptions.insert(AOptions.end(), kJournalOptions.begin(), kJournalOptions.end());
  return AOptions;
}

}  // namespace

const std::vector<TCommandSpec>& Commands() {
  // The layouts as the card layout table names them.
  static const std::string kVariantHelp = CardLayoutsInWords() + " (обязательно)";
  // Each entry is name, needs-port flag, words, summary and options, in the order CommandHelp
  // reads them.
  static const std::vector<TCommandSpec> commands = {
      {"ports", false, "", "порты подключённых считывателей", {}},
      {"info", true, "", "версия, универсальный режим, приоритет, конфигурация", {}},
      {"watch", true, "", "строка на каждую смену карты в поле, до Ctrl+C", {}},
      {"read-block", true, "", "прочитать блок карты ключом A",
       WithWait(
           {{"block", "N", "номер блока 0..255 (обязательно)"},
            {"key", "HEX", "ключ A, 6 байт HEX, по умолчанию FF FF FF FF FF FF; «-» — ввести"}})},
      {"write-params",
       true,
       "",
       "записать параметры эмиссии в считыватель",
       {{"block", "N", "номер блока 0..252 (обязательно)"},
        {"offset", "N", "смещение в блоке 0..12, по умолчанию 0"},
        {"size", "N", "кол-во байт кода 4..10 (обязательно)"},
        {"key", "КЛЮЧ",
         "ключ на чтение: 6 символов ASCII или 6 байт HEX, по умолчанию FF FF FF FF FF FF; "
         "«-» — ввести"},
        {"reverse", nullptr, "обратный порядок байт"},
        {"force", nullptr, "разрешить блок ключей сектора"},
        kJournalOptions[0],
        kJournalOptions[1],
        kJournalOptions[2],
        kJournalOptions[3],
        kJournalOptions[4]}},
      {"write-code", true, "", "записать код карты и новые ключи сектора, проверить запись",
       WithJournal(WithWait(
           {{"block", "N", "блок данных 1..252, не блок 0 и не трейлер сектора (обязательно)"},
            {"offset", "N", "смещение в блоке 0..12, по умолчанию 0"},
            {"size", "N", "кол-во байт кода 4..10, по умолчанию 4"},
            {"code", "КОД", "код: десятичный или 0xHEX (обязательно)"},
            {"key-a", "КЛЮЧ",
             "новый ключ на чтение (ASCII или HEX), по умолчанию FF..FF; «-» — ввести"},
            {"key-b", "КЛЮЧ",
             "новый ключ на запись (ASCII или HEX), по умолчанию FF..FF; «-» — ввести"},
            {"old-key-b", "КЛЮЧ",
             "текущий ключ на запись (ASCII или HEX), по умолчанию FF..FF; «-» — ввести"},
            {"count", "N",
             "серия: записать N карт подряд, каждой новой карте в поле — следующий код серии "
             "журнала; карта с кодом по журналу пропускается, неудачная не останавливает "
             "серию"},
            {"series", "ИМЯ",
             "серия журнала, из которой берутся коды (--count), по умолчанию main; новая "
             "серия начинается с --code"},
            {"allow-duplicate", nullptr,
             "записать код, который по журналу уже записывался на другую карту"}}))},
      {"issue", true, "", "очистить и эмитировать карту, проверить результат",
       WithJournal(WithWait(
           {{"variant", "N", kVariantHelp.c_str()},
            {"emitent", "ТЕКСТ",
             "код эмитента: число 0..2147483647 или до 4 символов, по умолчанию 0"},
            {"emission", "ТЕКСТ", "код эмиссии: число 0..65535 или до 2 символов, по умолчанию 0"},
            {"factory-key", "HEX",
             "заводской ключ, 6 байт, по умолчанию FF FF FF FF FF FF; «-» — ввести"},
            {"user-data", "HEX", "данные пользователя, до 10 байт, по умолчанию 10 нулевых"}}))},
      {"clear", true, "", "очистить карту, проверить результат", WithJournal(WithWait({}))},
      {"mode", true, "on|off|query", "универсальный режим: включить, отключить, проверить", {}},
      {"priority", true, "on|off|query", "приоритет параметрам эмиссии", {}},
      {"journal",
       false,
       "",
       "журнал выдачи: записи, новые сначала",
       {{"since", "ДАТА", "записи с этого момента: ГГГГ-ММ-ДД или ГГГГ-ММ-ДДTчч:мм[:сс]"},
        {"until", "ДАТА", "записи до этого момента (не включая)"},
        {"uid", "UID", "только карта с этим UID (HEX)"},
        {"code", "КОД", "только этот код: десятичный или 0xHEX"},
        {"csv", nullptr,
         "CSV для таблиц: UTF-8 с BOM, разделитель \";\"; UID и коды как =\"…\", значение, "
         "начинающееся с = + - @, как текст (с ')"},
        {"csv-plain", nullptr,
         "тот же CSV со значениями как есть, без защиты для таблиц: для программ, читающих "
         "значения"},
        kJournalPathOption,
        kJournalOptions[1],
        kJournalOptions[2],
        kJournalOptions[4]}},
  };
  // A reference to the static table, built on the first call.
  return commands;
}

namespace {

// The overview: how the program is called, its commands, common options and exit statuses.
std::string OverviewHelp() {
  std::string text =
      "Использование:\n"
      "  kiren-cli [--json] ports\n"
      "  kiren-cli [--json] journal [ПАРАМЕТРЫ]\n"
      "  kiren-cli [--json] ПОРТ КОМАНДА [ПАРАМЕТРЫ]\n\n"
      "ПОРТ — имя порта, как его выводит ports (" +
      std::string(platform_texts::kPortExamples) + ").\n\nКоманды:\n";
  // Each name is padded to 24 letters so the summaries line up; a command with words shows them,
  // as in "mode on|off|query".
  for (const auto& command : Commands()) {
    std::string name = command.Name;
    if (*command.Words)
      name += std::string(" ") + command.Words;
    text += "  " + PadRight(name, 24) + command.Summary + "\n";
  }
  text +=
      "\n  --json             вывод в JSON, по объекту на строку\n"
      "  --keys-file ФАЙЛ   ключи из файла: строки имя=значение (см. ниже); - — со стандартного "
      "ввода\n"
      "  --show-keys        байты ключей трейлера сектора в выводе открыто, а не **\n"
      "  --log-keys         ключи в журнал обмена открыто, как [Log] MaskKeys=0 в settings.ini;\n"
      "                     обычно в кадрах с ключом байты ключа, CRC и длина — **\n"
      "                     (--mask-keys принимается и ничего не меняет)\n"
      "  --help             справка; kiren-cli КОМАНДА --help — по команде\n"
      "  --version          версия программы\n\n"
      "Ключ в командной строке (--key, --key-a, --key-b, --old-key-b, --factory-key) видят\n"
      "другие пользователи машины; kiren-cli предупреждает об этом. Вместо значения ключа:\n" +
      std::string(platform_texts::kKeysFileRule) +
      "на ключ команды (например key-a=A0 A1 A2 A3 A4 A5; пустые строки и строки с #\n"
      "пропускаются), или «-» (--key-a -) — строка стандартного ввода на каждый такой ключ\n"
      "в порядке командной строки, а если ввод — терминал, запрос ключа без эха.\n"
      "Трейлер сектора в выводе (read-block, поле trailer у write-code) показан с ключами **.\n\n"
      "write-code, issue, clear и write-params заносят каждую попытку в журнал выдачи\n" +
      std::string(platform_texts::kJournalPlace) +
      "который выбирает раздел [Journal] файла settings.ini); write-code, issue\n"
      "и clear после операции проверяют карту и то, что сообщает о ней считыватель.\n\n"
      "При запуске команды удаляются журналы обмена старше [Log] KeepDays дней\n"
      "(по умолчанию 90, 0 — хранить все) файла --settings или settings.ini.\n\n"
      "Код выхода: 0 — успешно, 1 — операция не выполнена (или код уже на другой карте),\n"
      "2 — ошибка в параметрах, 3 — порт не открылся, нет версии или связь потеряна,\n"
      "4 — операция выполнена, но проверка не пройдена, 5 — операция не занесена\n"
      "в журнал выдачи (журнал недоступен или запись не удалась).\n"
      "Если подходят несколько (серия --count), код — первый подходящий из 3, 4, 5, 1,\n"
      "в каком бы порядке ни случились события.\n";
  return text;
}

// One command's usage line, summary and options.
std::string CommandHelp(const TCommandSpec* ACommand) {
  // Example: clear gives "Использование: kiren-cli ПОРТ clear [ПАРАМЕТРЫ]"; ports gives no ПОРТ
  // and no [ПАРАМЕТРЫ].
  std::string text =
      std::string("Использование: kiren-cli ") + (ACommand->NeedsPort ? "ПОРТ " : "") +
      ACommand->Name + (*ACommand->Words ? std::string(" ") + ACommand->Words : "") +
      (ACommand->Options.empty() ? "" : " [ПАРАМЕТРЫ]") + "\n" + ACommand->Summary + "\n";
  if (!ACommand->Options.empty())
    text += "\nПараметры:\n";
  // Options are padded to 20 letters; a flag has a null Value and shows only its name.
  for (const auto& option : ACommand->Options) {
    std::string name = std::string("--") + option.Name;
    if (option.Value)
      name += std::string(" ") + option.Value;
    text += "  " + PadRight(name, 20) + option.Help + "\n";
  }
  return text;
}

}  // namespace

std::string HelpText(const TCommandSpec* ACommand) {
  // A null command selects the overview.
  return ACommand == nullptr ? OverviewHelp() : CommandHelp(ACommand);
}

}  // namespace kiren::cli
