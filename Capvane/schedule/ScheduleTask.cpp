/*
 * Implements the fixed-size record. Each field is found through a table of byte offsets and sizes,
 * written by converting UTF-8 to GB18030 into a zero-filled field, and read back only within its
 * own bytes. Start and End parse the date, hour, minute and second fields strictly into a
 * CalendarTime, rejecting non-digits, parts out of range and days the month lacks. CalendarTime
 * converts to and from epoch seconds through the C library's local-time functions. Mode and
 * audio-source texts are matched against two fixed tables that the editor also compares with.
 */
#include "schedule/ScheduleTask.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Text.h"

// The text at index i is mode number i + 1.
const char* const kScheduleModes[5] = {"游戏模式", "全屏模式", "区域模式", "录像模式", "声音模式"};
// Index 2 turns on both sources and index 3 neither.
const char* const kScheduleAudioSources[4] = {"系统声音", "麦克风", "全部", "静音"};

namespace {

struct FieldPlace {
    std::size_t offset;
    std::size_t size;
};

// One entry per Field, in enum order. Each offset is the previous offset plus its size (21 + 201 =
// 222 for the start date), and the last entry ends at 526 + 51 = 577, which is kSize.
constexpr FieldPlace kPlaces[] = {{0, 21},   {21, 201},  {222, 11}, {233, 3}, {236, 3},
                                  {239, 3},  {242, 11},  {253, 3},  {256, 3}, {259, 3},
                                  {262, 12}, {274, 201}, {475, 51}, {526, 51}};

// A whole decimal number of at most `maxDigits` digits, nothing else.
std::optional<int> Number(std::string_view text, std::size_t maxDigits) {
    // The digit limit bounds the value (at most 9999), so the int cannot overflow.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<CalendarTime> ReadTime(const ScheduleTask& task, bool start) {
    using F = ScheduleTask::Field;
    const std::string date = task.Get(start ? F::kStartDate : F::kEndDate);
    const auto dash1 = date.find('-');
    // The date needs two dashes; with one or none there is no time, and extra characters after the
    // second dash fail in Number.
    const auto dash2 = dash1 == std::string::npos ? dash1 : date.find('-', dash1 + 1);
    if (dash2 == std::string::npos) return std::nullopt;
    const std::string_view d(date);
    const auto year = Number(d.substr(0, dash1), 4);
    const auto month = Number(d.substr(dash1 + 1, dash2 - dash1 - 1), 2);
    const auto day = Number(d.substr(dash2 + 1), 2);
    const auto hour = Number(task.Get(start ? F::kStartHour : F::kEndHour), 2);
    const auto minute = Number(task.Get(start ? F::kStartMin : F::kEndMin), 2);
    const auto second = Number(task.Get(start ? F::kStartSecond : F::kEndSecond), 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    // A day the month does not have (31 April) is no date.
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    // Noon keeps a one-hour daylight-saving shift from moving the normalised day.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    if (std::mktime(&tm) == -1 || tm.tm_mday != *day) return std::nullopt;
    return CalendarTime{*year, *month, *day, *hour, *minute, *second};
}

// Pads to two digits ("7" becomes "07"); 16 bytes hold any int.
std::string Two(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::int64_t CalendarTime::ToEpoch() const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide daylight saving. mktime also normalises out-of-range fields, so day 0
    // becomes the previous month's last day; on failure the result is -1.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

CalendarTime CalendarTime::FromEpoch(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r applies the same local time-zone rules as ToEpoch.
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The zero padding makes text order equal time order while years have four digits.
std::string CalendarTime::FullKey() const {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

std::string CalendarTime::DayKey() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return text;
}

ScheduleTask::ScheduleTask() {
    // All 577 bytes are zeroed first, so the signature's 20 bytes keep a NUL in the field's 21st
    // byte.
    std::memset(m_szMagic, 0, kSize);
    std::memcpy(m_szMagic, kSignature.data(), kSignature.size());
}

std::optional<ScheduleTask> ScheduleTask::FromBytes(std::string_view bytes) {
    // The bytes are copied without checks; IsValid judges them afterwards.
    if (bytes.size() != kSize) return std::nullopt;
    ScheduleTask task;
    std::memcpy(task.m_szMagic, bytes.data(), kSize);
    return task;
}

bool ScheduleTask::HasSignature() const {
    // Comparing one byte past the signature also requires the NUL, so a longer text that starts
    // with the signature fails.
    return std::memcmp(m_szMagic, kSignature.data(), kSignature.size() + 1) == 0;
}

bool ScheduleTask::IsValid() const { return HasSignature() && Start() && End(); }

std::size_t ScheduleTask::SizeOf(Field field) { return kPlaces[static_cast<int>(field)].size; }

// Fields are found from the start of the whole record, not from its first array: stepping past
// the end of m_szMagic is undefined even though the next field lies there.
char* ScheduleTask::Place(Field field) {
    return reinterpret_cast<char*>(this) + kPlaces[static_cast<int>(field)].offset;
}

const char* ScheduleTask::Place(Field field) const {
    return reinterpret_cast<const char*>(this) + kPlaces[static_cast<int>(field)].offset;
}

bool ScheduleTask::Set(Field field, std::string_view utf8) {
    // One byte is held back so the field always ends with a NUL; the task name, for example, has
    // 200 usable bytes.
    const std::size_t room = SizeOf(field) - 1;  // the NUL stays
    const std::string whole = platform::Utf8ToGb18030(utf8);
    const bool fits = whole.size() <= room;
    // Only a text that does not fit is converted a second time, with the limit, which cuts it
    // between characters.
    const std::string stored = fits ? whole : platform::Utf8ToGb18030(utf8, room);
    char* place = Place(field);
    // Zeroing the whole field clears the tail of a longer earlier value.
    std::memset(place, 0, SizeOf(field));
    std::memcpy(place, stored.data(), stored.size());
    return fits;
}

std::string ScheduleTask::Get(Field field) const {
    const char* place = Place(field);
    // strnlen stops at the field's size, so a field without a NUL is read only to its own end.
    return platform::Gb18030ToUtf8({place, strnlen(place, SizeOf(field))});
}

void ScheduleTask::SetStart(const CalendarTime& t) {
    // The year is unpadded and month and day are padded, giving ten characters for a four-digit
    // year in the 11-byte field.
    Set(Field::kStartDate, std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day));
    Set(Field::kStartHour, Two(t.hour));
    Set(Field::kStartMin, Two(t.minute));
    Set(Field::kStartSecond, Two(t.second));
}

void ScheduleTask::SetEnd(const CalendarTime& t) {
    Set(Field::kEndDate, std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day));
    Set(Field::kEndHour, Two(t.hour));
    Set(Field::kEndMin, Two(t.minute));
    Set(Field::kEndSecond, Two(t.second));
}

std::optional<CalendarTime> ScheduleTask::Start() const { return ReadTime(*this, true); }
std::optional<CalendarTime> ScheduleTask::End() const { return ReadTime(*this, false); }

int ScheduleTask::ModeNumber() const {
    const std::string mode = Get(Field::kMode);
    // Matches the whole text exactly; the first match gives i + 1.
    for (int i = 0; i < 5; ++i)
        if (mode == kScheduleModes[i]) return i + 1;
    return 0;
}

bool ScheduleTask::SystemSound() const {
    const std::string source = Get(Field::kAudioSource);
    // Index 0 is system sound alone and index 2 is both sources.
    return source == kScheduleAudioSources[0] || source == kScheduleAudioSources[2];
}

bool ScheduleTask::Microphone() const {
    const std::string source = Get(Field::kAudioSource);
    return source == kScheduleAudioSources[1] || source == kScheduleAudioSources[2];
}

std::string PeriodText(std::int64_t seconds) {
    // A negative length is clamped to zero; 3725 seconds give "1:02:05", and hours grow past 99
    // without wrapping.
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
    return text;
}
