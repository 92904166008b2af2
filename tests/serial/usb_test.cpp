// Port discovery over sysfs trees built in a temporary directory, the virtual readers
// registry and the device-node listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/usb.h"
#include "serial/virtual_readers.h"
#include "support/temp_dir.h"

namespace kiren {
namespace {

namespace fs = std::filesystem;

using test::TTempDir;

// Creates any missing parent directories, then writes AText followed by a newline, so an empty
// AText still leaves a file holding just "\n"; the device-node listing test relies on this to make
// plain files stand in for nodes.
void WriteFile(const fs::path& AFile, const std::string& AText) {
  fs::create_directories(AFile.parent_path());
  std::ofstream(AFile) << AText << "\n";
}

// A sysfs tree laid out as the kernel does it: class/tty/<tty> links to the tty's
// directory below the USB interface; its "device" link points at the interface (cdc_acm)
// or at the usb-serial port directory (ttyUSB), whose parents hold the USB attributes.
class TSysfs {
 public:
  explicit TSysfs(const std::string& ARoot) : FRoot(ARoot) {
    // class/tty exists from the start, so a tree with no ttys added is still a valid, empty sysfs
    // rather than a missing one.
    fs::create_directories(FRoot / "class" / "tty");
  }
  const fs::path& Root() const { return FRoot; }

  struct TUsb {
    std::string Tty, Vid, Pid, Rev = "0200", Product;
    bool UsbSerial = false;  // ttyUSB layout: one more level below the interface
  };

  void AddUsb(const TUsb& A) {
    // The USB device directory holds the attributes discovery reads (product only when given); the
    // interface directory "1-<tty>:1.0" sits below it, and for the ttyUSB layout the tty hangs one
    // level deeper, e.g. .../1-ttyUSB0:1.0/ttyUSB0/tty/ttyUSB0.
    const fs::path Dev = FRoot / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + A.Tty);
    WriteFile(Dev / "idVendor", A.Vid);
    WriteFile(Dev / "idProduct", A.Pid);
    WriteFile(Dev / "bcdDevice", A.Rev);
    if (!A.Product.empty())
      WriteFile(Dev / "product", A.Product);
    fs::path Parent = Dev / ("1-" + A.Tty + ":1.0");
    if (A.UsbSerial)
      Parent /= A.Tty;
    AddTty(A.Tty, Parent);
  }

  // A tty whose device is not on USB (a built-in UART) or, with an empty device, a
  // virtual console.
  void AddOther(const std::string& ATty, bool AWithDevice) {
    if (AWithDevice) {
      AddTty(ATty, FRoot / "devices/platform/serial8250");
    } else {
      // A virtual console gets a class/tty link but no "device" link, so discovery finds no device
      // behind it.
      fs::create_directories(FRoot / "devices/virtual/tty" / ATty);
      fs::create_directory_symlink(fs::path("../../devices/virtual/tty") / ATty,
                                   FRoot / "class/tty" / ATty);
    }
  }

 private:
  // Both links are relative, so the tree resolves wherever the temporary root lies; for ADevice
  // .../serial8250 the tty directory is .../serial8250/tty/ttyS0 and its "device" link is "../..".
  void AddTty(const std::string& ATty, const fs::path& ADevice) {
    const fs::path TtyDir = ADevice / "tty" / ATty;
    fs::create_directories(TtyDir);
    fs::create_directory_symlink(fs::relative(ADevice, TtyDir), TtyDir / "device");
    fs::create_directory_symlink(fs::relative(TtyDir, FRoot / "class/tty"),
                                 FRoot / "class/tty" / ATty);
  }

  fs::path FRoot;
};

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tmp.Path().empty());
    Readers = Tmp.Path() + "/readers";
  }
  std::vector<std::string> List(const std::string& AFilter = kReaderPidVid) {
    // The seeded entry checks that EnumComPorts replaces the vector's contents instead of
    // appending to them.
    std::vector<std::string> L = {"stale entry"};
    EnumComPorts(L, AFilter, Sys.Root().string(), Readers);
    return L;
  }

  TTempDir Tmp;
  // Declared after Tmp so that Tmp's path exists when this member is built; members initialise in
  // declaration order.
  TSysfs Sys{Tmp.Path() + "/sys"};
  std::string Readers;
};

