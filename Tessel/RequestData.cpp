/*
 * Constructors for the request records. WindowData and DownloadData pass the type up to UserData
 * and store their own fields as given. UserData copies by hand because its atomic member cannot be
 * copied.
 */
#include "RequestData.h"

#include <utility>

UserData::UserData(RequestType type) : type(type) {}

// std::atomic has no copy constructor, so the copy starts with the flag's current value. Relaxed
// order suffices because only the flag's own value is carried over.
UserData::UserData(const UserData& other)
    : type(other.type), cancelled(other.cancelled.load(std::memory_order_relaxed)) {}

UserData& UserData::operator=(const UserData& other) {
    type = other.type;
    cancelled.store(other.cancelled.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

UserData::~UserData() = default;

WindowData::WindowData(RequestType type, platform::WindowHandle hwnd, int message,
                       int progressMessage, unsigned int reserved, platform::LParam lParam)
    : UserData(type),
      hwnd(hwnd),
      message(message),
      progressMessage(progressMessage),
      reserved(reserved),
      lParam(lParam) {}

DownloadData::DownloadData(RequestType type, platform::WindowHandle hwnd, int message,
                           std::string fileName, int progressMessage, unsigned int reserved,
                           platform::LParam lParam, std::int64_t expectedSize)
    : WindowData(type, hwnd, message, progressMessage, reserved, lParam),
      fileName(std::move(fileName)),
      expectedSize(expectedSize) {}

ProgressInfo::ProgressInfo(double elapsed, double downloaded, double total)
    : elapsed(elapsed), downloaded(downloaded), total(total) {}
