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
    const std::size_t pieces =
        size / ScheduleTask::kSize + (size % ScheduleTask::kSize != 0 ? 1 : 0);
    Check(loaded.tasks.size() + loaded.damaged == pieces, "every piece is a task or damage");
    for (const ScheduleTask& task : loaded.tasks) {
        Check(task.IsValid(), "only valid tasks load");
        // Every field reads within its bytes, whatever they hold.
        for (int f = 0; f <= static_cast<int>(ScheduleTask::Field::kRegionRect); ++f)
            (void)task.Get(static_cast<ScheduleTask::Field>(f));
        (void)task.ModeNumber();
        (void)OptionScheduleHelper::StartKey(task, true);
    }
    if (loaded.damaged > 0) {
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
    Check(again.damaged == 0 && again.tasks.size() == loaded.tasks.size(), "loads again whole");
    return 0;
}
