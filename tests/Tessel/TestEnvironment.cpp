#include "TestEnvironment.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testenv {
namespace {

struct Environment {
    Environment() {
        char tmpl[] = "/tmp/capvane-tessel-XXXXXX";
        root = ::mkdtemp(tmpl);
        for (const char* sub : {"/home", "/data", "/runtime", "/config"})
            std::filesystem::create_directories(root + sub);
        ::chmod((root + "/runtime").c_str(), 0700);
        ::setenv("CAPVANE_HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::unsetenv("CAPVANE_API_BASE");
        ::unsetenv("CAPVANE_API_TOKEN");
    }
    ~Environment() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

// Constructed before main, destroyed after every function-local singleton of the libraries
// (those are created later, so they are destroyed earlier).
Environment& Env() {
    static Environment env;
    return env;
}
const bool g_ready = (Env(), true);

}  // namespace

const std::string& Root() { return Env().root; }
std::string Home() { return Root() + "/home"; }
std::string DataHome() { return Root() + "/data"; }
std::string RuntimeDir() { return Root() + "/runtime"; }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace testenv
