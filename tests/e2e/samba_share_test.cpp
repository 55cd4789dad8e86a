// A boot drive made through an SMB share: a real smbd serves a temporary directory with its own
// configuration (nothing of the system's is read or written), smbclient puts the files and
// sets their attributes, which Samba keeps in its binary form of user.DOSATTRIB; vyr-mkarchive
// then runs on the directory, and smbclient reads back what Samba reports for the copies.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "store/key_snapshot.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace vyr::e2e {
namespace {

using testing::GetXattr;
using testing::MakeDirs;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

// The program `name` in the PATH or the system directories; none when it is not there.
std::optional<std::string> FindProgram(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// A loopback port that nothing listens on just now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// smbd on a loopback port over `root/share`, everything else of its own under `root`.
class SambaServer {
 public:
  SambaServer(const std::string& smbd, const TempDir& root) : root_(root) {
    for (const char* d : {"share", "private", "lock", "state", "cache", "pid", "ncalrpc", "log"}) {
      MakeDirs(root / d);
    }
    port_ = FreePort();
    const std::string r = root.path();
    WriteFile(config(),
              "[global]\n"
              "  server role = standalone server\n"
              "  smb ports = " + std::to_string(port_) + "\n"
              "  interfaces = 127.0.0.1\n"
              "  bind interfaces only = yes\n"
              "  disable netbios = yes\n"
              "  private dir = " + r + "/private\n"
              "  lock directory = " + r + "/lock\n"
              "  state directory = " + r + "/state\n"
              "  cache directory = " + r + "/cache\n"
              "  pid directory = " + r + "/pid\n"
              "  ncalrpc dir = " + r + "/ncalrpc\n"
              "  log file = " + r + "/log/smbd.log\n"
              "  passdb backend = tdbsam:" + r + "/private/passdb.tdb\n"
              "  map to guest = Bad User\n"
              "  guest account = root\n"
              "  load printers = no\n"
              "  printcap name = /dev/null\n"
              "  disable spoolss = yes\n"
              "  store dos attributes = yes\n"
              "  map archive = no\n"
              "  map hidden = no\n"
              "  map system = no\n"
              "  map readonly = no\n"
              "  kernel oplocks = no\n"
              "[boot]\n"
              "  path = " + r + "/share\n"
              "  read only = no\n"
              "  guest ok = yes\n"
              "  guest only = yes\n");
    std::vector<std::string> args = {smbd, "--foreground", "--no-process-group", "-s", config(),
                                     "--debug-stdout", "-d", "1"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (root / "log/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own: smbd signals its whole group when it ends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, smbd.c_str(), &actions, &attributes, argv.data(), envp) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && !Accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SambaServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  bool running() const { return pid_ > 0 && Accepts(port_); }
  std::string config() const { return root_ / "smb.conf"; }
  std::string share() const { return root_ / "share"; }
  std::string log() const { return testing::ReadFile(root_ / "log/stdout").value_or(""); }
  int port() const { return port_; }

 private:
  const TempDir& root_;
  int port_ = -1;
  pid_t pid_ = -1;
};

class SambaShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> smbd = FindProgram("smbd");
    const std::optional<std::string> client = FindProgram("smbclient");
    if (!smbd || !client) {
      GTEST_SKIP() << "samba and smbclient are not installed: the test with a real smbd was "
                      "skipped";
    }
    if (geteuid() != 0) GTEST_SKIP() << "smbd needs root here: the test was skipped";
    smbclient_ = *client;
    server_ = std::make_unique<SambaServer>(*smbd, root_);
    ASSERT_TRUE(server_->running()) << "smbd did not start:\n" << server_->log();
  }

  // Runs smbclient's `commands` on the share as the guest.
  ProcessResult Client(const std::string& commands) {
    MakeDirs(root_ / "home");
    return RunProcess(smbclient_,
                      {"-s", server_->config(), "-p", std::to_string(server_->port()), "-N",
                       "//127.0.0.1/boot", "-c", commands},
                      {"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home")});
  }
  // The attribute word that Samba reports for `path` on the share.
  std::optional<unsigned> SambaWord(const std::string& path) {
    const ProcessResult r = Client("allinfo \"" + path + "\"");
    std::smatch m;
    static const std::regex kAttributes("attributes: [A-Z]* \\(([0-9a-f]+)\\)");
    if (r.exitCode != 0 || !std::regex_search(r.out, m, kAttributes)) {
      ADD_FAILURE() << "allinfo " << path << ": " << r.out << r.err;
      return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16));
  }

  TempDir root_;
  TempDir local_;
  std::string smbclient_;
  std::unique_ptr<SambaServer> server_;
};

TEST_F(SambaShareTest, AttributesSetThroughTheShareAreArchivedAndSambaSeesTheCopiesWord) {
  WriteFile(local_ / "CONFIG.SYS", "MEMORY=AUTO\r\n");
  WriteFile(local_ / "STARTUP.CMD", "@ECHO OFF\r\n");
  WriteFile(local_ / "VYR.INI", "[Desktop]\r\n");
  WriteFile(local_ / "VYRSYS.INI", "[Devices]\r\n");
  WriteFile(local_ / "notes.txt", "hidden notes\n");
  const std::string l = local_.path();
  const ProcessResult put = Client(
      "mkdir VYR; mkdir Desktop; "
      "put " + l + "/CONFIG.SYS CONFIG.SYS; put " + l + "/STARTUP.CMD STARTUP.CMD; "
      "put " + l + "/VYR.INI VYR\\VYR.INI; put " + l + "/VYRSYS.INI VYR\\VYRSYS.INI; "
      "put " + l + "/notes.txt Desktop\\notes.txt; "
      "setmode CONFIG.SYS +hs; setmode VYR\\VYR.INI +r; setmode Desktop\\notes.txt +h");
  ASSERT_EQ(put.exitCode, 0) << put.out << put.err;
  const std::string share = server_->share();
  // Samba keeps what it was given in its binary form (version 5: 24 bytes).
  ASSERT_EQ(GetXattr(share + "/CONFIG.SYS", "user.DOSATTRIB").value_or("").size(), 24u);
  ASSERT_EQ(SambaWord("CONFIG.SYS"), 0x26u);
  ASSERT_EQ(SambaWord("VYR\\VYR.INI"), 0x21u);

  const ToolRun run = RunTool({"VYR_DRIVE_C=" + share, "VYR_DESKTOP=C:\\Desktop"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // KEYS.$$$ records each key file's word as the share gave it.
  const std::string index =
      testing::ReadFile(share + "/VYR/ARCHIVES/0X/KEYS.$$$").value_or("");
  ASSERT_GE(index.size(), 2u);
  const std::size_t count = Le16(index, 0);
  ASSERT_EQ(index.size(), 2 + kKeyFileEntrySize * count);
  std::map<std::string, KeyFileEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const KeyFileEntry e = DecodeKeyFileEntry(
        reinterpret_cast<const unsigned char*>(index.data()) + 2 + kKeyFileEntrySize * i);
    entries[e.sourcePath] = e;
  }
  std::string sources;
  for (const auto& [source, e] : entries) sources += source + "\n";
  SCOPED_TRACE("recorded key files:\n" + sources);
  ASSERT_EQ(entries.count("C:\\CONFIG.SYS"), 1u);
  ASSERT_EQ(entries.count("\\VYR\\VYR.INI"), 1u);
  EXPECT_EQ(entries["C:\\CONFIG.SYS"].attributes, 0x26u);
  EXPECT_EQ(entries["\\VYR\\VYR.INI"].attributes, 0x21u);
  EXPECT_EQ(entries["C:\\STARTUP.CMD"].attributes, 0x20u);

  // What Samba reports for the copies is what the tool set: CONFIG.X read-only, hidden, system
  // and archived; every archived key file read-only alone, kept in Samba's form where its
  // source had it; the desktop copy keeps its source's word.
  EXPECT_EQ(SambaWord("VYR\\BOOT\\CONFIG.X"), 0x27u);
  for (const char* source : {"C:\\CONFIG.SYS", "C:\\STARTUP.CMD", "\\VYR\\VYR.INI",
                             "\\VYR\\VYRSYS.INI"}) {
    const std::string copy = std::string(entries[source].archivedPath).substr(3);  // past the drive
    EXPECT_EQ(SambaWord(copy), 0x01u) << source;
  }
  const std::string configCopy = std::string(entries["C:\\CONFIG.SYS"].archivedPath).substr(3);
  std::string onDisk = configCopy;
  for (char& c : onDisk) c = c == '\\' ? '/' : c;
  EXPECT_EQ(GetXattr(share + "/" + onDisk, "user.DOSATTRIB").value_or("").size(), 24u);
  EXPECT_EQ(SambaWord("VYR\\ARCHIVES\\0X\\DESKTOP\\notes.txt"), 0x22u);
}

}  // namespace
}  // namespace vyr::e2e