TEST_F(Discovery, ReadsUsbAttributesOfEachTty) {
  Sys.AddUsb({"ttyACM0", "0483", "5740", "0200", "Кирен-М1"});
  Sys.AddUsb({"ttyUSB0", "10c4", "ea60", "0100", "", true});
  Sys.AddOther("ttyS0", true);
  Sys.AddOther("tty1", false);
  std::vector<TUSBDevInfo> Seen;
  // Only the two USB ttys are reported, ttyS0 and tty1 are not; hex IDs come back upper-cased
  // ("10c4" gives VID_10C4), and a device without a product gets the generic "USB Serial Device"
  // friendly name.
  EnumUsbDevices([&](const TUSBDevInfo& I) { Seen.push_back(I); }, Sys.Root().string());
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].Port, "ttyACM0");
  EXPECT_EQ(Seen[0].HardwareID, "USB\\VID_0483&PID_5740&REV_0200");
  EXPECT_EQ(Seen[0].DeviceDesc, "Кирен-М1");
  EXPECT_EQ(Seen[0].FriendlyName, "Кирен-М1 (ttyACM0)");
  EXPECT_EQ(Seen[1].Port, "ttyUSB0");
  EXPECT_EQ(Seen[1].HardwareID, "USB\\VID_10C4&PID_EA60&REV_0100");
  EXPECT_EQ(Seen[1].FriendlyName, "USB Serial Device (ttyUSB0)");

  EnumUsbDevices(nullptr, Sys.Root().string());  // nothing to call: no crash
  Seen[0].Clear();
  EXPECT_TRUE(Seen[0].Port.empty() && Seen[0].HardwareID.empty() && Seen[0].FriendlyName.empty() &&
              Seen[0].DeviceDesc.empty());
}

TEST_F(Discovery, FilterOnHardwareId) {
  Sys.AddUsb({"ttyACM0", "0483", "5741", "0200", "Other"});
  Sys.AddUsb({"ttyACM1", "0483", "5740", "0200", "Reader"});
  Sys.AddUsb({"ttyUSB3", "1a86", "7523", "0254", "", true});
  Sys.AddOther("ttyS0", true);
  // Only ttyACM1 carries VID_0483&PID_5740; ttyACM0 differs in the PID, and the others differ in
  // both IDs or are not on USB.
  EXPECT_EQ(List(), std::vector<std::string>({"ttyACM1"}));
  // The hardware ID is upper-cased, the filter is taken as it is.
  EXPECT_EQ(List("VID_1A86&PID_7523"), std::vector<std::string>({"ttyUSB3"}));
  // The lower-case filter cannot match, because the hardware ID it is searched in has been
  // upper-cased.
  EXPECT_TRUE(List("vid_1a86&pid_7523").empty());
  EXPECT_EQ(List("VID_0483"), std::vector<std::string>({"ttyACM0", "ttyACM1"}));
}

TEST_F(Discovery, EnumerationOrderIsNotNumeric) {
  Sys.AddUsb({"ttyACM2", "0483", "5740", "0200", "Reader"});
  Sys.AddUsb({"ttyACM10", "0483", "5740", "0200", "Reader"});
  // Discovery does not sort numerically, so ttyACM10 comes before ttyACM2; callers that want
  // numeric order must sort the listing themselves.
  EXPECT_EQ(List(), std::vector<std::string>({"ttyACM10", "ttyACM2"}));
}

TEST_F(Discovery, MissingSysfsGivesAnEmptyList) {
  std::vector<std::string> L = {"old"};
  // A missing sysfs root is no error: the previous contents are cleared and the list stays empty.
  EnumComPorts(L, kReaderPidVid, Tmp.Path() + "/nowhere", Readers);
  EXPECT_TRUE(L.empty());
}

TEST_F(Discovery, VirtualReadersFollowUsbDevices) {
  Sys.AddUsb({"ttyACM0", "0483", "5740", "0200", "Reader"});
  // Registering with this process's own pid keeps every entry live, so only the filter decides
  // which of them are listed.
  const long Me = static_cast<long>(getpid());
  ASSERT_FALSE(RegisterVirtualReader(
                   {"USB\\VID_0483&PID_5740&REV_0200", "Sim (pts/7)", "pts/7", Me}, Readers)
                   .empty());
  ASSERT_FALSE(
      RegisterVirtualReader({"usb\\vid_0483&pid_5740", "Lower (pts/8)", "pts/8", Me}, Readers)
          .empty());
  ASSERT_FALSE(
      RegisterVirtualReader({"USB\\VID_0483&PID_5740", "Serial (pts/9)", "", Me}, Readers).empty());
  ASSERT_FALSE(
      RegisterVirtualReader({"USB\\VID_0483&PID_5740", "No port here", "", Me}, Readers).empty());
  ASSERT_FALSE(
      RegisterVirtualReader({"USB\\VID_0483&PID_5741", "Other (pts/5)", "pts/5", Me}, Readers)
          .empty());
  // Virtual readers come after USB ttys; the lower-case ID still matches once upper-cased; an
  // empty port is taken from the friendly name ("pts/9") or stays empty when the name holds none;
  // the PID_5741 entry is filtered out.
  EXPECT_EQ(List(), std::vector<std::string>({"ttyACM0", "pts/7", "pts/8", "pts/9", ""}));
}

