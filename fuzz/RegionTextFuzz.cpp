// A scheduled task keeps its region as text in schedule.data, which anything may have written.
// The text is read back into the selection a timed recording records; a selection read from a
// text is written back as the same rectangle and reads again as itself.
//
// Input: the region text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "region/RegionGeometry.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto selection = ParseScheduledRegion(text);
    if (!selection) return 0;
    Check(!selection->Empty(), "an empty selection");
    // What the schedule editor stores for it.
    const std::string again = ScheduledRegionText(*selection);
    const auto reread = ParseScheduledRegion(again);
    Check(reread && *reread == *selection, "the stored text is another selection");
    return 0;
}
