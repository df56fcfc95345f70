// The layers of the program, checked on the sources' own includes: platform at the bottom; the
// window framework (ui), the HTTP transport (network) and the server client (Tessel) on it; the
// capture engine beside them, which never sees ui or the program; the recorder program, the
// guide and the engine's console harness on top. Each module lists the include roots it may
// reach; a quoted include is either one of those or a file of the module's own folder. The
// modules below the windows take no Qt header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Module {
    const char* folder;                  // below the source root
    std::vector<std::string> reaches;    // include roots it may use, "engine/" and the like
    bool qt;                             // may include Qt headers
    std::vector<std::string> skip = {};  // folders inside it that are other modules or data
};

const std::vector<std::string> kBelowWindows = {"platform/"};
const std::vector<std::string> kFeatures = {"app/",      "recording/", "region/",  "camera/",
                                            "schedule/", "library/",   "desktop/", "account/",
                                            "update/",   "settings/"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Module>& Modules() {
    static const std::vector<Module> kModules = {
        {"platform", {"platform/"}, false},
        {"Module/cppCurl/Network", {"Network/"}, false},
        {"Tessel", {"Tessel/", "Network/", "platform/"}, false},
        {"Capvane/engine", {"engine/", "platform/"}, false},
        {"ui", {"ui/", "platform/"}, true},
        {"Capvane",
         Join(kFeatures, {"engine/", "ui/", "Tessel/", "Network/", "platform/"}),
         true,
         {"engine", "layout"}},
        {"Tourlin", {"ui/", "Tessel/", "Network/", "platform/"}, true, {"layoutguide"}},
        {"Probex", {"engine/", "Tessel/", "platform/"}, false},
    };
    return kModules;
}

bool IsSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

bool Inside(const fs::path& file, const fs::path& folder) {
    const fs::path rel =
        fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(folder));
    return !rel.empty() && *rel.begin() != "..";
}

// One line per include that reaches where its module may not: "<file>:<line>: <include>".
std::vector<std::string> CheckTree(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<std::string> found;
    for (const Module& module : Modules()) {
        const fs::path folder = root / module.folder;
        if (!fs::is_directory(folder)) continue;
        for (auto it = fs::recursive_directory_iterator(folder);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string top = it->path().lexically_relative(folder).begin()->string();
            if (it->is_directory() && std::ranges::count(module.skip, top) > 0) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || !IsSource(it->path())) continue;
            std::ifstream in(it->path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, kInclude)) continue;
                const std::string target = m[2];
                bool fine;
                if (m[1] == "<") {
                    fine = module.qt || !(target.starts_with("Q") || target.starts_with("qt"));
                } else if (fs::exists(it->path().parent_path() / target)) {
                    fine = Inside(it->path().parent_path() / target, folder);
                } else {
                    fine = std::ranges::any_of(module.reaches, [&](const std::string& r) {
                        return target.starts_with(r);
                    });
                }
                if (!fine)
                    found.push_back(it->path().lexically_relative(root).string() + ":" +
                                    std::to_string(number) + ": " + target);
            }
        }
    }
    std::ranges::sort(found);
    return found;
}

TEST(Layers, EveryIncludeStaysInItsLayer) {
    const std::vector<std::string> found = CheckTree(CAPVANE_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST(Layers, IncludesThatReachUpOrOutAreFound) {
    // The engine reaching into the program and into the windows, the platform taking a Qt header,
    // climbing out of its folder and naming a header that is nowhere; the server client's own
    // header and the layers below it are fine.
    EXPECT_EQ(CheckTree(fs::path(CAPVANE_TEST_DATA)),
              (std::vector<std::string>{
                  "Capvane/engine/Feed.cpp:5: Capvane/recording/RecordingPaths.h",
                  "Capvane/engine/Feed.h:2: ui/UiDefs.h",
                  "platform/Paths.cpp:3: QString",
                  "platform/Paths.cpp:5: ../Tessel/User.h",
                  "platform/Paths.cpp:6: Missing.h",
              }));
}

}  // namespace