TEST(PortNames, DeviceNodeListing) {
  TTempDir Dev;
  for (const char* N :
       {"ttyS10", "ttyS2", "ttyUSB1", "ttyACM0", "ttyS0", "tty5", "ttyS", "console", "ttySx1"})
    WriteFile(fs::path(Dev.Path()) / N, "");
  std::string Ports = "old";
  ASSERT_TRUE(TMyComPort::EnumComPorts(Ports, Dev.Path()));
  // Only ttyS, ttyUSB and ttyACM names with a numeric suffix are listed, ordered by that number
  // (ttyACM0 and ttyS0 tie at 0), each followed by "\r\n".
  EXPECT_EQ(Ports, "ttyACM0\r\nttyS0\r\nttyUSB1\r\nttyS2\r\nttyS10\r\n");
  // A missing directory gives false and leaves the string empty, not holding its old contents.
  EXPECT_FALSE(TMyComPort::EnumComPorts(Ports, Dev.Path() + "/none"));
  EXPECT_EQ(Ports, "");
}

// A process id that has just ended.
long DeadPid() {
  const pid_t Child = fork();
  if (Child == 0)
    _exit(0);
  // Reaping the child means its pid names no process, at least until the system hands it out
  // again.
  waitpid(Child, nullptr, 0);
  return static_cast<long>(Child);
}

TEST(VirtualReaders, RegisterListUnregister) {
  TTempDir Tmp;
  const std::string Dir = Tmp.Path() + "/a/readers";
  const TVirtualReader Live{"USB\\VID_0483&PID_5740&REV_0200", "Кирен-М1 sim\n(pts/4)", "pts/4",
                            static_cast<long>(getpid())};
  const std::string Path = RegisterVirtualReader(Live, Dir);
  ASSERT_FALSE(Path.empty());
  struct stat St {};
  ASSERT_EQ(stat(Dir.c_str(), &St), 0);
  // The intermediate directory "a" is created too, and the readers directory is made with mode
  // 0700.
  EXPECT_EQ(St.st_mode & 0777, 0700u);

  const std::string Stale =
      RegisterVirtualReader({"USB\\VID_0483&PID_5740", "Gone (pts/5)", "pts/5", DeadPid()}, Dir);
  ASSERT_FALSE(Stale.empty());
  WriteFile(fs::path(Dir) / "garbage.reader", "no fields here");
  // 2^32 + 1 narrows to pid 1, which is always alive: the entry must not pass for live.
  WriteFile(fs::path(Dir) / "huge.reader", "HardwareID=USB\\VID_0483&PID_5740\nPid=4294967297");

  const auto Listed = ListVirtualReaders(Dir);
  ASSERT_EQ(Listed.size(), 1u);
  EXPECT_EQ(Listed[0].HardwareID, Live.HardwareID);
  EXPECT_EQ(Listed[0].FriendlyName, "Кирен-М1 sim (pts/4)");  // kept on one line
  EXPECT_EQ(Listed[0].Port, "pts/4");
  EXPECT_EQ(Listed[0].Pid, Live.Pid);
  // Listing removes the entry of a process that has died, but it leaves an unparsable file where
  // it is and does not list it.
  EXPECT_FALSE(fs::exists(Stale));  // the dead process's entry is removed
  EXPECT_TRUE(fs::exists(fs::path(Dir) / "garbage.reader"));

  UnregisterVirtualReader(Path);
  EXPECT_FALSE(fs::exists(Path));
  EXPECT_TRUE(ListVirtualReaders(Dir).empty());
  for (const auto& E : fs::directory_iterator(Dir))  // no temporary files left behind
    EXPECT_NE(E.path().filename().string().front(), '.') << E.path();
  UnregisterVirtualReader(Path);  // twice: harmless
  EXPECT_TRUE(ListVirtualReaders(Tmp.Path() + "/none").empty());
}

TEST(VirtualReaders, DefaultDirectoryFollowsXdgRuntimeDir) {
  TTempDir Tmp;
  const char* Old = std::getenv("XDG_RUNTIME_DIR");
  const std::string Saved = Old ? Old : "";
  setenv("XDG_RUNTIME_DIR", Tmp.Path().c_str(), 1);
  const std::string Dir = VirtualReadersDir();
  // With XDG_RUNTIME_DIR set, the directory is <runtime dir>/kiren/readers, created with mode
  // 0700.
  EXPECT_EQ(Dir, Tmp.Path() + "/kiren/readers");
  struct stat St {};
  ASSERT_EQ(stat(Dir.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the per-user directory under /tmp is used; the original value is
  // restored below only if it was set before.
  EXPECT_EQ(VirtualReadersDir(), "/tmp/kiren-" + std::to_string(getuid()) + "/readers");
  if (Old)
    setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
}

}  // namespace
}  // namespace kiren
