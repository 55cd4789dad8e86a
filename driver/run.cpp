// The tool's run: window system, message module, the two phases, the exit code.
#include "driver/run.h"

namespace vyr {
namespace {

// The process-wide window-system anchor and message module handle: set once before either
// phase runs; phase 2 gets them by value, as the message source of the recovery menu line.
UiAnchor uiAnchor = 0;
ModuleHandle messageModule = 0;

constexpr const char* kMessageModuleName = "QUENTAL";
constexpr std::uint32_t kFailureNameSize = 261;

}  // namespace

int RunMkArchive(Host& host) {
  uiAnchor = host.UiInitialize(0);
  if (uiAnchor == 0) return 1;

  char failureName[kFailureNameSize];  // named by the host on failure; never read
  if (host.HostLoadModule(failureName, kFailureNameSize, kMessageModuleName, &messageModule) !=
      status::kOk) {
    host.UiTerminate(uiAnchor);
    return 1;
  }

  char bootDrive[3] = {};
  PrepareArchiveStore(host, bootDrive);  // its outcome does not decide the exit code
  const std::uint32_t archived =
      CreateOriginalArchive(host, MessageSource{uiAnchor, messageModule}, bootDrive);

  host.HostFreeModule(messageModule);
  host.UiTerminate(uiAnchor);
  return archived != 0 ? 0 : 1;
}

}  // namespace vyr
