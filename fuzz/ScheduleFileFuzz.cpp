// "schedule.data" as anything may have left it: the reader keeps exactly the records that read
// as tasks, counts every other piece, keeps a damaged file aside unchanged, and what it keeps
// writes back byte for byte and loads again the same.
//
// Input: the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "NoSync.h"
#include "platform/AtomicFile.h"
#include "schedule/OptionScheduleHelper.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = fuzzsupport::Scratch() + "/schedule";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string input(reinterpret_cast<const char*>(data), size);
    OptionScheduleHelper file(folder + "/schedule.data");
    Check(platform::WriteFileAtomically(file.Path(), input), "fixture written");

    const auto loaded = file.Load();
    Check(loaded.tasks.size() + loaded.damaged == size / ScheduleTask::kSize,
          "every whole record is a task or damage");
    Check(loaded.tornTail == (size % ScheduleTask::kSize != 0), "a short end is told apart");
    for (const ScheduleTask& task : loaded.tasks) {
        Check(task.IsValid(), "only valid tasks load");
        // Every field reads within its bytes, whatever they hold.
        for (int f = 0; f <= static_cast<int>(ScheduleTask::Field::kRegionRect); ++f)
            (void)task.Get(static_cast<ScheduleTask::Field>(f));
        (void)task.ModeNumber();
        (void)OptionScheduleHelper::StartKey(task, true);
    }
    if (loaded.Damaged()) {
        std::string kept;
        Check(platform::ReadWholeFile(loaded.keptAs, kept), "damaged file kept");
        fuzzsupport::CheckEqual(kept, input, "kept copy equals the original");
    }

    std::string error;
    Check(file.Save(loaded.tasks, error), "written back");
    std::string written;
    Check(platform::ReadWholeFile(file.Path(), written), "read back");
    std::string expected;
    for (const ScheduleTask& task : loaded.tasks) expected.append(task.Bytes());
    fuzzsupport::CheckEqual(written, expected, "the good records written byte for byte");
    const auto again = file.Load();
    Check(!again.Damaged() && again.tasks.size() == loaded.tasks.size(), "loads again whole");
    return 0;
}
