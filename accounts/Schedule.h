#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"

// A schedule text that cannot be read ("every 0h", "daily 25:00"); the
// message names the text and the forms understood.
class EScheduleError : public Exception {
public:
    using Exception::Exception;
};

// When an account is run without being asked: never (the default), every N
// hours, every day at a local time, or once at each log-on.
//
// Whether a run is due is a pure function of the clock: the run it is
// measured from (the last run, or the moment the schedule was set when there
// has been none) and now. Slots missed while the computer was off or the
// program not running make one run, not one per slot: the next run after a
// run is always measured from that run.
class TSchedule {
public:
    using TTime = std::chrono::sys_seconds;

    enum class TKind { Off, EveryHours, DailyAt, AtLogOn };

    // What the clock says of a schedule.
    struct TState {
        bool Due = false;
        // When the next run falls due (now or earlier when Due); nothing for
        // Off, and for AtLogOn (it waits for the next log-on).
        std::optional<TTime> NextRun;
    };

    // Off.
    TSchedule() = default;
    static TSchedule Off();
    // 1 to 8760 hours.
    static TSchedule EveryHours(int hours);
    // A local time of day, 00:00 to 23:59.
    static TSchedule DailyAt(int hour, int minute);
    static TSchedule AtLogOn();

    // "off", "every 6h" (also "6h"), "daily 07:30" (also "07:30"), "logon";
    // any case. Raises EScheduleError for anything else.
    static TSchedule Parse(std::string_view text);
    // The form Parse reads back: "off", "every 6h", "daily 07:30", "logon".
    std::string Text() const;
    // In words: "off", "every 6 hours", "daily at 07:30", "at log-on".
    std::string Describe() const;

    TKind Kind() const noexcept { return Which; }
    int Hours() const noexcept { return EveryN; }
    int Hour() const noexcept { return AtMinute / 60; }
    int Minute() const noexcept { return AtMinute % 60; }

    // `since`: the last run, or when the schedule was set if it never ran.
    // `logOn`: when the running program started with the session (AtLogOn
    // is due when that is after `since`). Daily times are local times, as
    // the system's time zone has them at each date. A `since` after `now`
    // (the clock was set back) makes a run due at once, so that a wrong
    // clock never stops a schedule for good.
    TState StateAt(TTime since, TTime now, std::optional<TTime> logOn = std::nullopt) const;

    bool operator==(const TSchedule&) const = default;

private:
    TSchedule(TKind kind, int hours, int minuteOfDay) : Which(kind), EveryN(hours), AtMinute(minuteOfDay) {}

    // The first local HH:MM strictly after `after`.
    TTime NextDailySlot(TTime after) const;

    TKind Which = TKind::Off;
    int EveryN = 0;
    int AtMinute = 0;
};
