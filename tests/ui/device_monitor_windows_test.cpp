// The device monitor's window under real WM_DEVICECHANGE messages: a COM port's arrival and
// removal sent to it, and a device-tree change broadcast to every top-level window, each ask
// the target for one port-list refresh, delivered after the notice has returned.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstddef>
#include <cwchar>
#include <memory>

#include "ui/device_monitor.h"

namespace kiren {
namespace {

class TQtCoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FApp = std::make_unique<QCoreApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[16] = "kiren-test";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QCoreApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtCoreEnvironment);

// Counts the refresh requests it receives.
class TRefreshCounter : public QObject {
 public:
  int Refreshes = 0;

 protected:
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == TRefreshPortsEvent::kType &&
        static_cast<TRefreshPortsEvent*>(AEvent)->WParam == 1) {
      ++Refreshes;
      return true;
    }
    return QObject::event(AEvent);
  }
};

// The monitor's window in this process.
HWND MonitorWindow() {
  for (HWND w = ::FindWindowExW(nullptr, nullptr, L"KirenDeviceMonitor", nullptr); w;
       w = ::FindWindowExW(nullptr, w, L"KirenDeviceMonitor", nullptr)) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid == ::GetCurrentProcessId())
      return w;
  }
  return nullptr;
}

// The notice a COM port's driver sends, for the port APort.
struct TPortNotice {
  explicit TPortNotice(const wchar_t* APort) {
    Port.dbcp_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) +
                                        (std::wcslen(APort) + 1) * sizeof(wchar_t));
    Port.dbcp_devicetype = DBT_DEVTYP_PORT;
    std::wcscpy(Port.dbcp_name, APort);
  }
  union {
    DEV_BROADCAST_PORT_W Port;
    char Room[sizeof(DEV_BROADCAST_PORT_W) + 32 * sizeof(wchar_t)];
  };
};

// True when this process can make a window at all: Wine without a display cannot.
bool WindowsCanBeMade() {
  const HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
  if (!probe)
    return false;
  ::DestroyWindow(probe);
  return true;
}

TEST(DeviceMonitorWindows, PortNoticesAskForOneRefreshEach) {
  if (!WindowsCanBeMade())
    GTEST_SKIP() << "no window can be made here (Wine without a display: run under xvfb-run)";
  TRefreshCounter target;
  {
    TDeviceMonitor monitor(&target, QString());
    ASSERT_TRUE(monitor.SystemNoticesActive());
    const HWND window = MonitorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));

    TPortNotice com5(L"COM5");
    int expected = 0;
    for (const WPARAM change : {WPARAM{DBT_DEVICEARRIVAL}, WPARAM{DBT_DEVICEREMOVECOMPLETE}}) {
      EXPECT_EQ(::SendMessageW(window, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(&com5)),
                TRUE)
          << change;
      EXPECT_EQ(target.Refreshes, expected) << "posted, not run inside the notice";
      QCoreApplication::sendPostedEvents(&target);
      EXPECT_EQ(target.Refreshes, ++expected) << change;
    }

    // What the system broadcasts to every top-level window when devices change.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0,
                          SMTO_ABORTIFHUNG, 5000, &result);
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.Refreshes, ++expected) << "broadcast";
  }
  // The window goes with the monitor.
  EXPECT_EQ(MonitorWindow(), nullptr);
}

}  // namespace
}  // namespace kiren
