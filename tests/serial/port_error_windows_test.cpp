// The port on Windows without a device: what the system's error codes mean to it, their
// texts, the port's device names and the settings record the system's parser makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "serial/com_port.h"
#include "serial/port_error.h"

namespace kiren {
namespace {

using C = TPortCondition;

TEST(PortErrorsWindows, SystemCodesToConditionAndCode) {
  struct TCase {
    DWORD Error;
    bool WhileOpen;
    TPortCondition Condition;
    std::uint32_t Code;
  };
  const TCase Cases[] = {
      // Opening: no such device is "not found" (code 2); a held port is refused as access
      // denied or a sharing violation.
      {ERROR_FILE_NOT_FOUND, false, C::NotFound, 2},
      {ERROR_PATH_NOT_FOUND, false, C::NotFound, 2},
      {ERROR_DEVICE_REMOVED, false, C::NotFound, 2},
      {ERROR_DEV_NOT_EXIST, false, C::NotFound, 2},
      {ERROR_ACCESS_DENIED, false, C::Busy, ERROR_ACCESS_DENIED},
      {ERROR_SHARING_VIOLATION, false, C::Busy, ERROR_SHARING_VIOLATION},
      // On an open handle the driver's device errors mean the device was unplugged.
      {ERROR_ACCESS_DENIED, true, C::Gone, ERROR_ACCESS_DENIED},
      {ERROR_BAD_COMMAND, true, C::Gone, ERROR_BAD_COMMAND},
      {ERROR_DEVICE_REMOVED, true, C::Gone, ERROR_DEVICE_REMOVED},
      {ERROR_GEN_FAILURE, true, C::Gone, ERROR_GEN_FAILURE},
      {ERROR_OPERATION_ABORTED, true, C::Gone, ERROR_OPERATION_ABORTED},
      {ERROR_NOT_READY, true, C::Gone, ERROR_NOT_READY},  // Wine, when the line hangs up
      {ERROR_DEVICE_NOT_CONNECTED, true, C::Gone, ERROR_DEVICE_NOT_CONNECTED},
      {ERROR_FILE_NOT_FOUND, true, C::Other, ERROR_FILE_NOT_FOUND},
      {ERROR_INVALID_HANDLE, true, C::Closed, 6},
      {ERROR_TIMEOUT, true, C::TimedOut, ERROR_TIMEOUT},
      {ERROR_SEM_TIMEOUT, true, C::TimedOut, ERROR_SEM_TIMEOUT},
      {ERROR_INVALID_PARAMETER, true, C::Other, ERROR_INVALID_PARAMETER},
      {ERROR_SUCCESS, true, C::None, 0},
  };
  for (const TCase& T : Cases) {
    const TPortError E = PortErrorOf(static_cast<int>(T.Error), T.WhileOpen);
    EXPECT_EQ(E.Condition, T.Condition) << T.Error << (T.WhileOpen ? " open" : " opening");
    EXPECT_EQ(E.Code, T.Code) << T.Error << (T.WhileOpen ? " open" : " opening");
  }
  // The port's own conditions read back as themselves (not found and busy while opening).
  for (const C Condition : {C::NotFound, C::Closed, C::Gone, C::Busy, C::TimedOut, C::Other}) {
    const TPortError E = PortError(Condition);
    const bool WhileOpen = Condition != C::NotFound && Condition != C::Busy;
    EXPECT_EQ(PortErrorOf(static_cast<int>(E.Code), WhileOpen).Condition, Condition)
        << static_cast<int>(Condition);
  }
}

TEST(PortErrorsWindows, TextsFromTheSystem) {
  EXPECT_EQ(ComErrorText(ERROR_FILE_NOT_FOUND), "COM-порт не найден");
  EXPECT_EQ(ComErrorText(ERROR_INVALID_HANDLE), "COM-порт закрыт");
  wchar_t Raw[512] = {};
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_ACCESS_DENIED, 0, Raw, 512, nullptr),
            0u);
  const std::string Text = ComErrorText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(Text.empty());
  EXPECT_EQ(std::string(" .\r\n").find(Text.back()), std::string::npos) << Text;
  // A code the system has no text for still gives one.
  EXPECT_FALSE(ComErrorText(0x2FFFFFFF).empty());
}

TEST(ComPortWindows, DeviceNames) {
  struct TCase {
    const char* Name;
    const char* Port;
  };
  const TCase Cases[] = {
      {"COMKirenNone12", "COMKirenNone12"},
      {"\\\\.\\COMKirenNone12", "COMKirenNone12"},
      {"\\\\.\\", ""},
  };
  for (const TCase& T : Cases) {
    TMyComPort Port;
    EXPECT_FALSE(Port.Open(T.Name, true)) << T.Name;
    EXPECT_EQ(Port.Port(), T.Port) << T.Name;
    EXPECT_EQ(Port.LastErrorCode(), 2u) << T.Name;
    EXPECT_EQ(Port.LastCondition(), C::NotFound) << T.Name;
    EXPECT_EQ(Port.LastErrorStr(), "COM-порт не найден") << T.Name;
  }
  // A port number names the built-in port; 0 names none.
  TMyComPort Port;
  EXPECT_FALSE(Port.Open(0));
  EXPECT_EQ(Port.LastErrorCode(), 2u);
  EXPECT_FALSE(Port.Open(250));
  EXPECT_EQ(Port.Port(), "COM250");
}

// The default settings are what the system's own parser makes of "baud=9600 parity=N data=8
// stop=1" in a zero-filled record, with both modem lines disabled. Binary mode is the port's
// own addition: Windows does binary transfers only, and its parser may leave the bit clear.
TEST(ComPortWindows, DefaultSettingsAreTheSystemsDefinition) {
  ::DCB D;
  ZeroMemory(&D, sizeof D);
  D.DCBlength = sizeof D;
  ASSERT_TRUE(BuildCommDCBW(L"baud=9600 parity=N data=8 stop=1", &D));
  D.fDtrControl = DTR_CONTROL_DISABLE;
  D.fRtsControl = RTS_CONTROL_DISABLE;
  D.XonChar = 0;
  const TMyDCB Mine;
  EXPECT_EQ(Mine.BaudRate(), D.BaudRate);
  EXPECT_EQ(Mine.ByteSize(), D.ByteSize);
  EXPECT_EQ(Mine.Parity(), D.Parity);
  EXPECT_EQ(Mine.StopBits(), D.StopBits);
  EXPECT_TRUE(Mine.FlagBinary());
  EXPECT_EQ(Mine.FlagOutxCtsFlow(), D.fOutxCtsFlow != 0);
  EXPECT_EQ(Mine.FlagOutxDsrFlow(), D.fOutxDsrFlow != 0);
  EXPECT_EQ(Mine.FlagOutX(), D.fOutX != 0);
  EXPECT_EQ(Mine.FlagInX(), D.fInX != 0);
  EXPECT_EQ(Mine.FlagDtrControl(), D.fDtrControl);
  EXPECT_EQ(Mine.FlagRtsControl(), D.fRtsControl);
  std::uint32_t Flags = 0;  // every flag bit at once, from the record's own layout
  D.fBinary = TRUE;
  std::memcpy(&Flags, reinterpret_cast<const char*>(&D) + offsetof(kiren::DCB, flags), 4);
  EXPECT_EQ(Mine.DCB().flags, Flags);
}

}  // namespace
}  // namespace kiren
