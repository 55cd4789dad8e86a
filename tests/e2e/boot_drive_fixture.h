// A boot drive as an installation leaves it: CONFIG.SYS, start-up files, the two profiles and
// a desktop tree with long names, nested folders, a hidden and a read-only file. Plus the
// environment that runs vyr-mkarchive on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace vyr::e2e {

// The text that the test's own message module gives string 1809.
inline constexpr const char* kMenuText = "Original installation of ";

class BootDriveTest : public ::testing::Test {
 public:
  BootDriveTest() {
    using testing::MakeDirs;
    using testing::SetXattr;
    using testing::WriteFile;
    WriteFile(c_ / "CONFIG.SYS", "MEMORY=AUTO\r\nSHELL=C:\\VYR\\VYRSHELL.EXE\r\n");
    SetXattr(c_ / "CONFIG.SYS", "user.DOSATTRIB", "0x20");
    WriteFile(c_ / "STARTUP.CMD", "@ECHO OFF\r\n");
    SetXattr(c_ / "STARTUP.CMD", "user.DOSATTRIB", "0x21");
    chmod((c_ / "STARTUP.CMD").c_str(), 0444);
    MakeDirs(c_ / "VYR");
    WriteFile(c_ / "VYR/VYR.INI", "[Desktop]\r\nIconSize=Large\r\n");
    SetXattr(c_ / "VYR/VYR.INI", "user.DOSATTRIB", "0x22");
    WriteFile(c_ / "VYR/VYRSYS.INI", "[Devices]\r\nDisplay=VGA\r\n");

    MakeDirs(c_ / "Desktop/Travel Photos/Summer by the Lake");
    MakeDirs(c_ / "Desktop/Project Alpha");
    WriteFile(c_ / "Desktop/Travel Photos/Summer by the Lake/packing list.txt", "tent, map\n");
    WriteFile(c_ / "Desktop/Travel Photos/README", "photos\n");
    WriteFile(c_ / "Desktop/Project Alpha/plan.text", "a shed by June\n");
    WriteFile(c_ / "Desktop/My Document.text", "read-only\n");
    SetXattr(c_ / "Desktop/My Document.text", "user.DOSATTRIB", "0x21");
    chmod((c_ / "Desktop/My Document.text").c_str(), 0444);
    WriteFile(c_ / "Desktop/Desktop settings.dat", "hidden\n");
    SetXattr(c_ / "Desktop/Desktop settings.dat", "user.DOSATTRIB", "0x22");

    WriteFile(modules_ / "QUENTAL.msg",
              std::string("# recovery menu text\n1809 ") + kMenuText + "\n");
  }

  // The environment of a run on drive C with the desktop C:\Desktop; `extra` adds variables
  // or replaces those of the same name.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {"VYR_DRIVE_C=" + c_.path(), "VYR_DESKTOP=C:\\Desktop",
                                    "VYR_LIBPATH=" + modules_.path()};
    for (const std::string& variable : extra) {
      const std::string name = variable.substr(0, variable.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(variable);
    }
    return env;
  }

  // Runs the tool and expects it to print nothing.
  int Run(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    const ToolRun run = RunTool(env, args);
    EXPECT_EQ(run.output, "") << "the tool printed something";
    return run.exitCode;
  }

  std::string C(const std::string& relative) const { return c_ / relative; }
  std::string Archive(const std::string& name) const { return c_ / ("VYR/ARCHIVES/0X/" + name); }

  testing::TempDir c_;
  testing::TempDir modules_;
};

}  // namespace vyr::e2e
