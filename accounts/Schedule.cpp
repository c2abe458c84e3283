#include "accounts/Schedule.h"

#include <time.h>

#include <cctype>
#include <charconv>

#include "platform/core/Translation.h"

namespace {

constexpr int MaxHours = 24 * 365;

std::string Lowered(std::string_view text) {
    std::string lowered;
    for (char c : text) {
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto first = lowered.find_first_not_of(' ');
    const auto last = lowered.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : lowered.substr(first, last - first + 1);
}

// The whole text as a number, or -1.
int WholeNumber(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return -1;
    }
    return value;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string TwoDigits(int number) {
    return std::string(1, static_cast<char>('0' + number / 10)) + static_cast<char>('0' + number % 10);
}

EScheduleError Unreadable(std::string_view text) {
    // TRANSLATORS: off, every 6h, daily 07:30 and logon are typed as they are.
    return EScheduleError(TrFormat("'{0}' is not a schedule: give off, every N hours (every 6h, 1 to 8760), a daily "
                                   "time (daily 07:30) or logon",
                                   text));
}

}  // namespace

TSchedule TSchedule::Off() {
    return {};
}

TSchedule TSchedule::EveryHours(int hours) {
    if (hours < 1 || hours > MaxHours) {
        throw Unreadable("every " + std::to_string(hours) + "h");
    }
    return {TKind::EveryHours, hours, 0};
}

TSchedule TSchedule::DailyAt(int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        throw Unreadable("daily " + std::to_string(hour) + ":" + std::to_string(minute));
    }
    return {TKind::DailyAt, 0, hour * 60 + minute};
}

TSchedule TSchedule::AtLogOn() {
    return {TKind::AtLogOn, 0, 0};
}

TSchedule TSchedule::Parse(std::string_view text) {
    std::string form = Lowered(text);
    if (form == "off") {
        return Off();
    }
    if (form == "logon") {
        return AtLogOn();
    }
    if (StartsWith(form, "every ")) {
        form = form.substr(6);
        if (form.empty() || form.back() != 'h') {
            throw Unreadable(text);
        }
    } else if (StartsWith(form, "daily ")) {
        form = form.substr(6);
        if (form.find(':') == std::string::npos) {
            throw Unreadable(text);
        }
    }
    if (!form.empty() && form.back() == 'h') {
        const int hours = WholeNumber(std::string_view(form).substr(0, form.size() - 1));
        if (hours < 1 || hours > MaxHours) {
            throw Unreadable(text);
        }
        return EveryHours(hours);
    }
    const auto colon = form.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || form.size() - colon != 3) {
        throw Unreadable(text);
    }
    const int hour = WholeNumber(std::string_view(form).substr(0, colon));
    const int minute = WholeNumber(std::string_view(form).substr(colon + 1));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        throw Unreadable(text);
    }
    return DailyAt(hour, minute);
}

std::string TSchedule::Text() const {
    switch (Which) {
    case TKind::EveryHours:
        return "every " + std::to_string(EveryN) + "h";
    case TKind::DailyAt:
        return "daily " + TwoDigits(Hour()) + ":" + TwoDigits(Minute());
    case TKind::AtLogOn:
        return "logon";
    case TKind::Off:
        break;
    }
    return "off";
}

std::string TSchedule::Describe() const {
    switch (Which) {
    case TKind::EveryHours:
        return EveryN == 1 ? Tr("every hour") : TrPluralFormat("every {0} hour", "every {0} hours", EveryN, EveryN);
    case TKind::DailyAt:
        // TRANSLATORS: {0} is the time of day, as 07:30.
        return TrFormat("daily at {0}", TwoDigits(Hour()) + ":" + TwoDigits(Minute()));
    case TKind::AtLogOn:
        return Tr("at log-on");
    case TKind::Off:
        break;
    }
    // TRANSLATORS: a schedule that is off: the account never runs by itself.
    return Tr("off");
}

TSchedule::TTime TSchedule::NextDailySlot(TTime after) const {
    const time_t base = static_cast<time_t>(after.time_since_epoch().count());
    tm local{};
    localtime_r(&base, &local);
    // Today's slot, else tomorrow's; mktime moves a time that a change to
    // summer time skips past the gap, and normalises the day after the
    // month's last. Two days at most: the slot lies within one of them.
    for (int day = 0; day < 3; ++day) {
        tm slot = local;
        slot.tm_mday += day;
        slot.tm_hour = Hour();
        slot.tm_min = Minute();
        slot.tm_sec = 0;
        slot.tm_isdst = -1;
        const time_t at = mktime(&slot);
        if (at > base) {
            return TTime(std::chrono::seconds(at));
        }
    }
    return after + std::chrono::hours(24);
}

TSchedule::TState TSchedule::StateAt(TTime since, TTime now, std::optional<TTime> logOn) const {
    TState state;
    if (Which == TKind::Off) {
        return state;
    }
    // A last run after now: the clock was wrong then or is now. Measured
    // from it, the schedule would wait for that time to come round again
    // (for ever, for a year far off); one run now sets it right.
    if (since > now) {
        state.NextRun = Which == TKind::AtLogOn ? logOn : std::optional<TTime>(now);
        state.Due = state.NextRun.has_value();
        return state;
    }
    switch (Which) {
    case TKind::Off:
        return state;
    case TKind::EveryHours:
        state.NextRun = since + std::chrono::hours(EveryN);
        break;
    case TKind::DailyAt:
        state.NextRun = NextDailySlot(since);
        break;
    case TKind::AtLogOn:
        if (logOn && *logOn > since) {
            state.NextRun = *logOn;
        }
        break;
    }
    state.Due = state.NextRun && *state.NextRun <= now;
    return state;
}
