/*
 * Formats each log line and appends it under the one lock that every instance shares; each
 * instance holds only its path and size limit. Every public method takes LogLock and then goes
 * through PathLocked, which fixes the default path the first time it is needed, so the Locked
 * helpers may only run with that lock held. A write builds the whole line first, empties the file
 * when that line would push it past the limit, and then opens the file, appends and closes it.
 * Init and SetPath both put the limit back to the default, so SetMaxLogFileSize only lasts when it
 * is called after them.
 */
#include "SimpleLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

CSimpleLog g_log;

namespace {

// One lock for every instance: lines of different logs may go to one file.
std::mutex& LogLock() {
    // A function-local static is built on its first call, so the lock exists even when another
    // global's constructor or destructor logs before g_log is built or after it is gone.
    static std::mutex lock;
    return lock;
}

// Ten mebibytes: a line log this size is far beyond what anyone reads, and small enough to mail.
constexpr std::uint64_t kDefaultMaxSize = 10485760;
// Longest formatted message.
constexpr size_t kMaxMessage = 1024;
// Columns taken by the file name, function name and line number together.
constexpr long kLocationColumns = 80;

// Any stat failure, a missing file included, counts as size 0, so callers treat a missing log like
// an empty one.
std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// O_TRUNC empties the file, or O_CREAT makes it with owner-only permissions; a failed open is
// ignored.
void Truncate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

CSimpleLog::CSimpleLog() = default;

// Reads the other instance's fields under the shared lock, as every other access to them does.
CSimpleLog::CSimpleLog(const CSimpleLog& other) {
    std::lock_guard lock(LogLock());
    path = other.path;
    maxSize = other.maxSize;
}

CSimpleLog& CSimpleLog::operator=(const CSimpleLog& other) {
    if (this != &other) {
        std::lock_guard lock(LogLock());
        path = other.path;
        maxSize = other.maxSize;
    }
    return *this;
}

// The caller must hold LogLock; once the default is stored here, every later call returns that
// same path.
std::string CSimpleLog::PathLocked() {
    if (path.empty()) path = platform::ProgramHomeFile("simple.log");
    return path;
}

// Empties the file when it is already over the limit, or when adding incoming bytes would take it
// past: with maxSize 100, size 90 and incoming 20, 20 > 100 - 90 empties it. An empty file is
// never emptied, so a line longer than the limit is still written. std::min keeps the subtraction
// from wrapping.
void CSimpleLog::ClearIfAboveLocked(const std::string& file, std::uint64_t incoming) {
    const std::uint64_t size = FileSize(file);
    if (size > maxSize || (size > 0 && incoming > maxSize - std::min(size, maxSize)))
        Truncate(file);
}

void CSimpleLog::Init() {
    std::lock_guard lock(LogLock());
    maxSize = kDefaultMaxSize;
    const std::string file = PathLocked();
    // Only a file over the limit is emptied here; a smaller one keeps its lines.
    if (FileSize(file) > maxSize) Truncate(file);
}

void CSimpleLog::SetPath(const std::string& newPath) {
    {
        std::lock_guard lock(LogLock());
        path = newPath;
    }
    // Init runs after the block has released the lock, because Init takes the same non-recursive
    // lock itself.
    Init();
}

std::string CSimpleLog::GetPath() {
    std::lock_guard lock(LogLock());
    return PathLocked();
}

std::uint64_t CSimpleLog::GetMaxLogFileSize() const {
    std::lock_guard lock(LogLock());
    return maxSize;
}

void CSimpleLog::SetMaxLogFileSize(std::uint64_t bytes) {
    std::lock_guard lock(LogLock());
    maxSize = bytes;
}

std::uint64_t CSimpleLog::GetLogFileSize() {
    std::lock_guard lock(LogLock());
    return FileSize(PathLocked());
}

void CSimpleLog::ClearLogFile() {
    std::lock_guard lock(LogLock());
    Truncate(PathLocked());
}

// gettimeofday gives the milliseconds, and localtime_r fills a local tm instead of a shared static
// one; 14:05:09.042 gives "14:05:09 042  " after the date.
std::string CSimpleLog::GetTime() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %03d  ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return text;
}

std::string CSimpleLog::U2A(const std::wstring& text) { return platform::WideToUtf8(text); }

void CSimpleLog::Write(const char* file, const char* function, long line, const char* message) {
    std::lock_guard lock(LogLock());
    // The check runs under the lock but before any formatting, so a null or empty message never
    // touches the file.
    if (!message || !*message) return;
    const std::string fileText = file ? file : "";
    const std::string functionText = function ? function : "";
    const std::string lineText = std::to_string(line);

    std::string text = GetTime() + " ";
    if (!fileText.empty()) {
        text += fileText;
        // File, function and line number together fill 80 columns: a 20-character file, a
        // 10-character function and "123" get 47 blanks, and a longer location gets none, so its
        // columns shift.
        const long pad = kLocationColumns -
                         static_cast<long>(fileText.size() + functionText.size() + lineText.size());
        if (pad > 0) text.append(static_cast<size_t>(pad), ' ');
    }
    if (!functionText.empty()) text += functionText + " ";
    // Zero and negative line numbers are left out, together with their ": ".
    if (line > 0) text += lineText + ": ";
    text += message;
    text += '\n';

    const std::string target = PathLocked();
    // The limit check counts the whole formatted line, newline included.
    ClearIfAboveLocked(target, text.size());
    // The file is opened for each line with O_APPEND, so every write lands at the current end even
    // when another process also has the file open.
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    platform::WriteAll(fd, text);
    ::close(fd);
}

void CSimpleLog::Write(const char* file, const char* function, long line, const wchar_t* message) {
    if (!message) return;
    // U2A turns the text into UTF-8; the narrow Write then drops it if it is empty.
    Write(file, function, line, U2A(message).c_str());
}

void CSimpleLog::ScanfWrite(const char* file, const char* function, long line, const char* format,
                            ...) {
    if (!format) return;
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf always ends the text with a terminator and cuts anything longer at 1024 bytes.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Write(file, function, line, message);
}

void CSimpleLog::ScanfWrite(const char* file, const char* function, long line,
                            const wchar_t* format, ...) {
    if (!format) return;
    wchar_t message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(message, kMaxMessage + 1, format, args);
    va_end(args);
    // vswprintf gives -1 (and no guaranteed terminator) when the text does not fit: keep the cut
    // text, as the narrow form does.
    if (n < 0) message[kMaxMessage] = L'\0';
    Write(file, function, line, message);
}
