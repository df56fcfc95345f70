#pragma once
// The records the server client hands to the router with each request (owned and freed by the
// request, through UserData's virtual destructor), what travels with the reply messages, and the
// message numbers.

#include <atomic>
#include <cstdint>
#include <string>

#include "TesselExport.h"
#include "platform/WindowMessages.h"

enum RequestType : std::int32_t {
    REQUEST_NEWEST_VERSION = 0,
    REQUEST_DOWNLOAD = 1,
    REQUEST_USER_INFO = 2,
    REQUEST_CONFIG = 6,
    REQUEST_SMS_CODE = 7,
    REQUEST_CHECK_SMS_CODE = 8,
    REQUEST_WX_IMAGE = 9,
    REQUEST_WX_POLL = 10,
    REQUEST_WX_LOGIN_URL = 11,
    // A feedback whose sender waits for its outcome (HttpAction::Feedback with a window).
    REQUEST_FEEDBACK = 12,
};

// What a download is for; travels as the lParam of the download messages.
enum PackageType { PACKAGE_UPDATE = 0, PACKAGE_AVATAR = 1, PACKAGE_LOGIN_QRCODE = 2 };

// Why the version check runs; travels as the reply's lParam.
enum NewestVersion { NEWEST_BY_USER = 0, NEWEST_AUTOMATIC = 1 };

// Usage report kinds. A fixed underlying type, so that an unknown kind, which sends nothing, is
// a value of the type rather than undefined behaviour.
enum STASTICS : int { OPEN_STATISTICS = 0, LOGIN_STATISTICS = 1 };

// Messages the server client posts. wParam is the address of the message's own payload (see
// HttpAction.h): valid while the window handles the message, freed by the message machinery.
inline constexpr unsigned MSG_NEWEST_VERSION = 1225;  // the numbers the application passes
inline constexpr unsigned MSG_WX_LOGIN_URL = 1226;
inline constexpr unsigned MSG_WX_POLL = 1227;
inline constexpr unsigned MSG_CHECK_SMS_CODE = 1228;
inline constexpr unsigned MSG_SMS_CODE = 1229;
inline constexpr unsigned MSG_USER_INFO = 1230;
inline constexpr unsigned MSG_DOWNLOAD_DONE = 1231;      // wParam: const std::string* full path
inline constexpr unsigned MSG_DOWNLOAD_PROGRESS = 1232;  // wParam: const ProgressInfo*
inline constexpr unsigned MSG_BAD_RESPONSE = 1233;       // wParam 0
inline constexpr unsigned MSG_ERROR_REPORT = 1246;       // wParam: const Http::Response*

struct TESSEL_API UserData {
    explicit UserData(RequestType type);
    UserData(const UserData& other);
    UserData& operator=(const UserData& other);
    virtual ~UserData();

    RequestType type;
    // Set from any thread; the transfer is aborted at its next progress report.
    std::atomic<bool> cancelled{false};
};

struct TESSEL_API WindowData : UserData {
    WindowData(RequestType type, platform::WindowHandle hwnd, int message, int progressMessage,
               unsigned int reserved, platform::LParam lParam);

    platform::WindowHandle hwnd;  // receives the reply
    int message;                  // the reply's message number
    int progressMessage;          // downloads: the progress message; others -1
    unsigned int reserved;        // callers pass all ones; nothing reads it
    platform::LParam lParam;      // posted unchanged with the reply
};

struct TESSEL_API DownloadData : WindowData {
    DownloadData(RequestType type, platform::WindowHandle hwnd, int message, std::string fileName,
                 int progressMessage, unsigned int reserved, platform::LParam lParam,
                 std::int64_t expectedSize = -1);

    std::string fileName;       // the saved file's name in the download folder
    std::int64_t expectedSize;  // the size the server announced for it, -1 when unknown
};

struct TESSEL_API ProgressInfo {
    ProgressInfo(double elapsed, double downloaded, double total);

    double elapsed;     // seconds since the transfer began
    double downloaded;  // bytes received so far
    double total;       // bytes expected, 0 until known
};
