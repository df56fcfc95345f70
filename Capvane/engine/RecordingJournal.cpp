#include "engine/RecordingJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace engine {
namespace {

using Entries = std::vector<std::pair<long, std::string>>;

template <class F>
void Change(F change) {
    const std::string journal = platform::ProgramHomeFile(RecordingJournal::kFileName);
    platform::UniqueFd lock(
        ::open((journal + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid()) return;
    while (::flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return;
    std::string text;
    platform::ReadWholeFile(journal, text);
    Entries entries;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            entries.emplace_back(std::atol(line.c_str()), line.substr(tab + 1));
    }
    change(entries);
    std::string out;
    for (const auto& [pid, path] : entries) out += std::to_string(pid) + "\t" + path + "\n";
    platform::WriteFileAtomically(journal, out, 0600);
}

bool Gone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

void RecordingJournal::Add(const std::string& path) {
    Change([&](Entries& entries) { entries.emplace_back(::getpid(), path); });
}

void RecordingJournal::Remove(const std::string& path) {
    Change([&](Entries& entries) {
        entries.erase(std::remove_if(
                          entries.begin(), entries.end(),
                          [&](const auto& e) { return e.first == ::getpid() && e.second == path; }),
                      entries.end());
    });
}

std::vector<std::string> RecordingJournal::TakeInterrupted() {
    std::vector<std::string> files;
    Change([&](Entries& entries) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (Gone(it->first)) {
                if (::access(it->second.c_str(), F_OK) == 0) files.push_back(it->second);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    });
    return files;
}

bool RecordingJournal::IsWorkingFile(std::string_view name) {
    // "<stem>.capvane-recovering<ext>"; from earlier versions "<stem>.capvane-part<N><ext>",
    // "<stem>.capvane-cut<N><ext>", "<stem>.capvane-joined<ext>" and the join's list
    // "<stem>.capvane-joined<ext>.ffconcat": the marker ends at a dot or at the end of the name.
    constexpr std::string_view kMarker = ".capvane-";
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
        if (rest.empty() || rest.front() == '.') return true;
    }
    return false;
}

std::string RecordingJournal::RecoveringPath(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".capvane-recovering";
    return path.substr(0, dot) + ".capvane-recovering" + path.substr(dot);
}

}  // namespace engine
