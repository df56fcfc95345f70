/*
 * Both functions convert the wide command to UTF-8, run it through platform::RunChild and
 * translate the outcome: the first into a numeric status, the second into captured output capped
 * at kMaxReturnedBytes and widened back.
 */
#include "ChildProcess.h"

#include "platform/ChildOutput.h"
#include "platform/Text.h"

namespace {
// What callers of the returned-data form have always received at most.
constexpr std::size_t kMaxReturnedBytes = 4096;
}  // namespace

int CreateHiddenWindowProcess(const std::wstring& commandLine, void*, int output) {
    const auto outcome = platform::RunChild(platform::WideToUtf8(commandLine), false, 0, output);
    switch (outcome.status) {
        case platform::ChildOutcome::Status::Exited:
            return 0;
        case platform::ChildOutcome::Status::NotStarted:
            return 2;
        case platform::ChildOutcome::Status::NoExitStatus:
            return 3;
    }
    // Reached only for a status value outside the three listed; it is reported like an end that
    // could not be observed.
    return 3;
}

std::wstring CreateProcessWithReturnedData(const std::wstring& commandLine) {
    const auto outcome =
        platform::RunChild(platform::WideToUtf8(commandLine), true, kMaxReturnedBytes);
    return platform::Utf8ToWide(outcome.output);
}
