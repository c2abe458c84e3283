// Schedules: the forms they are typed in, and whether a run is due, through a
// clock passed in (no real waiting).

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Schedule.h"
#include "tests/fixtures/ScopedEnv.h"

namespace {

using TTime = TSchedule::TTime;
using namespace std::chrono_literals;

// Daily times are local: the tests fix the zone.
class TZone {
public:
    // tzset makes the C library reread TZ, so local-time conversions in the schedule use this zone
    // from here on.
    explicit TZone(const char* zone) : Env("TZ", zone) { tzset(); }
    ~TZone() { tzset(); }

private:
    TScopedEnv Env;
};

// 2026-12-17 00:00:00 UTC.
constexpr TTime Day0{std::chrono::seconds(1797465600)};

// Offsets from Day0: At(1, 7, 30) is one day and seven and a half hours after it.
TTime At(int day, int hour, int minute = 0) {
    return Day0 + std::chrono::days(day) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

// Case and surrounding spaces are ignored, "every" may be left out, a one-digit hour gains a
// leading zero, and 1h is described as "every hour". Parsing the canonical text again must give an
// equal schedule.
TEST(ScheduleTest, TypedFormsReadBackTheSame) {
    struct TCase {
        const char* Typed;
        const char* Text;
        const char* Words;
    };
    const TCase cases[] = {
        {"off", "off", "off"},
        {"OFF", "off", "off"},
        {"every 6h", "every 6h", "every 6 hours"},
        {"6h", "every 6h", "every 6 hours"},
        {"every 1h", "every 1h", "every hour"},
        {"every 8760h", "every 8760h", "every 8760 hours"},
        {"daily 07:30", "daily 07:30", "daily at 07:30"},
        {"7:05", "daily 07:05", "daily at 07:05"},
        {" Daily 23:59 ", "daily 23:59", "daily at 23:59"},
        {"logon", "logon", "at log-on"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const TSchedule schedule = TSchedule::Parse(c.Typed);
        EXPECT_EQ(schedule.Text(), c.Text);
        EXPECT_EQ(schedule.Describe(), c.Words);
        EXPECT_EQ(TSchedule::Parse(schedule.Text()), schedule);
    }
}

// These cover the edges: 0h and 8761h fall outside 1 to 8760, "h" is missing, 24:00 and minute 60
// are out of range, a colon is missing, and a minute has one digit. The message quotes the typed
// text exactly as given.
TEST(ScheduleTest, UnreadableFormsAreRefusedByName) {
    for (const char* typed : {"", "every", "every 0h", "every 8761h", "every 6", "every -1h", "daily 24:00",
                              "daily 07:60", "daily 0730", "07:5", "hourly", "6 h", "daily", "at logon"}) {
        SCOPED_TRACE(typed);
        try {
            TSchedule::Parse(typed);
            ADD_FAILURE() << "accepted";
        } catch (const EScheduleError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(typed) +
                                                 "' is not a schedule: give off, every N hours (every 6h, 1 to "
                                                 "8760), a daily time (daily 07:30) or logon");
        }
    }
}

TEST(ScheduleTest, DueFollowsTheClock) {
    const TZone zone("UTC");
    struct TCase {
        const char* Name;
        TSchedule Schedule;
        TTime Since;
        TTime Now;
        std::optional<TTime> LogOn;
        bool Due;
        std::optional<TTime> Next;
    };
    // Since is where counting starts and LogOn is the last log-on. For every N hours, NextRun
    // stays Since plus N even after days are missed. For daily, the slot is the first one strictly
    // after Since, so a run exactly at 07:30 has used it. Log-on is due only after a log-on later
    // than Since. With Now before Since (the clock set back), hours and daily are due with NextRun
    // equal to Now, log-on gives the log-on time, and off stays off.
    const TCase cases[] = {
        {"off never", TSchedule::Off(), At(0, 0), At(400, 0), At(1, 0), false, std::nullopt},
        {"hours before", TSchedule::EveryHours(6), At(0, 0), At(0, 5, 59), std::nullopt, false, At(0, 6)},
        {"hours on the dot", TSchedule::EveryHours(6), At(0, 0), At(0, 6), std::nullopt, true, At(0, 6)},
        {"hours long missed", TSchedule::EveryHours(6), At(0, 0), At(9, 0), std::nullopt, true, At(0, 6)},
        {"daily later today", TSchedule::DailyAt(7, 30), At(0, 1), At(0, 7, 29), std::nullopt, false, At(0, 7, 30)},
        {"daily slot reached", TSchedule::DailyAt(7, 30), At(0, 1), At(0, 7, 30), std::nullopt, true, At(0, 7, 30)},
        {"daily run at the slot", TSchedule::DailyAt(7, 30), At(0, 7, 30), At(0, 23), std::nullopt, false,
         At(1, 7, 30)},
        {"daily run after the slot", TSchedule::DailyAt(7, 30), At(0, 9), At(1, 7, 29), std::nullopt, false,
         At(1, 7, 30)},
        {"daily missed for days", TSchedule::DailyAt(7, 30), At(0, 9), At(5, 3), std::nullopt, true, At(1, 7, 30)},
        {"daily at midnight", TSchedule::DailyAt(0, 0), At(0, 23, 59), At(1, 0), std::nullopt, true, At(1, 0)},
        {"log-on after the run", TSchedule::AtLogOn(), At(0, 9), At(1, 8, 1), At(1, 8), true, At(1, 8)},
        {"log-on before the run", TSchedule::AtLogOn(), At(0, 9), At(0, 10), At(0, 8), false, std::nullopt},
        {"log-on unknown", TSchedule::AtLogOn(), At(0, 9), At(0, 10), std::nullopt, false, std::nullopt},
        {"hours, clock set back", TSchedule::EveryHours(6), At(400, 0), At(0, 10), std::nullopt, true, At(0, 10)},
        {"daily, clock set back", TSchedule::DailyAt(7, 30), At(400, 0), At(0, 10), std::nullopt, true, At(0, 10)},
        {"log-on, clock set back", TSchedule::AtLogOn(), At(400, 0), At(0, 10), At(0, 8), true, At(0, 8)},
        {"off, clock set back", TSchedule::Off(), At(400, 0), At(0, 10), At(0, 8), false, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSchedule::TState state = c.Schedule.StateAt(c.Since, c.Now, c.LogOn);
        EXPECT_EQ(state.Due, c.Due);
        EXPECT_EQ(state.NextRun, c.Next);
    }
}

TEST(ScheduleTest, DailyTimesAreLocalAcrossTheChangeOfClocks) {
    // The zone changes its offset in the year tested, so daily slots must follow local time, not a
    // fixed 24-hour step.
    const TZone zone("Europe/Berlin");
    // 2027-03-28: clocks go from 02:00 to 03:00 (UTC+1 to UTC+2).
    const TTime beforeChange{std::chrono::seconds(1806112800)};  // 2027-03-27 02:00 UTC = 03:00 local
    const TSchedule threeOClock = TSchedule::DailyAt(3, 0);
    // The next 03:00 local is 2027-03-28 01:00 UTC, 23 hours later.
    EXPECT_EQ(threeOClock.StateAt(beforeChange, beforeChange + 1h).NextRun, beforeChange + 23h);
    // 02:30 does not exist that night: the slot falls an hour later, 03:30 local.
    const TSchedule halfPastTwo = TSchedule::DailyAt(2, 30);
    // 02:30 local never happens that night, so the slot moves to 03:30 local, 23.5 hours after the
    // start.
    EXPECT_EQ(halfPastTwo.StateAt(beforeChange, beforeChange + 1h).NextRun, beforeChange + 23h + 30min);
}

// The program's scheduler checks once a minute; a computer off for days
// must bring one run, not one per missed slot.
TEST(ScheduleTest, SlotsMissedWhileOffMakeOneRun) {
    const TZone zone("UTC");
    for (const TSchedule& schedule : {TSchedule::EveryHours(2), TSchedule::DailyAt(3, 0)}) {
        SCOPED_TRACE(schedule.Text());
        TAccount account;
        account.Schedule = schedule;
        account.ScheduledSince = At(0, 0);
        account.LastRun = At(1, 3);
        // Off from day 1 until day 6 10:00, then on for 90 minutes.
        int runs = 0;
        // Steps one minute at a time and records a run whenever it is due, as the scheduler would.
        // Only 10:00 is due: after that, counting from LastRun, the next slot is 12:00 for every 2
        // hours, or 03:00 the next day for daily, both outside the 90 minutes.
        for (TTime now = At(6, 10); now < At(6, 11, 30); now += 1min) {
            if (account.ScheduleAt(now).Due) {
                ++runs;
                account.LastRun = now;
            }
        }
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(account.LastRun, At(6, 10));
    }
}

TEST(ScheduleTest, AccountCountsFromTheLaterOfLastRunAndScheduleSet) {
    const TZone zone("UTC");
    TAccount account;
    account.Schedule = TSchedule::DailyAt(3, 0);
    // Set today at 10:00, last run a week ago: setting it starts no run now.
    account.LastRun = At(0, 3);
    account.ScheduledSince = At(7, 10);
    EXPECT_FALSE(account.ScheduleAt(At(7, 10, 1)).Due);
    EXPECT_EQ(account.ScheduleAt(At(7, 10, 1)).NextRun, At(8, 3));
    // Never run and never set: measured from now, so nothing is due yet.
    TAccount unset;
    unset.Schedule = TSchedule::EveryHours(1);
    // With neither time set, counting starts at now, so an hourly schedule is first due an hour
    // later.
    EXPECT_FALSE(unset.ScheduleAt(At(0, 0)).Due);
}

}  // namespace
