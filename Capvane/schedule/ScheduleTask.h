#pragma once
// One planned recording as "schedule.data" keeps it: 577 bytes of fixed-size text fields that
// follow each other without gaps. Each field holds GB18030 text (GBK's superset, so files of
// Chinese Windows systems read unchanged), ends with a NUL inside the field and is zero after
// it; a field is read only within its own bytes, so a damaged one never runs into the next.
// Plain data: copy it freely, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// A local calendar date and time as the record stores it.
struct CalendarTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Seconds since the epoch of this local time (the C library's time zone rules).
    std::int64_t ToEpoch() const;
    static CalendarTime FromEpoch(std::int64_t seconds);
    // "%04d-%02d-%02d %02d:%02d:%02d", which sorts chronologically as text.
    std::string FullKey() const;
    // "%02d:%02d:%02d".
    std::string DayKey() const;
    int SecondOfDay() const { return hour * 3600 + minute * 60 + second; }
    bool operator==(const CalendarTime&) const = default;
};

struct ScheduleTask {
    static constexpr std::size_t kSize = 577;
    static constexpr std::string_view kSignature = "x2098ole.dllsyswow64";

    // The fields in file order.
    enum class Field {
        kMagic,
        kTaskName,
        kStartDate,
        kStartHour,
        kStartMin,
        kStartSecond,
        kEndDate,
        kEndHour,
        kEndMin,
        kEndSecond,
        kPeriod,
        kMode,
        kAudioSource,
        kRegionRect
    };

    char m_szMagic[21];
    char m_szTaskName[201];
    char m_szStartTimeDate[11];
    char m_szStartTimeHour[3];
    char m_szStartTimeMin[3];
    char m_szStartTimeSecond[3];
    char m_szEndTimeDate[11];
    char m_szEndTimeHour[3];
    char m_szEndTimeMin[3];
    char m_szEndTimeSecond[3];
    char m_szPeriod[12];
    char m_szMode[201];
    char m_szAudioSource[51];
    char m_szRegionRect[51];

    // All zero with the signature.
    ScheduleTask();
    // A record from exactly kSize bytes (whatever they hold); nothing for another size.
    static std::optional<ScheduleTask> FromBytes(std::string_view bytes);
    std::string_view Bytes() const { return {m_szMagic, kSize}; }

    // The signature matches (compared up to its NUL).
    bool HasSignature() const;
    // The signature matches and both date-times read as real dates and times.
    bool IsValid() const;

    // Stores `utf8` in the field. False when its GB18030 form does not fit before the field's
    // NUL: the field then holds the longest start that fits, cut between characters.
    bool Set(Field field, std::string_view utf8);
    // Sets the start (or end) date and time fields from `time`.
    void SetStart(const CalendarTime& time);
    void SetEnd(const CalendarTime& time);
    // The field's text (UTF-8); bytes that are no GB18030 become U+FFFD.
    std::string Get(Field field) const;

    // The stored date-times; nothing when a field does not read as one.
    std::optional<CalendarTime> Start() const;
    std::optional<CalendarTime> End() const;

    // The mode number of m_szMode: 1 game, 2 full screen, 3 region, 4 camera, 5 sound only; 0
    // for any other text.
    int ModeNumber() const;
    // What m_szAudioSource asks for ("系统声音", "麦克风", "全部", "静音"); both off for any other.
    bool SystemSound() const;
    bool Microphone() const;

    // The field's bytes and size.
    static std::size_t SizeOf(Field field);

  private:
    char* Place(Field field);
    const char* Place(Field field) const;
};

static_assert(sizeof(ScheduleTask) == ScheduleTask::kSize, "the record has no gaps");
static_assert(std::is_standard_layout_v<ScheduleTask>, "the record starts at its first field");

// "%d:%02d:%02d" of a length in seconds (hours not padded; 0 for a negative one).
std::string PeriodText(std::int64_t seconds);
// The texts of the mode combo, in mode-number order (index 0 is mode 1).
extern const char* const kScheduleModes[5];
// The texts of the audio-source combo.
extern const char* const kScheduleAudioSources[4];
