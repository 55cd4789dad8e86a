/*
 * Passes host calls on to a target and records them as text lines on a file descriptor. A typical
 * method calls ForwardingHost, builds a line from the arguments and results, hands it to Report or
 * WriteLine, and returns the target's result unchanged. Report also remembers the latest failed
 * line, which End quotes after the exit code. Copies accepted by HostCopyLater wait in handedOut_
 * until HostCopyWait learns how they ended, so those two work as a pair. Once End has set ended_,
 * WriteLine drops further lines, while calls still reach the target.
 */
#include "host/tracing_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/ea_list.h"
#include "host/operations.h"
#include "host/status_names.h"

namespace vyr {
namespace {

// Texts longer than this are cut in the trace; no caller passes one this long.
constexpr std::size_t kMaxShownText = 1024;

// Sixteen bytes are ample: the longest result, 0xffffffff, takes ten characters and the ending
// zero.
std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Takes unsigned numbers only. Callers with signed results use std::to_string directly, because -1
// converted to this parameter would be shown as 18446744073709551615.
std::string Dec(std::uint64_t v) {
  return std::to_string(v);
}

std::string Named(Operation operation) {
  return OperationName(operation);
}

// A status as the trace shows it: the number and its name, "19 write-protected".
std::string Outcome(HostStatus s) {
  return Dec(s) + " " + StatusName(s);
}

// A search that finds nothing, or nothing more, ends that way in every walk: it is no failure.
bool EndsSearch(HostStatus s) {
  return s == status::kFileNotFound || s == status::kNoMoreFiles;
}

// The date packs years since 1980 above bit 9, the month in bits 5 to 8 and the day in bits 0 to
// 4. 0x5A21 gives 45, 1 and 1, shown as 2025-01-01. Nothing is checked, so a zero date appears as
// 1980-00-00.
std::string Date(PackedDate d) {
  char b[16];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u", 1980u + (d >> 9), (d >> 5) & 0x0Fu, d & 0x1Fu);
  return b;
}

// Hours start at bit 11, minutes take bits 5 to 10, and the low five bits count steps of two
// seconds. 0x6C4F gives 13, 34 and 15 steps, shown as 13:34:30; an odd second cannot occur.
std::string Time(PackedTime t) {
  char b[16];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u", t >> 11, (t >> 5) & 0x3Fu, (t & 0x1Fu) * 2u);
  return b;
}

std::string Status(const FileStatus& s) {
  return "attrs=" + Hex(s.attributes) + " size=" + Dec(s.size) +
         " written=" + Date(s.lastWriteDate) + "T" + Time(s.lastWriteTime);
}

// Writes every byte that cannot be shown as \xNN.
std::string Escape(std::string_view bytes, bool keepHigh) {
  // A backslash passes through as it is, which keeps paths readable. With keepHigh false, byte
  // 0x84 becomes \x84; with it true, bytes from 0x80 up are kept, as UTF-8 sequences need.
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed; without this cast a byte such as 0x84 would be negative, pass the
    // test for control bytes and be formatted as a much larger number.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && !keepHigh)) {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02X", b);
      out += e;
    } else {
      out += c;
    }
  }
  return out;
}

// Names of the attributes in a list (host/ea_list.h), each with its value's size; the walk
// stops at the first entry that would leave the list.
std::string EaNames(const void* list) {
  // The list begins with its own total size, which bounds the walk. Two entries, A with 3 value
  // bytes and B with 10, are shown as [A(3),B(10)], and a list without entries as [].
  if (list == nullptr) return "(null)";
  const auto* p = static_cast<const unsigned char*>(list);
  std::string out;
  int count = 0;
  const bool whole = ea::ForEachEntry(p, le::Get32(p), [&](const ea::EntryView& entry) {
    // Only eight names are shown, but the count and the walk go on. That way a ninth entry brings
    // the " ..." below, and damage further along the list is still noticed.
    if (++count > 8) return;
    if (!out.empty()) out += ',';
    out += Escape(entry.name, false);
    out += '(';
    out += Dec(entry.valueLength);
    out += ')';
  });
  if (count > 8) out += " ...";
  if (!whole) out += " (malformed)";
  return "[" + out + "]";
}

