// --config: what a run of vyr-mkarchive would see, from the environment and the drives as they
// stand, before it runs: the drives and why one is not mapped, the boot and current drive, the
// code page, the message module, the key-file lists with the key paths they give, and the
// desktop that would be copied.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_setup.h"
#include "inspector/layers.h"

namespace vyr::inspector {

struct KeyPathCheck {
  std::string path;  // code-page bytes, as the lists give it
  bool exists = false;
  bool directory = false;
};

struct ListFile {
  std::string name;
  std::string path;
  std::uint32_t size = 0;
};

struct ConfigModel {
  HostSetup setup;
  char bootLetter = 'C';     // the drive a run works on (C when the boot drive cannot be told)
  std::string moduleSource;  // where QUENTAL comes from; empty when it cannot be found
  std::string listPattern;   // <boot>\VYR\ARCHIVES\*.KEY
  std::vector<ListFile> lists;
  bool defaultList = false;            // no list yet: the run writes VYR.KEY, whose paths are shown
  std::vector<KeyPathCheck> keyPaths;  // in the order the run takes them
  std::string configSys;               // <boot>\CONFIG.SYS
  bool namesConfigSys = false;
  bool configSysExists = false;
  std::string desktopPath;        // what the run would copy
  bool desktopFromShell = false;  // VYR_DESKTOP gave it; else <boot>\DESKTOP
  bool desktopIsDirectory = false;
  // Why a run would end with exit code 1, one line each; empty when nothing is known to stop it.
  std::vector<std::string> failures;
};

// Reads what a run would see through `host` (a reading host) and `setup`.
ConfigModel ReadConfig(Host& host, const HostSetup& setup);

std::string ConfigText(const ConfigModel& config, const CodePageText& page, bool colour);
std::string ConfigJson(const ConfigModel& config, const CodePageText& page);

}  // namespace vyr::inspector
