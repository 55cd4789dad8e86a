// The tracing host and the host factory: one readable line per operation, the configuration's
// notes at start, and the trace switched by VYR_TRACE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/ea_list.h"
#include "host/host_factory.h"
#include "host/shortage_guard_host.h"
#include "host/tracing_host.h"
#include "tests/support/test_support.h"

namespace vyr {
namespace {

using testing::MakeHost;
using testing::ReadFile;
using testing::TempDir;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path).value_or(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::unique_ptr<Host> FromEnvironment(const std::vector<std::string>& environment) {
  std::vector<const char*> envp;
  for (const std::string& s : environment) envp.push_back(s.c_str());
  envp.push_back(nullptr);
  return NewHostFromEnvironment(envp.data());
}

class TracingHostTest : public ::testing::Test {
 protected:
  TracingHostTest()
      : host_(MakeHost({"VYR_DRIVE_C=" + root_.path(), "USER_INI=C:\\VYR\\VYR.INI"})),
        tracePath_(dir_ / "trace") {}

  // Runs `calls` on a tracing host over the real host and gives the lines written.
  template <typename Calls>
  std::vector<std::string> Trace(Calls calls) {
    const int fd = open(tracePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    {
      const linuxhost::CodePage* page = host_->config().codePage;
      TracingHost tracing(*host_, fd, true, [page](std::string_view text, std::string* utf8) {
        return linuxhost::CodePageToUtf8(*page, text, utf8);
      });
      calls(tracing);
    }
    return Lines(tracePath_);
  }

  TempDir root_;
  TempDir dir_;
  std::unique_ptr<linuxhost::LinuxHost> host_;
  std::string tracePath_;
};

TEST_F(TracingHostTest, OneLinePerFileOperationWithArgumentsAndOutcome) {
  const auto lines = Trace([](Host& h) {
    FileHandle handle = 0;
    std::uint32_t action = 0;
    h.HostOpen("C:\\VYR.KEY", kCreateIfNew, kAccessReadWrite | kDenyNone, &handle, &action);
    std::uint32_t n = 0;
    h.HostWrite(handle, "abc", 3, &n);
    h.HostClose(handle);
    h.HostCreateDir("C:\\VYR");
    h.HostCreateDir("C:\\VYR");
    h.HostCopy("C:\\VYR.KEY", "C:\\VYR\\COPY.KEY", kCopyReplace);
    h.HostDelete("C:\\NONE");
    h.HostDeleteDir("C:\\VYR");
    h.HostSetLinkBase("C:\\NEW", "C:\\OLD");
    h.HostSetLinkBase(nullptr, nullptr);
    h.HostSetLinkBase("C:\\NEW", nullptr);
  });
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0].rfind("HostOpen C:\\VYR.KEY actions=0x10 mode=0x42 -> 0 ok handle=", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(" action=2"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("HostWrite handle=", 0), 0u);
  EXPECT_NE(lines[1].find("length=3 -> 0 ok written=3"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("HostClose handle=", 0), 0u);
  EXPECT_EQ(lines[3], "HostCreateDir C:\\VYR -> 0 ok");
  EXPECT_EQ(lines[4], "HostCreateDir C:\\VYR -> 5 access-denied");
  EXPECT_EQ(lines[5], "HostCopy C:\\VYR.KEY C:\\VYR\\COPY.KEY options=0x1 -> 0 ok");
  EXPECT_EQ(lines[6], "HostDelete C:\\NONE -> 2 file-not-found");
  EXPECT_EQ(lines[7], "HostDeleteDir C:\\VYR -> 5 access-denied");
  EXPECT_EQ(lines[8], "HostSetLinkBase C:\\NEW C:\\OLD -> 0 ok");
  EXPECT_EQ(lines[9], "HostSetLinkBase (null) (null) -> 0 ok");
  EXPECT_EQ(lines[10], "HostSetLinkBase C:\\NEW (null) -> 87 invalid-parameter");
}

// One line per pair compared, with what was found, and one for the call.
TEST_F(TracingHostTest, ComparedFilesShowWhatEachPairGave) {
  testing::WriteFile(root_ / "A.TXT", "abc");
  testing::WriteFile(root_ / "B.TXT", "abd");
  const auto lines = Trace([](Host& h) {
    FileCompareRequest pairs[3];
    pairs[0].first = "C:\\A.TXT";
    pairs[0].second = "C:\\A.TXT";
    pairs[1].first = "C:\\A.TXT";
    pairs[1].second = "C:\\B.TXT";
    pairs[2].first = "C:\\A.TXT";
    pairs[2].second = "C:\\NONE";
    h.HostCompareFiles(pairs, 3);
  });
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "HostCompareFiles 1/3 C:\\A.TXT C:\\A.TXT -> same");
  EXPECT_EQ(lines[1], "HostCompareFiles 2/3 C:\\A.TXT C:\\B.TXT -> differ from byte 2");
  EXPECT_EQ(lines[2],
            "HostCompareFiles 3/3 C:\\A.TXT C:\\NONE -> 2 file-not-found (second file, opening)");
  EXPECT_EQ(lines[3], "HostCompareFiles count=3 -> 2 file-not-found");
}

TEST_F(TracingHostTest, ExtendedAttributeListsShowTheirNamesAndSizes) {
  testing::WriteFile(root_ / "F", "x");
  const auto lines = Trace([](Host& h) {
    unsigned char list[ea::SingleListSize(9, 5)];
    ea::EncodeSingle(list, ".LONGNAME", 0, "hello", 5);
    h.HostSetEas("C:\\F", list, false);
    unsigned char names[ea::kNameListOverhead + 9];
    ea::EncodeNameList(names, ".LONGNAME");
    unsigned char out[64];
    std::uint32_t needed = 0;
    h.HostQueryEas("C:\\F", names, out, sizeof out, &needed);
    h.HostQueryEas("C:\\F", nullptr, out, 13, &needed);
  });
  const std::vector<std::string> expected = {
      "HostSetEas C:\\F list=[.LONGNAME(5)] writeThrough=0 -> 0 ok",
      "HostQueryEas C:\\F name=.LONGNAME capacity=64 -> 0 ok list=[.LONGNAME(5)]",
      "HostQueryEas C:\\F name=all capacity=13 -> 111 buffer-overflow needed=27",
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
}

TEST_F(TracingHostTest, ShellAndModuleOperations) {
  const auto lines = Trace([](Host& h) {
    const char* value = nullptr;
    h.HostScanEnv("USER_INI", &value);
    h.HostScanEnv("NOT_SET", &value);
    const UiAnchor anchor = h.UiInitialize(0);
    char failure[261];
    ModuleHandle module = 0;
    h.HostLoadModule(failure, sizeof failure, "NOSUCH", &module);
    h.HostLoadModule(failure, sizeof failure, "QUENTAL", &module);
    char text[81];
    h.UiLoadString(anchor, module, 1809, sizeof text, text);
    h.HostFreeModule(module);
    h.UiTerminate(anchor);
    char place[40];
    h.ShellFormatDateTime(0x20EF, 0x6DBD, place);
    for (int i = 0; i < 3; ++i) h.ShellFree(h.ShellAlloc(8, 0));
    h.ShellNextChar("ab");
  });
  const std::vector<std::string> expected = {
      "HostScanEnv USER_INI -> 0 ok value=\"C:\\VYR\\VYR.INI\"",
      "HostScanEnv NOT_SET -> 203 env-var-not-found",
      "UiInitialize options=0x0 -> 1",
      "HostLoadModule NOSUCH -> 2 file-not-found failure=NOSUCH",
      "HostLoadModule QUENTAL -> 0 ok module=1",
      "UiLoadString anchor=1 module=1 id=1809 capacity=81 -> 32 text=\"Originally installed "
      "Archive of \"",
      "HostFreeModule module=1 -> 0 ok",
      "UiTerminate anchor=1 -> 1",
      "ShellFormatDateTime date=0x20ef time=0x6dbd -> 19 text=\"1996-07-15 13:45:58\"",
      "ShellAlloc calls=3 null=0; ShellFree calls=3; ShellNextChar calls=1",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(TracingHostTest, TextsAreShownAsUtf8AndControlBytesEscaped) {
  const auto lines = Trace([](Host& h) {
    h.HostDelete(
        "C:\\B\x81"
        "cher");  // u-umlaut in code page 850
    h.HostDelete("C:\\A\x01");
    h.HostDelete("");
    h.HostDelete(nullptr);
  });
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("HostDelete C:\\B\xC3\xBC"
                           "cher -> ",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("HostDelete C:\\A\\x01 -> ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("HostDelete \"\" -> ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("HostDelete (null) -> ", 0), 0u) << lines[3];
}

// The last line tells how the run ended: the exit code and, when it is not 0, the last
// operation that failed; the ends of searches and size answers do not count as failures.
TEST_F(TracingHostTest, TheLastLineGivesTheExitCodeAndTheLastFailure) {
  testing::MakeDirs(root_ / "D");
  const auto failing = [](Host& h) {
    h.HostDelete("C:\\NONE");
    h.HostCreateDir("C:\\D");
    SearchHandle search = 0;
    FindEntry entry{};
    h.HostFindFirst("C:\\D\\*.TXT", 0, &search, &entry);
    h.HostFindFirst("C:\\*", kMustHaveDirectory, &search, &entry);
    while (h.HostFindNext(search, &entry) == 0) {
    }
    h.HostFindClose(search);
    std::uint32_t needed = 0;
    unsigned char out[4];
    h.HostQueryEas("C:\\D", nullptr, out, sizeof out, &needed);
    h.HostCreateDir("C:\\D\\E");
  };
  auto lines = Trace([&](Host& h) {
    failing(h);
    static_cast<TracingHost&>(h).End(1);
    h.HostDelete("C:\\AFTER");  // nothing is written after the last line
  });
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("ShellAlloc calls=", 0), 0u);
  EXPECT_EQ(lines.back(), "exit 1: HostCreateDir C:\\D -> 5 access-denied");

  lines = Trace([&](Host& h) {
    failing(h);
    static_cast<TracingHost&>(h).End(0);
  });
  EXPECT_EQ(lines.back(), "exit 0");

  lines = Trace([](Host& h) {
    void* block = h.ShellAlloc(8, 0);
    h.ShellFree(block);
    static_cast<TracingHost&>(h).End(1);
  });
  EXPECT_EQ(lines.back(), "exit 1: no host operation failed");
}

// The host inside the shortage guard that the factory puts around every host it makes; null
// when there is no guard.
Host* Guarded(Host* host) {
  auto* guard = dynamic_cast<ShortageGuardHost*>(host);
  return guard != nullptr ? &guard->target() : nullptr;
}

TEST(HostFactoryTest, TraceFileGetsTheConfigurationNotesAndIsAppendedTo) {
  TempDir dir;
  const std::string trace = dir / "run.trace";
  testing::WriteFile(trace, "earlier line\n");
  {
    auto host = FromEnvironment(
        {"VYR_DRIVE_C=" + dir.path(), "VYR_DRIVE_D=" + (dir / "missing"), "VYR_TRACE=" + trace});
    ASSERT_NE(dynamic_cast<TracingHost*>(Guarded(host.get())), nullptr);
    std::uint32_t drive = 0;
    EXPECT_EQ(host->HostQueryBootDrive(&drive), 0u);
  }
  const auto lines = Lines(trace);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "earlier line");
  auto has = [&](const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("drive C: "));
  EXPECT_TRUE(has("drive D: root"));  // why D does not exist
  EXPECT_TRUE(has("code page 850"));
  EXPECT_TRUE(has("HostQueryBootDrive -> 0 ok drive=3"));
  EXPECT_EQ(lines.back().rfind("ShellAlloc calls=", 0), 0u);
}

TEST(HostFactoryTest, NoTraceUnlessAsked) {
  for (const char* setting : {"", "VYR_TRACE=", "VYR_TRACE=0"}) {
    auto host = FromEnvironment({setting});
    EXPECT_NE(dynamic_cast<linuxhost::LinuxHost*>(Guarded(host.get())), nullptr) << setting;
  }
  EXPECT_NE(dynamic_cast<linuxhost::LinuxHost*>(Guarded(NewHostFromEnvironment(nullptr).get())),
            nullptr);
}

TEST(HostFactoryTest, StandardErrorTraceAndAnUnopenableTraceFile) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  {
    auto host = FromEnvironment({"VYR_TRACE=1"});
    std::uint32_t drive = 0;
    host->HostQueryCurrentDisk(&drive);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("HostQueryCurrentDisk -> 0 ok drive=3"), std::string::npos) << err;

  ::testing::internal::CaptureStderr();
  {
    auto host = FromEnvironment({"VYR_TRACE=" + (dir / "no/such/dir/trace")});
    ASSERT_NE(dynamic_cast<TracingHost*>(Guarded(host.get())), nullptr);
    std::uint32_t drive = 0;
    host->HostQueryBootDrive(&drive);
  }
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be opened"), std::string::npos) << err;
  EXPECT_NE(err.find("HostQueryBootDrive -> 0 ok drive=3"), std::string::npos) << err;
}

}  // namespace
}  // namespace vyr

namespace vyr {
namespace {

// A host whose searches run out of memory, and whose moves fail in some other way.
class ThrowingHost final : public ForwardingHost {
 public:
  explicit ThrowingHost(std::unique_ptr<Host> inner)
      : ForwardingHost(*inner), inner_(std::move(inner)) {}
  HostStatus HostFindFirst(const char*, std::uint32_t, SearchHandle*, FindEntry*) override {
    throw std::bad_alloc();
  }
  HostStatus HostMove(const char*, const char*) override { throw std::runtime_error("lost"); }
  UiAnchor UiInitialize(std::uint32_t) override { throw std::bad_alloc(); }

 private:
  std::unique_ptr<Host> inner_;
};

TEST(ShortageGuardHostTest, ExceptionsBecomeTheStatusOfTheOperation) {
  testing::TempDir dir;
  ShortageGuardHost host(
      std::make_unique<ThrowingHost>(testing::MakeHost({"VYR_DRIVE_C=" + dir.path()})));
  SearchHandle search = 0;
  FindEntry entry;
  EXPECT_EQ(host.HostFindFirst("C:\\*", 0, &search, &entry), status::kNotEnoughMemory);
  EXPECT_EQ(host.HostMove("C:\\A", "C:\\B"), status::kIoError);
  EXPECT_EQ(host.UiInitialize(0), 0u);
  std::uint32_t drive = 0;
  EXPECT_EQ(host.HostQueryBootDrive(&drive), status::kOk);
  EXPECT_EQ(drive, 3u);
  EXPECT_EQ(host.ShellAlloc((64u << 20) + 1, 0), nullptr);  // over the largest block
  void* block = host.ShellAlloc(64u << 20, 0);
  EXPECT_NE(block, nullptr);
  host.ShellFree(block);
}

}  // namespace
}  // namespace vyr