// Shows the first name of a name list: four bytes of size, one byte of name length, then the name
// from byte 5. A null list means that no particular name was asked for.
std::string EaName(const void* nameList) {
  if (nameList == nullptr) return "all";
  const auto* p = static_cast<const unsigned char*>(nameList);
  const std::uint32_t size = le::Get32(p);
  const std::uint32_t length = p[4];
  // The stated size has to cover the fixed part and the name; otherwise the length byte could lead
  // the read past the end of the list.
  if (size < ea::kNameListOverhead + length) return "(malformed)";
  return Escape(std::string_view(reinterpret_cast<const char*>(p + 5), length), false);
}

}  // namespace

// The target is only borrowed here: owned_ stays null, so the caller must keep the target alive as
// long as this object.
TracingHost::TracingHost(Host& target, int fd, bool closeFd, TextToUtf8 toUtf8)
    : ForwardingHost(target), fd_(fd), closeFd_(closeFd), toUtf8_(std::move(toUtf8)) {}

// The reference to *target stays valid once it is moved into owned_: the object itself does
// not move.
TracingHost::TracingHost(std::unique_ptr<Host> target, int fd, bool closeFd, TextToUtf8 toUtf8)
    : ForwardingHost(*target),
      owned_(std::move(target)),
      fd_(fd),
      closeFd_(closeFd),
      toUtf8_(std::move(toUtf8)) {}

// A run that never reached End still gets its counts, but no exit line. The summary has to be
// written before the descriptor is closed. An owned target is destroyed after this body, when the
// trace can take no more lines.
TracingHost::~TracingHost() {
  if (!ended_) WriteSummary();
  if (closeFd_) close(fd_);
}

// Only the first call counts; a second one, even with another exit code, writes nothing.
void TracingHost::End(int exitCode) {
  if (ended_) return;
  WriteSummary();
  std::string line = "exit " + std::to_string(exitCode);
  // The failure quoted is the latest one reported, not necessarily the cause of the exit code: the
  // program may have coped with it and stopped for another reason.
  if (exitCode != 0) {
    line += lastFailure_.empty() ? ": no host operation failed" : ": " + lastFailure_;
  }
  WriteLine(line);
  // Set last, because WriteLine writes nothing once this is true and would swallow the summary and
  // the exit line.
  ended_ = true;
}

// Null results are counted among the ShellAlloc calls too, so calls=10 null=1 means nine blocks
// were given out.
void TracingHost::WriteSummary() {
  WriteLine(Named(Operation::kShellAlloc) + " calls=" + Dec(allocCalls_) +
            " null=" + Dec(allocFailures_) + "; ShellFree calls=" + Dec(freeCalls_) +
            "; ShellNextChar calls=" + Dec(nextCharCalls_));
}

// A later success does not clear the remembered failure; only a later failure replaces it. When a
// method reports several lines, their order therefore decides which one End quotes.
void TracingHost::Report(const std::string& line, bool failed) {
  WriteLine(line);
  if (failed) lastFailure_ = line;
}

// Free text (values, loaded strings) in double quotes, so that its spaces show.
std::string TracingHost::Quoted(const char* text) const {
  // Text already gives null and empty texts a form of their own, (null) and a pair of quotes, so
  // they must not be quoted again. A null value thus stays distinct from a text that reads
  // "(null)".
  return text == nullptr || *text == '\0' ? Text(text) : "\"" + Text(text) + "\"";
}

// Notes hold Linux paths and environment names as they are: only control bytes are escaped, so
// that a note stays one line.
void TracingHost::Note(std::string_view line) {
  WriteLine(Escape(line, true));
}

