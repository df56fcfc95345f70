/*
 * Keeps a journal of recordings in progress, one "writer<TAB>path" line each, so that a later
 * start finds those a crash left unfinished. Every change reads, edits and rewrites the whole
 * journal under an exclusive flock on a sibling ".lock" file. Each recording holds a non-blocking
 * flock on its own randomly named lock file while it records. TakeInterrupted takes only lines
 * whose lock it can get, or whose old-style pid no longer exists.
 */
#include "engine/RecordingJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace engine {
namespace {

struct Line {
    std::string writer;  // the name of the writer's lock; a pid in lines of earlier versions
    std::string path;
};
using Lines = std::vector<Line>;

// Runs `change` on the parsed lines under the journal lock. The file is rewritten only when
// `change` returns true. Nothing happens when the lock file cannot be opened or locked.
template <class F>
void Change(F change) {
    const std::string journal = platform::ProgramHomeFile(RecordingJournal::kFileName);
    platform::UniqueFd lock(
        ::open((journal + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid()) return;
    // Only a signal interruption is retried; any other flock error gives up unchanged.
    while (::flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return;
    std::string text;
    platform::ReadWholeFile(journal, text);
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        // The path is everything after the first tab. A line with no tab is dropped and not
        // written back.
        if (tab != std::string::npos) lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    if (!change(lines)) return;
    std::string out;
    for (const Line& l : lines) out += l.writer + "\t" + l.path + "\n";
    platform::WriteFileAtomically(journal, out, 0600);
}

std::string LockPath(const std::string& writer) {
    return platform::ProgramHomeFile(RecordingJournal::kLockFolder) + "/" + writer;
}

// The writer's lock file, open and locked by the caller; not valid when someone holds it.
platform::UniqueFd LockWriter(const std::string& writer) {
    platform::UniqueFd fd(::open(LockPath(writer).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // If another process holds the lock, the descriptor is closed and the invalid result tells the
    // caller that writer is alive.
    if (fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) fd.Reset();
    return fd;
}

// A fresh writer name with its lock held in `*lock`; empty when the lock cannot be made.
std::string NewWriter(platform::UniqueFd* lock) {
    ::mkdir(platform::ProgramHomeFile(RecordingJournal::kLockFolder).c_str(), 0700);
    uint64_t random[2] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    // "w" plus 32 hex digits and the terminator take 34 of these 40 bytes.
    char name[40];
    std::snprintf(name, sizeof name, "w%016llx%016llx", static_cast<unsigned long long>(random[0]),
                  static_cast<unsigned long long>(random[1]));
    *lock = LockWriter(name);
    return lock->Valid() ? name : std::string();
}

bool IsPid(const std::string& writer) {
    return !writer.empty() && writer.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

RecordingJournal::Entry RecordingJournal::Add(const std::string& path) {
    Entry entry;
    Change([&](Lines& lines) {
        // Made inside Change, so the lock is held before the line naming it is written. On failure
        // Change returns false, the journal stays as it was, and the Entry's writer is empty.
        entry.writer_ = NewWriter(&entry.lock_);
        if (entry.writer_.empty()) return false;
        entry.path_ = path;
        lines.push_back({entry.writer_, path});
        return true;
    });
    return entry;
}

void RecordingJournal::Remove(Entry& entry) {
    if (!entry.Held()) return;
    Change([&](Lines& lines) {
        std::erase_if(lines, [&](const Line& l) { return l.writer == entry.writer_; });
        ::unlink(LockPath(entry.writer_).c_str());
        return true;
    });
    entry.lock_.Reset();
}

std::vector<RecordingJournal::Entry> RecordingJournal::TakeInterrupted() {
    std::vector<Entry> taken;
    Change([&](Lines& lines) {
        for (auto it = lines.begin(); it != lines.end();) {
            Entry entry;
            entry.path_ = it->path;
            // An old-style pid line is kept when the process exists or kill fails for a reason
            // other than ESRCH (such as EPERM).
            if (IsPid(it->writer)) {
                const pid_t pid = static_cast<pid_t>(std::atol(it->writer.c_str()));
                if (::kill(pid, 0) == 0 || errno != ESRCH) {
                    ++it;
                    continue;
                }
                // Taken up under a lock of its own, as every line now is.
                entry.writer_ = NewWriter(&entry.lock_);
                if (entry.writer_.empty()) {
                    ++it;
                    continue;
                }
                // Renamed to the new writer, so later starts test this line by its lock.
                it->writer = entry.writer_;
            } else {
                entry.writer_ = it->writer;
                entry.lock_ = LockWriter(it->writer);
                if (!entry.lock_.Valid()) {  // its writer holds it: a recording goes on
                    ++it;
                    continue;
                }
            }
            // A line whose file cannot be found is dropped together with its lock file.
            if (::access(it->path.c_str(), F_OK) == 0) {
                taken.push_back(std::move(entry));
                ++it;
            } else {
                ::unlink(LockPath(entry.writer_).c_str());
                it = lines.erase(it);
            }
        }
        return true;
    });
    return taken;
}

bool RecordingJournal::IsWorkingFile(std::string_view name) {
    // "<stem>.capvane-recovering<ext>"; from earlier versions "<stem>.capvane-part<N><ext>",
    // "<stem>.capvane-cut<N><ext>", "<stem>.capvane-joined<ext>" and the join's list
    // "<stem>.capvane-joined<ext>.ffconcat": the marker ends at a dot or at the end of the name.
    constexpr std::string_view kMarker = ".capvane-";
    // Every occurrence of the marker is tried, so an earlier ".capvane-" in the stem does not hide
    // a later one.
    for (size_t at = name.find(kMarker); at != std::string_view::npos;
         at = name.find(kMarker, at + 1)) {
        std::string_view rest = name.substr(at + kMarker.size());
        size_t digitsFrom = 0;
        if (rest.starts_with("part"))
            digitsFrom = 4;
        else if (rest.starts_with("cut"))
            digitsFrom = 3;
        else if (rest.starts_with("joined"))
            rest.remove_prefix(6);
        else if (rest.starts_with("recovering"))
            rest.remove_prefix(10);
        else
            continue;
        if (digitsFrom) {
            rest.remove_prefix(digitsFrom);
            size_t digits = 0;
            while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
            if (digits == 0) continue;
            rest.remove_prefix(digits);
        }
        // For "a.capvane-part12.mp4" the rest "part12.mp4" loses "part" and "12", leaving ".mp4",
        // so the result is true. "part" with no digits is skipped.
        if (rest.empty() || rest.front() == '.') return true;
    }
    return false;
}

std::string RecordingJournal::RecoveringPath(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // "/v/clip.mp4" becomes "/v/clip.capvane-recovering.mp4"; a dot only in a directory, as in
    // "/v.d/clip", gets the marker appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".capvane-recovering";
    return path.substr(0, dot) + ".capvane-recovering" + path.substr(dot);
}

}  // namespace engine
