// Discovery on Windows against devices of the Ports setup class that the test registers
// through SetupDi (as a driver's setup would), and the registry's serial device map.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/usb.h"
#include "serial/virtual_readers.h"
#include "support/ports_class_windows.h"

namespace kiren {
namespace {

// Every device this test registers carries this description, so that devices left behind by
// an aborted run are found and removed.
const wchar_t kTestDesc[] = L"kiren discovery test";

struct TTestDevice {
  std::wstring HardwareID;
  std::wstring FriendlyName;  // empty: none
  std::wstring PortName;      // empty: no PortName value
};

class DiscoveryWindows : public ::testing::Test {
 protected:
  void SetUp() override { test::RemovePortsClassDevices(kTestDesc); }
  void TearDown() override { test::RemovePortsClassDevices(kTestDesc); }

  // Registers one Ports-class device as a setup program does.
  static void Register(const TTestDevice& ADevice) {
    ASSERT_NO_THROW(test::RegisterPortsClassDevice(ADevice.HardwareID, ADevice.FriendlyName,
                                                   ADevice.PortName, kTestDesc));
  }

  // The test's own devices as discovery reports them, in the order it reports them.
  static std::vector<TUSBDevInfo> TestDevices() {
    std::vector<TUSBDevInfo> Seen;
    EnumUsbDevices([&](const TUSBDevInfo& AInfo) {
      if (AInfo.DeviceDesc == "kiren discovery test")
        Seen.push_back(AInfo);
    });
    return Seen;
  }
};

TEST_F(DiscoveryWindows, ReaderPortsAmongRegisteredDevices) {
  std::vector<std::string> Before;
  EnumComPorts(Before, kReaderPidVid);

  Register({L"USB\\VID_0483&PID_5740&REV_0200", L"Кирен-М1 (COM5)", L"COM5"});
  Register({L"USB\\VID_0483&PID_5741&REV_0200", L"Other (COM6)", L"COM6"});
  // No PortName value: the port comes from the friendly name.
  Register({L"usb\\vid_0483&pid_5740", L"USB Serial Device (COM9)", L""});

  const std::vector<TUSBDevInfo> Seen = TestDevices();
  ASSERT_EQ(Seen.size(), 3u) << "registered devices are listed as present";
  std::vector<std::string> Ours;
  for (const TUSBDevInfo& I : Seen) {
    SCOPED_TRACE(I.FriendlyName);
    if (I.HardwareID == "USB\\VID_0483&PID_5740&REV_0200") {
      EXPECT_EQ(I.Port, "COM5");
      EXPECT_EQ(I.FriendlyName, "Кирен-М1 (COM5)");
    } else if (I.HardwareID == "USB\\VID_0483&PID_5741&REV_0200") {
      EXPECT_EQ(I.Port, "COM6");
    } else {
      EXPECT_EQ(I.HardwareID, "usb\\vid_0483&pid_5740");
      EXPECT_EQ(I.Port, "COM9");
    }
    if (HardwareIdMatches(I.HardwareID, kReaderPidVid))
      Ours.push_back(I.Port);
  }

  // The reader's ports in the order of enumeration, after what was there before.
  std::vector<std::string> Listed;
  EnumComPorts(Listed, kReaderPidVid);
  std::vector<std::string> Want = Before;
  Want.insert(Want.end(), Ours.begin(), Ours.end());
  EXPECT_EQ(Listed, Want);
  EXPECT_NE(std::find(Listed.begin(), Listed.end(), "COM5"), Listed.end());
  EXPECT_NE(std::find(Listed.begin(), Listed.end(), "COM9"), Listed.end());
  EXPECT_EQ(std::find(Listed.begin(), Listed.end(), "COM6"), Listed.end());

  test::RemovePortsClassDevices(kTestDesc);
  EXPECT_TRUE(TestDevices().empty());
  EnumComPorts(Listed, kReaderPidVid);
  EXPECT_EQ(Listed, Before);
}

TEST(VirtualReadersWindows, NoneOnWindows) {
  EXPECT_TRUE(VirtualReadersDir().empty());
  EXPECT_TRUE(RegisterVirtualReader({"USB\\VID_0483&PID_5740", "sim (COM3)", "COM3", 1}).empty());
  EXPECT_TRUE(ListVirtualReaders().empty());
}

// The registry's serial device map, sorted by port number.
TEST(PortListingWindows, SerialDeviceMapByNumber) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  auto Set = [&](const wchar_t* AName, const std::wstring& AData) {
    ASSERT_EQ(RegSetValueExW(Key, AName, 0, REG_SZ, reinterpret_cast<const BYTE*>(AData.c_str()),
                             static_cast<DWORD>((AData.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  Set(L"\\Device\\KirenTest212", L"COM212");
  Set(L"\\Device\\KirenTest23", L" COM23 ");
  std::string Ports;
  const bool Ok = TMyComPort::EnumComPorts(Ports);
  RegDeleteValueW(Key, L"\\Device\\KirenTest212");
  RegDeleteValueW(Key, L"\\Device\\KirenTest23");
  RegCloseKey(Key);
  ASSERT_TRUE(Ok);
  const auto At23 = Ports.find("COM23\r\n");
  const auto At212 = Ports.find("COM212\r\n");
  ASSERT_NE(At23, std::string::npos) << Ports;
  ASSERT_NE(At212, std::string::npos) << Ports;
  EXPECT_LT(At23, At212) << Ports;
  EXPECT_TRUE(At23 == 0 || Ports.compare(At23 - 2, 2, "\r\n") == 0) << "trimmed: " << Ports;
}

}  // namespace
}  // namespace kiren