std::string TracingHost::Text(const char* text) const {
  if (text == nullptr) return "(null)";
  // strnlen stops at the limit, so a text without an ending zero is not read beyond 1024 bytes.
  std::string_view bytes(text, strnlen(text, kMaxShownText));
  // Reaching the limit counts as cut: 1023 bytes are shown whole, while a text of exactly 1024
  // gets the "..." even if it ends there.
  const bool cut = bytes.size() == kMaxShownText;
  std::string shown;
  std::string utf8;
  if (bytes.empty()) {
    shown = "\"\"";
  } else if (toUtf8_ && toUtf8_(bytes, &utf8)) {
    shown = Escape(utf8, true);
  } else {
    shown = Escape(bytes, false);
  }
  return cut ? shown + "..." : shown;
}

// The line end is joined to the text first, so that line and end normally go out in one write.
void TracingHost::WriteLine(const std::string& line) {
  if (ended_) return;
  const std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    // write may accept only part of the line. If it takes 40 of 60 bytes, done becomes 40 and the
    // next round sends the remaining 20.
    const ssize_t n = write(fd_, out.data() + done, out.size() - done);
    // A signal that interrupts the call before any byte is written is no error; the same piece is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a trace that cannot be written is dropped; the run goes on
    done += static_cast<std::size_t>(n);
  }
}

