/*
 * Formats time as whole hours, minutes, seconds: 3725500 ms reads 1:02:05; negatives read 0:00:00.
 */
#include "recording/RecordingControls.h"

#include <cstdio>

QString RecordedTimeText(std::int64_t milliseconds) {
    const long long seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "录制时长 %lld:%02lld:%02lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return QString::fromUtf8(text);
}
