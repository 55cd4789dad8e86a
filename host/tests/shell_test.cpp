// The Linux host's shell library, window system, clock and resource modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/linux/operations/message_module.h"
#include "tests/support/test_support.h"

namespace vyr::linuxhost {
namespace {

using testing::MakeDirs;
using testing::MakeHost;
using testing::TempDir;
using testing::WriteFile;

TEST(ShellMemoryTest, BlocksAreUsableAndGivenBack) {
  auto host = MakeHost({});
  for (const std::uint32_t size : {0u, 1u, 260u, 1u << 20}) {
    auto* block = static_cast<char*>(host->ShellAlloc(size, 0));
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 0x5A, size);
    host->ShellFree(block);
  }
  host->ShellFree(nullptr);
}

TEST(ShellNextCharTest, StepsByTheCodePagesLeadBytes) {
  struct Case {
    const char* page;
    const char* text;
    std::ptrdiff_t step;
  };
  const Case cases[] = {
      {"850", "ab", 1},
      {"850",
       "\x81"
       "a",
       1},                     // single-byte page: no lead bytes
      {"850", "", 0},          // at the terminator: stays
      {"932", "\x95\x5C", 2},  // the second byte is no separator
      {"932", "\xE0\x40", 2},
      {"932", "\xFC\x40", 2},
      {"932",
       "\xA0"
       "a",
       1},  // half-width range: single
      {"932",
       "\x80"
       "a",
       1},
      {"932", "\x95", 1},  // lead byte before the terminator: a character of its own
      {"936", "\x81\x40", 2},
      {"936", "\xFE\xA1", 2},
      {"936",
       "\xFF"
       "a",
       1},
      {"949", "\xB0\xA1", 2},
      {"950", "\xA4\x40", 2},
      {"950",
       "\x7F"
       "a",
       1},
  };
  for (const Case& c : cases) {
    auto host = MakeHost({std::string("VYR_CODEPAGE=") + c.page});
    EXPECT_EQ(host->ShellNextChar(c.text) - c.text, c.step) << c.page << " " << c.text;
  }
  auto host = MakeHost({"VYR_CODEPAGE=932"});
  const char text[] =
      "a\x95\x5C"
      "b";
  const char* p = text;
  std::vector<std::ptrdiff_t> steps;
  while (*p != '\0') {
    p = host->ShellNextChar(p);
    steps.push_back(p - text);
  }
  EXPECT_EQ(steps, (std::vector<std::ptrdiff_t>{1, 3, 4}));
}

TEST(ShellDesktopTest, GivesTheDesktopWhenSetAndItFits) {
  char buffer[260];
  EXPECT_EQ(MakeHost({})->ShellQueryDesktopPath(buffer, sizeof buffer), 0u);
  EXPECT_EQ(MakeHost({"VYR_DESKTOP="})->ShellQueryDesktopPath(buffer, sizeof buffer), 0u);

  auto host = MakeHost({"VYR_DESKTOP=D:\\My Desk"});  // 10 characters
  EXPECT_EQ(host->ShellQueryDesktopPath(buffer, 10), 0u);
  ASSERT_NE(host->ShellQueryDesktopPath(buffer, 11), 0u);
  EXPECT_STREQ(buffer, "D:\\My Desk");
  EXPECT_EQ(host->ShellQueryDesktopPath(nullptr, 260), 0u);

  auto converted =
      MakeHost({"VYR_DESKTOP=C:\\B\xC3\xBC"
                "ro",
                "VYR_CODEPAGE=437"});
  ASSERT_NE(converted->ShellQueryDesktopPath(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer,
               "C:\\B\x81"
               "ro");
}

TEST(ShellFormatDateTimeTest, WritesDateAndTimeWithAFourDigitYear) {
  struct Case {
    PackedDate date;
    PackedTime time;
    const char* text;
  };
  const Case cases[] = {
      {0x20EF, 0x6DBD, "1996-07-15 13:45:58"},  // 15 July 1996, 13:45:59 packs to :58
      {(46 << 9) | (12 << 5) | 30, (5 << 11) | (15 << 5) | 29, "2026-12-30 05:15:58"},
      {0x0021, 0x0000, "1980-01-01 00:00:00"},
      {0xFFFF, 0xFFFF, "2107-15-31 31:63:62"},  // out-of-range fields are written as packed
  };
  auto host = MakeHost({});
  for (const Case& c : cases) {
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "at ");
    const std::int32_t n = host->ShellFormatDateTime(c.date, c.time, buffer + 3);
    EXPECT_EQ(n, 19);
    EXPECT_EQ(std::string(buffer), std::string("at ") + c.text);
    EXPECT_LE(static_cast<std::uint32_t>(n), Host::kMaxDateTimeText);
  }
}

// Sets TZ for one test and puts it back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_.has_value()) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

std::time_t RealtimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(HostQueryDateTimeTest, LocalTimeWithZoneInMinutesWestAndSundayFirst) {
  struct Case {
    const char* zone;
    std::int16_t minutesWest;
  };
  const Case cases[] = {{"UTC0", 0}, {"XST+3", 180}, {"YST-5:30", -330}};
  auto host = MakeHost({});
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    // Bracketed by the clock the host reads: time() reads a coarse clock that can trail it
    // by a tick, and so can name the second before the one the host saw.
    const std::time_t before = RealtimeSeconds();
    DateAndTime now;
    ASSERT_EQ(host->HostQueryDateTime(&now), 0u);
    const std::time_t after = RealtimeSeconds();
    EXPECT_EQ(now.timeZone, c.minutesWest) << c.zone;
    EXPECT_LT(now.hundredths, 100);
    // Local fields plus the zone give back the moment of the call, and its weekday.
    std::tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hours;
    fields.tm_min = now.minutes;
    fields.tm_sec = now.seconds;
    const std::time_t moment = timegm(&fields) + now.timeZone * 60;
    EXPECT_GE(moment, before) << c.zone;
    EXPECT_LE(moment, after) << c.zone;
    EXPECT_EQ(now.weekday, fields.tm_wday) << c.zone;  // timegm fills tm_wday, 0 = Sunday
  }
  EXPECT_EQ(host->HostQueryDateTime(nullptr), status::kInvalidParameter);
}