HostStatus TracingHost::HostOpen(const char* path, std::uint32_t actions, std::uint32_t mode,
                                 FileHandle* handle, std::uint32_t* actionTaken) {
  const HostStatus s = ForwardingHost::HostOpen(path, actions, mode, handle, actionTaken);
  std::string line = Named(Operation::kHostOpen) + " " + Text(path) + " actions=" + Hex(actions) +
                     " mode=" + Hex(mode) + " -> " + Outcome(s);
  // The results are read only after success, since a failed open need not have set them. Either
  // pointer being null leaves both figures out. The other methods guard their results in the same
  // way.
  if (s == status::kOk && handle != nullptr && actionTaken != nullptr)
    line += " handle=" + Dec(*handle) + " action=" + Dec(*actionTaken);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostRead(FileHandle handle, void* buffer, std::uint32_t length,
                                 std::uint32_t* bytesRead) {
  const HostStatus s = ForwardingHost::HostRead(handle, buffer, length, bytesRead);
  std::string line = Named(Operation::kHostRead) + " handle=" + Dec(handle) +
                     " length=" + Dec(length) + " -> " + Outcome(s);
  // Only the count is shown; the bytes read never enter the trace. A count below length is still a
  // success as long as the status is kOk.
  if (s == status::kOk && bytesRead != nullptr) line += " read=" + Dec(*bytesRead);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostWrite(FileHandle handle, const void* buffer, std::uint32_t length,
                                  std::uint32_t* bytesWritten) {
  const HostStatus s = ForwardingHost::HostWrite(handle, buffer, length, bytesWritten);
  std::string line = Named(Operation::kHostWrite) + " handle=" + Dec(handle) +
                     " length=" + Dec(length) + " -> " + Outcome(s);
  // A full disk can stop a write part of the way through, so the count is shown for that status as
  // well. The target has to set it in that case too.
  if (bytesWritten != nullptr && (s == status::kOk || s == status::kDiskFull))
    line += " written=" + Dec(*bytesWritten);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostClose(FileHandle handle) {
  const HostStatus s = ForwardingHost::HostClose(handle);
  Report(Named(Operation::kHostClose) + " handle=" + Dec(handle) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostFindFirst(const char* pattern, std::uint32_t mask, SearchHandle* handle,
                                      FindEntry* entry) {
  const HostStatus s = ForwardingHost::HostFindFirst(pattern, mask, handle, entry);
  std::string line = Named(Operation::kHostFindFirst) + " " + Text(pattern) + " mask=" + Hex(mask) +
                     " -> " + Outcome(s);
  if (s == status::kOk && handle != nullptr && entry != nullptr)
    line += " handle=" + Dec(*handle) + " name=" + Text(entry->name) + " " + Status(entry->status);
  // A pattern that matches nothing is an ordinary answer and must not become the failure End
  // quotes.
  Report(line, s != status::kOk && !EndsSearch(s));
  return s;
}

HostStatus TracingHost::HostFindNext(SearchHandle handle, FindEntry* entry) {
  const HostStatus s = ForwardingHost::HostFindNext(handle, entry);
  std::string line =
      Named(Operation::kHostFindNext) + " handle=" + Dec(handle) + " -> " + Outcome(s);
  if (s == status::kOk && entry != nullptr)
    line += " name=" + Text(entry->name) + " " + Status(entry->status);
  // Narrower than the test in HostFindFirst: once a search is open, only kNoMoreFiles is its
  // normal end, and kFileNotFound is kept as a failure.
  Report(line, s != status::kOk && s != status::kNoMoreFiles);
  return s;
}

HostStatus TracingHost::HostFindClose(SearchHandle handle) {
  const HostStatus s = ForwardingHost::HostFindClose(handle);
  Report(Named(Operation::kHostFindClose) + " handle=" + Dec(handle) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryPathInfo(const char* path, FileStatus* status) {
  const HostStatus s = ForwardingHost::HostQueryPathInfo(path, status);
  std::string line = Named(Operation::kHostQueryPathInfo) + " " + Text(path) + " -> " + Outcome(s);
  if (s == status::kOk && status != nullptr) line += " " + Status(*status);
  Report(line, s != status::kOk);
  return s;
}

// The size in the status is left out of the line; only the attributes and the time of the last
// write are shown.
HostStatus TracingHost::HostSetPathInfo(const char* path, const FileStatus& status) {
  const HostStatus s = ForwardingHost::HostSetPathInfo(path, status);
  Report(Named(Operation::kHostSetPathInfo) + " " + Text(path) +
             " attrs=" + Hex(status.attributes) + " written=" + Date(status.lastWriteDate) + "T" +
             Time(status.lastWriteTime) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryEas(const char* path, const void* nameList, void* list,
                                     std::uint32_t capacity, std::uint32_t* needed) {
  const HostStatus s = ForwardingHost::HostQueryEas(path, nameList, list, capacity, needed);
  std::string line = Named(Operation::kHostQueryEas) + " " + Text(path) +
                     " name=" + EaName(nameList) + " capacity=" + Dec(capacity) + " -> " +
                     Outcome(s);
  // EaNames trusts the size at the start of the buffer, which holds a finished list only after
  // success.
  if (s == status::kOk && list != nullptr) line += " list=" + EaNames(list);
  if (s == status::kBufferOverflow && needed != nullptr) line += " needed=" + Dec(*needed);
  // An overflow tells the caller how large a buffer to bring for the next try, so it is an answer
  // and not a failure.
  Report(line, s != status::kOk && s != status::kBufferOverflow);
  return s;
}

HostStatus TracingHost::HostSetEas(const char* path, const void* list, bool writeThrough) {
  const std::string names = EaNames(list);  // before the call: the list is the caller's
  const HostStatus s = ForwardingHost::HostSetEas(path, list, writeThrough);
  Report(Named(Operation::kHostSetEas) + " " + Text(path) + " list=" + names +
             " writeThrough=" + (writeThrough ? "1" : "0") + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

std::string TracingHost::CopyOutcome(HostStatus s, const std::string& source,
                                     const std::string& target, bool targetStays) {
  std::string outcome = Outcome(s);
  // The space is looked up only for a full disk, and only if SetSpaceWanted gave a function. When
  // that function has no answer, the plain outcome is returned.
  if (s != status::kDiskFull || !spaceWanted_) return outcome;
  if (const std::optional<std::uint64_t> wanted =
          spaceWanted_(source.c_str(), target.c_str(), targetStays))
    outcome += " (wanted " + std::to_string(*wanted) + " more bytes)";
  return outcome;
}

HostStatus TracingHost::HostCopy(const char* source, const char* target, std::uint32_t options) {
  const HostStatus s = ForwardingHost::HostCopy(source, target, options);
  // CopyOutcome takes std::string, which must not be built from a null pointer, so a call with a
  // null name gets the plain outcome. The kCopyWholeOrOld bit tells whether the old target was
  // still in place when space ran out.
  Report(Named(Operation::kHostCopy) + " " + Text(source) + " " + Text(target) +
             " options=" + Hex(options) + " -> " +
             (source != nullptr && target != nullptr
                  ? CopyOutcome(s, source, target, (options & kCopyWholeOrOld) != 0)
                  : Outcome(s)),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostCompareFiles(FileCompareRequest* requests, std::uint32_t count) {
  const HostStatus s = ForwardingHost::HostCompareFiles(requests, count);
  // Each pair has its own status, read after the call whatever the call itself returned, so the
  // target must have filled in all of them. Pairs are numbered from 1. The line for the whole call
  // comes last, so if the call failed too, that line is the one End quotes.
  for (std::uint32_t i = 0; i < count; ++i) {
    const FileCompareRequest& r = requests[i];
    const std::string line = Named(Operation::kHostCompareFiles) + " " + Dec(i + 1) + "/" +
                             Dec(count) + " " + Text(r.first) + " " + Text(r.second) + " -> ";
    // The two failure flags are used only with a failed status, same and differsAt only with kOk.
    // A second file that could not be opened ends in "(second file, opening)"; a difference at
    // offset 512 reads "differ from byte 512".
    if (r.status != status::kOk)
      Report(line + Outcome(r.status) + (r.failedOnSecond ? " (second" : " (first") +
                 (r.failedReading ? " file, reading)" : " file, opening)"),
             true);
    else
      Report(line + (r.same ? "same" : "differ from byte " + std::to_string(r.differsAt)), false);
  }
  Report(Named(Operation::kHostCompareFiles) + " count=" + Dec(count) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostCopyFiles(FileCopyRequest* requests, std::uint32_t count,
                                      std::uint32_t options) {
  const HostStatus s = ForwardingHost::HostCopyFiles(requests, count, options);
  for (std::uint32_t i = 0; i < count; ++i) {
    const FileCopyRequest& r = requests[i];
    std::string line = Named(Operation::kHostCopyFiles) + " " + Dec(i + 1) + "/" + Dec(count) +
                       " " + Text(r.source) + " " + Text(r.target);
    // kSourceAttributes marks a request that sets no attributes of its own, so only other values
    // are worth showing.
    if (r.attributes != kSourceAttributes) line += " attrs=" + Hex(r.attributes);
    if (r.eaChanges != nullptr) line += " eas=" + EaNames(r.eaChanges);
    const bool named = r.source != nullptr && r.target != nullptr;
    // These copies leave the old target alone until they are complete, so targetStays is always
    // true here, whatever the options.
    Report(line + " -> " +
               (named ? CopyOutcome(r.status, r.source, r.target, true) : Outcome(r.status)),
           r.status != status::kOk);
  }
  Report(Named(Operation::kHostCopyFiles) + " count=" + Dec(count) + " options=" + Hex(options) +
             " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostCopyLater(const char* source, const char* target, std::uint32_t options,
                                      const void* eas) {
  // Built before the call, while the caller's names and attribute list are at hand; the line may
  // not be written until HostCopyWait, when they may be gone.
  std::string line = Named(Operation::kHostCopyLater) + " " + Text(source) + " " + Text(target) +
                     " options=" + Hex(options) + " eas=" + (eas != nullptr ? EaNames(eas) : "-");
  const HostStatus s = ForwardingHost::HostCopyLater(source, target, options, eas);
  const bool named = source != nullptr && target != nullptr;
  const bool targetStays = (options & kCopyWholeOrOld) != 0;
  // A copy refused at once gets its line now and is not added to handedOut_, so it takes no place
  // among the statuses HostCopyWait collects.
  if (s != status::kOk) {
    Report(line + " -> " + (named ? CopyOutcome(s, source, target, targetStays) : Outcome(s)),
           true);
  } else {
    // The names are kept as owned strings for the later space lookup, with an empty string
    // standing for null.
    handedOut_.push_back({std::move(line), named ? source : "", named ? target : "", targetStays});
  }
  return s;
}

HostStatus TracingHost::HostCopyWait(HostStatus* statuses, std::uint32_t count) {
  // The wait uses an array of its own, one slot per copy handed out, so each copy gets its line
  // even if the caller passes null or a smaller count. Slot i belongs to handedOut_[i], which
  // relies on the target giving statuses in the order of handing out.
  std::vector<HostStatus> ended(handedOut_.size(), status::kOk);
  const HostStatus s =
      ForwardingHost::HostCopyWait(ended.data(), static_cast<std::uint32_t>(ended.size()));
  for (std::size_t i = 0; i < handedOut_.size(); ++i) {
    const HandedOut& h = handedOut_[i];
    Report(h.line + " -> " + CopyOutcome(ended[i], h.source, h.target, h.targetStays),
           ended[i] != status::kOk);
  }
  // The caller gets at most count statuses, and slots beyond the copies handed out are set to kOk.
  // With three copies and count 5, slots 3 and 4 become kOk; with count 2, the third status
  // appears only in the trace.
  for (std::uint32_t i = 0; statuses != nullptr && i < count; ++i) {
    statuses[i] = i < ended.size() ? ended[i] : status::kOk;
  }
  // Emptied whether or not the wait succeeded, so that the next batch starts again at slot 0 and
  // no copy is reported twice.
  handedOut_.clear();
  Report(Named(Operation::kHostCopyWait) + " -> " + Outcome(s), s != status::kOk);
  return s;
}

HostStatus TracingHost::HostSetLinkBase(const char* newTree, const char* earlierTree) {
  const HostStatus s = ForwardingHost::HostSetLinkBase(newTree, earlierTree);
  Report(Named(Operation::kHostSetLinkBase) + " " + Text(newTree) + " " + Text(earlierTree) +
             " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostMove(const char* from, const char* to) {
  const HostStatus s = ForwardingHost::HostMove(from, to);
  Report(Named(Operation::kHostMove) + " " + Text(from) + " " + Text(to) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostExchange(const char* first, const char* second) {
  const HostStatus s = ForwardingHost::HostExchange(first, second);
  Report(Named(Operation::kHostExchange) + " " + Text(first) + " " + Text(second) + " -> " +
             Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostDelete(const char* path) {
  const HostStatus s = ForwardingHost::HostDelete(path);
  Report(Named(Operation::kHostDelete) + " " + Text(path) + " -> " + Outcome(s), s != status::kOk);
  return s;
}

HostStatus TracingHost::HostDeleteDir(const char* path) {
  const HostStatus s = ForwardingHost::HostDeleteDir(path);
  Report(Named(Operation::kHostDeleteDir) + " " + Text(path) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

// One line stands for the whole tree: a failure shows the path given, not the entry inside it that
// stopped the deletion.
HostStatus TracingHost::HostDeleteTree(const char* path) {
  const HostStatus s = ForwardingHost::HostDeleteTree(path);
  Report(Named(Operation::kHostDeleteTree) + " " + Text(path) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostCreateDir(const char* path) {
  const HostStatus s = ForwardingHost::HostCreateDir(path);
  Report(Named(Operation::kHostCreateDir) + " " + Text(path) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryCurrentDisk(std::uint32_t* drive) {
  const HostStatus s = ForwardingHost::HostQueryCurrentDisk(drive);
  std::string line = Named(Operation::kHostQueryCurrentDisk) + " -> " + Outcome(s);
  if (s == status::kOk && drive != nullptr) line += " drive=" + Dec(*drive);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryCurrentDir(std::uint32_t drive, char* buffer,
                                            std::uint32_t* length) {
  // length carries the buffer size in and may carry the needed size out, so the capacity has to be
  // saved before the call overwrites it.
  const std::uint32_t capacity = length != nullptr ? *length : 0;
  const HostStatus s = ForwardingHost::HostQueryCurrentDir(drive, buffer, length);
  std::string line = Named(Operation::kHostQueryCurrentDir) + " drive=" + Dec(drive) +
                     " capacity=" + Dec(capacity) + " -> " + Outcome(s);
  if (s == status::kOk && buffer != nullptr) line += " dir=" + Text(buffer);
  if (s == status::kBufferOverflow && length != nullptr) line += " needed=" + Dec(*length);
  // As with HostQueryEas, being told the needed size is a normal step and does not count as a
  // failure.
  Report(line, s != status::kOk && s != status::kBufferOverflow);
  return s;
}

HostStatus TracingHost::HostSetCurrentDir(const char* path) {
  const HostStatus s = ForwardingHost::HostSetCurrentDir(path);
  Report(Named(Operation::kHostSetCurrentDir) + " " + Text(path) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryBootDrive(std::uint32_t* drive) {
  const HostStatus s = ForwardingHost::HostQueryBootDrive(drive);
  std::string line = Named(Operation::kHostQueryBootDrive) + " -> " + Outcome(s);
  if (s == status::kOk && drive != nullptr) line += " drive=" + Dec(*drive);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostQueryDateTime(DateAndTime* now) {
  const HostStatus s = ForwardingHost::HostQueryDateTime(now);
  std::string line = Named(Operation::kHostQueryDateTime) + " -> " + Outcome(s);
  if (s == status::kOk && now != nullptr) {
    char b[96];
    // The braces give each variadic argument exactly the type that %u or %d reads, and the code
    // stops compiling if a field is ever changed to a type that might not fit.
    std::snprintf(b, sizeof b, " %04u-%02u-%02uT%02u:%02u:%02u.%02u zone=%d weekday=%u",
                  unsigned{now->year}, unsigned{now->month}, unsigned{now->day},
                  unsigned{now->hours}, unsigned{now->minutes}, unsigned{now->seconds},
                  unsigned{now->hundredths}, int{now->timeZone}, unsigned{now->weekday});
    line += b;
  }
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostScanEnv(const char* name, const char** value) {
  const HostStatus s = ForwardingHost::HostScanEnv(name, value);
  std::string line = Named(Operation::kHostScanEnv) + " " + Text(name) + " -> " + Outcome(s);
  if (s == status::kOk && value != nullptr) line += " value=" + Quoted(*value);
  // No status is exempt here, so a lookup that fails for a variable the program can do without may
  // still be the line End quotes.
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostLoadModule(char* failureName, std::uint32_t failureNameSize,
                                       const char* name, ModuleHandle* module) {
  const HostStatus s = ForwardingHost::HostLoadModule(failureName, failureNameSize, name, module);
  std::string line = Named(Operation::kHostLoadModule) + " " + Text(name) + " -> " + Outcome(s);
  if (s == status::kOk && module != nullptr) line += " module=" + Dec(*module);
  // The failure name has a meaning only when loading failed, and a buffer of size zero cannot hold
  // even an empty text, so it is not read.
  if (s != status::kOk && failureName != nullptr && failureNameSize != 0)
    line += " failure=" + Text(failureName);
  Report(line, s != status::kOk);
  return s;
}

HostStatus TracingHost::HostFreeModule(ModuleHandle module) {
  const HostStatus s = ForwardingHost::HostFreeModule(module);
  Report(Named(Operation::kHostFreeModule) + " module=" + Dec(module) + " -> " + Outcome(s),
         s != status::kOk);
  return s;
}

void* TracingHost::ShellAlloc(std::uint32_t size, std::uint32_t flags) {
  void* block = ForwardingHost::ShellAlloc(size, flags);
  ++allocCalls_;
  if (block == nullptr) {
    ++allocFailures_;
    // A shortage is rare and explains what follows, so it gets a line of its own.
    Report(Named(Operation::kShellAlloc) + " size=" + Dec(size) + " -> null", true);
  }
  return block;
}

void TracingHost::ShellFree(void* block) {
  // Counts calls, not blocks released: a null block is counted as well, so this figure need not
  // match that of ShellAlloc.
  ++freeCalls_;
  ForwardingHost::ShellFree(block);
}

const char* TracingHost::ShellNextChar(const char* text) {
  ++nextCharCalls_;
  return ForwardingHost::ShellNextChar(text);
}

std::uint32_t TracingHost::ShellQueryDesktopPath(char* buffer, std::uint32_t capacity) {
  const std::uint32_t r = ForwardingHost::ShellQueryDesktopPath(buffer, capacity);
  std::string line =
      Named(Operation::kShellQueryDesktopPath) + " capacity=" + Dec(capacity) + " -> " + Dec(r);
  if (r != 0 && buffer != nullptr) line += " path=" + Text(buffer);
  // WriteLine rather than Report: a result of 0 is shown but is never remembered as a failure.
  WriteLine(line);
  return r;
}

std::int32_t TracingHost::ShellFormatDateTime(PackedDate date, PackedTime time, char* place) {
  const std::int32_t r = ForwardingHost::ShellFormatDateTime(date, time, place);
  std::string line = Named(Operation::kShellFormatDateTime) + " date=" + Hex(date) +
                     " time=" + Hex(time) + " -> " + std::to_string(r);
  // The buffer is read only for a positive result; for zero or a negative one the number alone is
  // shown, and it is not kept as a failure.
  if (r > 0 && place != nullptr) line += " text=" + Quoted(place);
  WriteLine(line);
  return r;
}

UiAnchor TracingHost::UiInitialize(std::uint32_t options) {
  const UiAnchor anchor = ForwardingHost::UiInitialize(options);
  // There is no status here: an anchor of 0 is the sign of failure and is remembered for End.
  Report(Named(Operation::kUiInitialize) + " options=" + Hex(options) + " -> " + Dec(anchor),
         anchor == 0);
  return anchor;
}

std::int32_t TracingHost::UiLoadString(UiAnchor anchor, ModuleHandle module, std::uint32_t id,
                                       std::int32_t capacity, char* buffer) {
  const std::int32_t r = ForwardingHost::UiLoadString(anchor, module, id, capacity, buffer);
  std::string line = Named(Operation::kUiLoadString) + " anchor=" + Dec(anchor) +
                     " module=" + Dec(module) + " id=" + Dec(id) +
                     " capacity=" + std::to_string(capacity) + " -> " + std::to_string(r);
  // A result of zero or less leaves the buffer unread. Such a result is not remembered as a
  // failure either.
  if (r > 0 && buffer != nullptr) line += " text=" + Quoted(buffer);
  WriteLine(line);
  return r;
}

bool TracingHost::UiTerminate(UiAnchor anchor) {
  const bool ok = ForwardingHost::UiTerminate(anchor);
  // A false result appears as 0 but does not replace the last failure.
  WriteLine(Named(Operation::kUiTerminate) + " anchor=" + Dec(anchor) + " -> " + (ok ? "1" : "0"));
  return ok;
}

void TracingHost::HostTraceNote(const char* text) {
  // The note stops here and is not passed to the target. Unlike Note, which keeps high bytes as
  // they are, this goes through Text and so is converted from the code page.
  WriteLine("note: " + Text(text));
}

}  // namespace vyr
