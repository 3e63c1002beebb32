#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel {

// A point in time to the microsecond that also remembers how it was written: as a
// UTC instant (its text named a zone) or as a local wall-clock time (no zone).
//
// A local time is kept as the date and time it shows. It is never converted through
// the machine's time zone: the daemon that wrote it may run under another zone, and a
// conversion would make decoding depend on TZ and break the round trip
// text -> Timestamp -> text.
//
// The value is whole days since 1970-01-01 plus microseconds into the day, so every
// year the text form allows (up to six digits, either sign) fits; that is beyond both
// std::chrono's calendar (+-32767) and a 64-bit count of microseconds (+-292277 years).
class Timestamp {
public:
    enum class Zone : std::uint8_t { utc, local };

    // 1970-01-01T00:00:00.000Z. Only for what needs a default-built value (containers,
    // QCoro::waitFor's result); records always set their times.
    Timestamp() = default;
    static Timestamp utc(std::chrono::sys_time<std::chrono::microseconds> instant);
    static Timestamp local(std::chrono::local_time<std::chrono::microseconds> wallClock);

    // Reads an ISO-8601 date or date-time; the whole text must match, or there is no
    // value. Accepted:
    //   date   [+-]YYYY[YY]-MM-DD, each "-" optional, year of 4 to 6 digits
    //   time   after "T" or " ": hh[[:]mm[[:]ss[(.|,)fraction]]]
    //   zone   after the time and an optional " ": Z, z or +-hh[[:]mm]
    // A date alone means midnight. With a zone the result is the UTC instant (the
    // offset taken away); without one it is a local time.
    // Choices of ours: every part must be in range (month 1-12, a day that the month
    // has in the proleptic Gregorian calendar, hour 0-23, minute and second 0-59, zone
    // offset below 24 h; no leap second, no 24:00); fraction digits beyond the sixth
    // are dropped, not rounded (rounding could carry into the next day); a zone that
    // moves the instant past a six-digit year is refused, so that every value read
    // can be written back.
    static std::optional<Timestamp> parse(std::string_view text);

    Zone zone() const { return m_zone; }
    bool isUtc() const { return m_zone == Zone::utc; }

    // YYYY-MM-DDThh:mm:ss.mmm, then three more fraction digits when the time is not a
    // whole millisecond, then "Z" for a UTC instant. Years outside 0..9999 are written
    // signed with as many digits as they need (-0044, +12345), which parse() reads.
    std::string toText() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;

private:
    Timestamp(std::int64_t days, std::int64_t microsOfDay, Zone zone)
        : m_days(days), m_microsOfDay(microsOfDay), m_zone(zone) {}

    std::int64_t m_days = 0;        // since 1970-01-01, on the calendar of `m_zone`
    std::int64_t m_microsOfDay = 0; // 0 .. 86'399'999'999
    Zone m_zone = Zone::utc;
};

} // namespace wendrel
