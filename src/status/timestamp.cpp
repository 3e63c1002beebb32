/*
 * Turns ISO-8601 text into a day number plus microseconds into the day, and such a pair back into
 * text. Reading has two stages: a cursor-driven parser checks the shape and the time of day,
 * trying years of four, five and six digits in turn, and then parse() checks month and day against
 * the calendar, takes the zone offset away and keeps the result within the years that can be
 * written. Writing runs the calendar arithmetic the other way and pads the fields. Both directions
 * rest on two mutually inverse day-count functions, so a change to one needs the matching change
 * in the other.
 */
#include "timestamp.h"

#include <array>
#include <charconv>

namespace wendrel {
namespace {

constexpr std::int64_t microsPerSecond = 1'000'000;
constexpr std::int64_t microsPerMinute = 60 * microsPerSecond;
constexpr std::int64_t microsPerHour = 60 * microsPerMinute;
constexpr std::int64_t microsPerDay = 24 * microsPerHour;
constexpr std::int64_t maxYear = 999'999;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, for any year
// (Howard Hinnant's days_from_civil: the year is counted from March, so that the leap
// day comes last, in eras of 400 years).
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // January and February close the March-based year before: 1970-01-01 is counted as month index
    // 10 of 1969.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is lowered by 399 first to get the floor:
    // year -1 gives -400 / 400 = -1, and yearOfEra is then 399 instead of -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // The fraction yields the days before a month counted from March: April (1) gives 155 / 5 =
    // 31, May (2) gives 308 / 5 = 61.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146'097 days, and 719'468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself the sum is 4 * 146'097 + 135'080 - 719'468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

struct CivilDate {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// The inverse of daysFromCivil.
constexpr CivilDate civilFromDays(std::int64_t days)
{
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    // Takes the leap days out so that dividing by 365 gives the year. On the last day of an era,
    // 146'096 - 100 + 4 - 1 = 145'999 gives year 399; without the last term it would be 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t firstDay = daysFromCivil(-maxYear, 1, 1);
constexpr std::int64_t lastDay = daysFromCivil(maxYear, 12, 31);

constexpr bool isLeapYear(std::int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr std::int64_t daysInMonth(std::int64_t year, std::int64_t month)
{
    constexpr std::array<std::int64_t, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table. parse() tests the month earlier in the
    // same condition, so || stops before this call when it is out of range.
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Floor division, so that times before 1970 fall on the right day.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over the text. Every read either consumes what it matched or nothing.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    std::size_t position() const { return m_pos; }
    // Takes a value from position(). One past the end would make the subtraction in digits() wrap
    // and let it read outside the text.
    void rewind(std::size_t pos) { m_pos = pos; }

    bool skip(char c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // Exactly `count` ASCII digits as a number (at most 6, so it cannot overflow).
    std::optional<std::int64_t> digits(std::size_t count)
    {
        if (m_text.size() - m_pos < count)
            return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (!isDigit(c))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // Moves only once all digits have matched, so a failed read leaves the position alone.
        m_pos += count;
        return value;
    }

    // Two digits, optionally after a ":"; nothing consumed when they are not there.
    std::optional<std::int64_t> twoDigitsAfterOptionalColon()
    {
        const std::size_t start = m_pos;
        skip(':');
        if (auto value = digits(2))
            return value;
        // Gives back a colon already taken. After an hour written "12:" it stays unread, and the
        // final atEnd() test refuses the text.
        m_pos = start;
        return std::nullopt;
    }

    // One or more digits of a fraction of a second, as microseconds; digits beyond the
    // sixth are consumed and dropped.
    std::optional<std::int64_t> fractionAsMicros()
    {
        const std::size_t start = m_pos;
        std::int64_t micros = 0;
        std::int64_t scale = 100'000;
        while (!atEnd() && isDigit(m_text[m_pos])) {
            // The scale reaches 0 after six digits, so later ones add nothing: "5" gives 500'000
            // and "1234567" gives 123'456.
            micros += (m_text[m_pos] - '0') * scale;
            scale /= 10;
            ++m_pos;
        }
        if (m_pos == start)
            return std::nullopt;
        return micros;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The fields as written: the time of day is already checked and summed, while month and day still
// await the calendar check in parse().
struct Parts {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t micros = 0;                  // into the day
    std::optional<std::int64_t> offsetMicros; // east of UTC; none for a local time
};

// Reads the text with a year of exactly `yearDigits` digits. The year's length cannot
// be told from the digits alone when the "-" after it is left out (20250301), so the
// caller tries each length; at most one of them matches a whole text.
std::optional<Parts> parseWithYearDigits(std::string_view text, std::size_t yearDigits)
{
    Reader in(text);
    Parts parts;

    const bool negative = in.skip('-');
    if (!negative)
        in.skip('+');
    const auto year = in.digits(yearDigits);
    if (!year)
        return std::nullopt;
    parts.year = negative ? -*year : *year;
    in.skip('-');
    const auto month = in.digits(2);
    if (!month)
        return std::nullopt;
    in.skip('-');
    const auto day = in.digits(2);
    if (!day)
        return std::nullopt;
    parts.month = *month;
    parts.day = *day;
    if (in.atEnd())
        return parts;

    if (!in.skip('T') && !in.skip(' '))
        return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour)
        return std::nullopt;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t fraction = 0;
    // Seconds are tried only after minutes and a fraction only after seconds, so the ".5" of a
    // time "12.5" stays unread and the text is refused at the end.
    if (const auto m = in.twoDigitsAfterOptionalColon()) {
        minute = *m;
        if (const auto s = in.twoDigitsAfterOptionalColon()) {
            second = *s;
            if (in.skip('.') || in.skip(',')) {
                const auto f = in.fractionAsMicros();
                if (!f)
                    return std::nullopt;
                fraction = *f;
            }
        }
    }
    // Two digits give 0 to 99, so only upper bounds need a test. They keep the sum below at
    // 86'399'999'999 or less, one short of a day.
    if (*hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    parts.micros = *hour * microsPerHour + minute * microsPerMinute + second * microsPerSecond + fraction;

    // A space counts only when a zone follows. Otherwise it is given back, so that a trailing
    // space fails the atEnd() test.
    const std::size_t beforeZone = in.position();
    in.skip(' ');
    if (in.skip('Z') || in.skip('z')) {
        // Zero differs from no offset: it makes the result a UTC instant, where an unset value
        // makes it a local time.
        parts.offsetMicros = 0;
    } else if (const bool west = in.skip('-'); west || in.skip('+')) {
        const auto offsetHours = in.digits(2);
        if (!offsetHours)
            return std::nullopt;
        const std::int64_t offsetMinutes = in.twoDigitsAfterOptionalColon().value_or(0);
        if (*offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        const std::int64_t offset = *offsetHours * microsPerHour + offsetMinutes * microsPerMinute;
        parts.offsetMicros = west ? -offset : offset;
    } else {
        in.rewind(beforeZone);
    }
    if (!in.atEnd())
        return std::nullopt;
    return parts;
}

// The value must not be negative, or the zeros would land before its sign: -44 would become
// "0-44". A value longer than the width is written in full.
void appendPadded(std::string& out, std::int64_t value, std::size_t width)
{
    // A 64-bit integer needs at most 20 characters with its sign, so to_chars has room and `ec`
    // needs no test.
    std::array<char, 24> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const auto length = static_cast<std::size_t>(end - buffer.data());
    if (length < width)
        out.append(width - length, '0');
    out.append(buffer.data(), length);
}

} // namespace

Timestamp Timestamp::utc(std::chrono::sys_time<std::chrono::microseconds> instant)
{
    // Rounding down keeps the remainder within 0 and a day: one microsecond before 1970 gives day
    // -1 and 86'399'999'999.
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    return Timestamp(day.time_since_epoch().count(), (instant - day).count(), Zone::utc);
}

Timestamp Timestamp::local(std::chrono::local_time<std::chrono::microseconds> wallClock)
{
    const auto day = std::chrono::floor<std::chrono::days>(wallClock);
    return Timestamp(day.time_since_epoch().count(), (wallClock - day).count(), Zone::local);
}

std::optional<Timestamp> Timestamp::parse(std::string_view text)
{
    std::optional<Parts> parts;
    // For "12345-06-07", four digits leave "5-" as the month and fail; five digits then give
    // 12345, 06 and 07.
    for (std::size_t yearDigits = 4; yearDigits <= 6 && !parts; ++yearDigits)
        parts = parseWithYearDigits(text, yearDigits);
    if (!parts)
        return std::nullopt;
    if (parts->month < 1 || parts->month > 12 || parts->day < 1
        || parts->day > daysInMonth(parts->year, parts->month))
        return std::nullopt;

    std::int64_t days = daysFromCivil(parts->year, parts->month, parts->day);
    std::int64_t micros = parts->micros;
    if (parts->offsetMicros) {
        // Less than a day either way, so this moves at most one day.
        micros -= *parts->offsetMicros;
        // For 00:30 at +01:00, micros is now minus 30 minutes; the shift is -1 and 23:30 of the
        // day before remains.
        const std::int64_t dayShift = floorDiv(micros, microsPerDay);
        days += dayShift;
        micros -= dayShift * microsPerDay;
        // Only the shift can leave the range, since a year as read has at most six digits.
        if (days < firstDay || days > lastDay)
            return std::nullopt;
    }
    return Timestamp(days, micros, parts->offsetMicros ? Zone::utc : Zone::local);
}

std::string Timestamp::toText() const
{
    const CivilDate date = civilFromDays(m_days);
    std::string out;
    // The longest text for a six-digit year is 1 + 6 + 6 + 9 + 7 + 1 = 30 characters, so the
    // string need not grow.
    out.reserve(32);
    if (date.year < 0)
        out += '-';
    else if (date.year > 9999)
        out += '+';
    appendPadded(out, date.year < 0 ? -date.year : date.year, 4);
    out += '-';
    appendPadded(out, date.month, 2);
    out += '-';
    appendPadded(out, date.day, 2);
    out += 'T';
    appendPadded(out, m_microsOfDay / microsPerHour, 2);
    out += ':';
    appendPadded(out, m_microsOfDay / microsPerMinute % 60, 2);
    out += ':';
    appendPadded(out, m_microsOfDay / microsPerSecond % 60, 2);
    out += '.';
    const std::int64_t fraction = m_microsOfDay % microsPerSecond;
    // 250'000 is written "250" and 250'001 "250001"; parse() reads both, because digits left out
    // count as zeros.
    if (fraction % 1000 == 0)
        appendPadded(out, fraction / 1000, 3);
    else
        appendPadded(out, fraction, 6);
    if (m_zone == Zone::utc)
        out += 'Z';
    return out;
}

} // namespace wendrel