TEST(WindowSystemTest, AlwaysStartsAndTerminatesOnce) {
  auto host = MakeHost({});
  const UiAnchor anchor = host->UiInitialize(0);
  EXPECT_NE(anchor, 0u);
  EXPECT_TRUE(host->UiTerminate(anchor));
  EXPECT_FALSE(host->UiTerminate(anchor));
}

TEST(BuiltInModuleTest, QuentalHoldsTheOriginalArchiveText) {
  auto host = MakeHost({});
  const UiAnchor anchor = host->UiInitialize(0);
  char failure[261] = "untouched";
  ModuleHandle module = 0;
  ASSERT_EQ(host->HostLoadModule(failure, sizeof failure, "quental", &module), 0u);
  char text[81];
  const std::int32_t n = host->UiLoadString(anchor, module, 1809, sizeof text, text);
  EXPECT_EQ(std::string(text), kOriginalArchiveText);
  EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(text)));
  EXPECT_LE(n, 80);
  EXPECT_EQ(text[n - 1], ' ');  // the date that follows stands apart
  EXPECT_EQ(std::string(text).rfind("Originally installed Archive", 0), 0u);

  EXPECT_LE(host->UiLoadString(anchor, module, 1810, sizeof text, text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(host->HostFreeModule(module), 0u);
  EXPECT_EQ(host->HostFreeModule(module), status::kInvalidHandle);
  EXPECT_LE(host->UiLoadString(anchor, module, 1809, sizeof text, text), 0);  // freed

  EXPECT_EQ(host->HostLoadModule(failure, sizeof failure, "NOSUCH", &module),
            status::kFileNotFound);
  EXPECT_STREQ(failure, "NOSUCH");
  char small[4];
  EXPECT_EQ(host->HostLoadModule(small, sizeof small, "NOSUCH", &module), status::kFileNotFound);
  EXPECT_STREQ(small, "NOS");  // cut to fit, terminated
}

TEST(UiLoadStringTest, CutsAtACharacterBoundary) {
  TempDir dir;
  // 932 text: "a", then two double-byte characters.
  WriteFile(dir / "M.msg", "1 a\x82\xA0\x82\xA2\n2 \x82\n");
  auto host = MakeHost({"VYR_LIBPATH=" + dir.path(), "VYR_CODEPAGE=932"});
  const UiAnchor anchor = host->UiInitialize(0);
  ModuleHandle module = 0;
  char failure[16];
  ASSERT_EQ(host->HostLoadModule(failure, sizeof failure, "M", &module), 0u);
  struct Case {
    std::uint32_t id;
    std::int32_t capacity;
    std::int32_t chars;
    const char* text;
  };
  const Case cases[] = {
      {1, 6, 3, "a\x82\xA0\x82\xA2"},
      {1, 5, 2, "a\x82\xA0"},
      {1, 4, 2, "a\x82\xA0"},
      {1, 3, 1, "a"},
      {1, 2, 1, "a"},
      {1, 1, 0, ""},
      {2, 8, 1, "\x82"},  // a lone lead byte at the end is one character
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(host->UiLoadString(anchor, module, c.id, c.capacity, buffer), c.chars) << c.capacity;
    EXPECT_STREQ(buffer, c.text) << c.capacity;
  }
  char buffer[16] = "untouched";
  EXPECT_LE(host->UiLoadString(anchor, module, 1, 0, buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_LE(host->UiLoadString(anchor + 1, module, 1, 16, buffer), 0);  // unknown anchor
  ASSERT_TRUE(host->UiTerminate(anchor));
  EXPECT_LE(host->UiLoadString(anchor, module, 1, 16, buffer), 0);  // terminated anchor
}

TEST(MessageFileTest, LinesDefineStrings) {
  const MessageTable table = ParseMessageText(
      "# comment\r\n"
      "1809 Erstes Archiv vom \r\n"
      "1809 second definition\n"
      "\n"
      "12\tTab separated\n"
      "007 leading zeros\n"
      "13  two spaces keep one\n"
      "14 \n"
      "15\n"
      "x16 letters first\n"
      " 17 space first\n"
      "18x nineteen\n"
      "19:colon\n"
      "4294967296 too large\n"
      "4294967295 largest\n"
      "20 inner\rcarriage return\n"
      "21 last line without end");
  const MessageTable expected = {
      {1809, "Erstes Archiv vom "},
      {12, "Tab separated"},
      {7, "leading zeros"},
      {13, " two spaces keep one"},
      {14, ""},
      {4294967295u, "largest"},
      {20, "inner\rcarriage return"},
      {21, "last line without end"},
  };
  EXPECT_EQ(table, expected);
  EXPECT_TRUE(ParseMessageText("").empty());
  EXPECT_TRUE(ParseMessageText("\n\r\n#\n").empty());
}

TEST(MessageFileTest, ModuleIsTheFirstFileFoundOnTheLibraryPath) {
  TempDir dir;
  MakeDirs(dir / "one");
  MakeDirs(dir / "two");
  MakeDirs(dir / "three/quental.msg");  // a directory of that name is no module
  WriteFile(dir / "two/quental.MSG", "1809 from two\n");
  WriteFile(dir / "two/Other.msg", "1 other\n");
  auto load = [&](const std::string& libPath, const char* name, std::string* text) {
    auto host = MakeHost({"VYR_LIBPATH=" + libPath});
    const UiAnchor anchor = host->UiInitialize(0);
    char failure[261] = "";
    ModuleHandle module = 0;
    const HostStatus s = host->HostLoadModule(failure, sizeof failure, name, &module);
    char buffer[81] = "";
    if (s == 0) host->UiLoadString(anchor, module, name[0] == 'O' ? 1 : 1809, 81, buffer);
    *text = s == 0 ? buffer : failure;
    return s;
  };
  std::string text;
  const std::string one = dir / "one", two = dir / "two", three = dir / "three";
  EXPECT_EQ(load(three + ":" + one + ":" + two, "QUENTAL", &text), 0u);
  EXPECT_EQ(text, "from two");
  EXPECT_EQ(load(two, "Other", &text), 0u);
  EXPECT_EQ(text, "other");

  WriteFile(dir / "one/QUENTAL.msg", "1809 from one\n");
  EXPECT_EQ(load(one + ":" + two, "Quental", &text), 0u);
  EXPECT_EQ(text, "from one");
  EXPECT_EQ(load(two + ":" + one, "QUENTAL", &text), 0u);
  EXPECT_EQ(text, "from two");

  // Set but holding no such file: the built-in module does not stand in.
  EXPECT_EQ(load(one, "OTHER", &text), status::kFileNotFound);
  EXPECT_EQ(text, "OTHER");
  EXPECT_EQ(load(dir / "missing", "QUENTAL", &text), status::kFileNotFound);
  EXPECT_EQ(text, "QUENTAL");
  // A name never leads out of the module directories.
  WriteFile(dir / "outside.msg", "1 outside\n");
  EXPECT_EQ(load(one, "../outside", &text), status::kFileNotFound);
  EXPECT_EQ(load(one, "", &text), status::kFileNotFound);
}

}  // namespace
}  // namespace vyr::linuxhost
