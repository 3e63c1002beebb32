/*
 * Checks how Timestamp turns text into a moment and back: which spellings parse() takes, which it
 * refuses with an empty optional, and what toText() writes. The table of accepted cases feeds two
 * tests, one that compares each parsed value with a value built by hand, and one that writes the
 * value and reads it again. Expected values come from calendar days and clock times, so they do
 * not depend on the parser they check. The time-zone test changes TZ for the whole process and
 * therefore calls tzset() after each change.
 */
#include "status/timestamp.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <ctime>

namespace wendrel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2025-03-01, the day most cases use.
constexpr auto march1 = 2025y / March / 1;

// sys_days counts days from 1970-01-01, so adding a time also works before the epoch: 1969-12-31
// is day -1, and 23:59:59.999999 on top of it lands one microsecond before zero.
Timestamp utcAt(year_month_day day, microseconds time = 0us)
{
    return Timestamp::utc(sys_days(day) + time);
}

// local_days has no zone attached, and its type differs from sys_days, so a local reading cannot
// slip into Timestamp::utc by mistake.
Timestamp localAt(year_month_day day, microseconds time = 0us)
{
    return Timestamp::local(local_days(day) + time);
}

// Milliseconds convert to microseconds without loss, so callers may pass either: hms(8, 15, 30,
// 250ms) is 29,730 seconds and 250,000 microseconds.
constexpr microseconds hms(int h, int m, int s, microseconds fraction = 0us)
{
    return hours(h) + minutes(m) + seconds(s) + fraction;
}

struct AcceptedCase {
    const char* name;
    const char* text;
    Timestamp expected;
};

// A written offset is taken away to reach UTC, so 08:15:30+0230 is expected as 05:45:30, while a
// text with no zone is expected as local. In the form without dashes the last four digits are
// month and day and the rest is the year: 123450102 is year 12345, month 01, day 02. An entry
// added here is also checked for reading back after writing.
const AcceptedCase acceptedCases[] = {
    {"extended form with milliseconds and Z", "2025-03-01T08:15:30.250Z", utcAt(march1, hms(8, 15, 30, 250ms))},
    {"date alone is local midnight", "2025-03-01", localAt(march1)},
    {"basic date", "20250301", localAt(march1)},
    {"dash after the year only", "2025-0301", localAt(march1)},
    {"dash before the day only", "202503-01", localAt(march1)},
    {"signed four-digit year", "+2025-03-01", localAt(march1)},
    {"negative year", "-0044-03-15", localAt(-44y / March / 15)},
    {"five-digit year", "+12345-01-02", localAt(12345y / January / 2)},
    {"basic five-digit year", "123450102", localAt(12345y / January / 2)},
    {"space instead of T", "2025-03-01 08:15", localAt(march1, hms(8, 15, 0))},
    {"hour alone", "2025-03-01T08", localAt(march1, hms(8, 0, 0))},
    {"basic time", "2025-03-01T081530", localAt(march1, hms(8, 15, 30))},
    {"colon before the seconds only", "2025-03-01T0815:30", localAt(march1, hms(8, 15, 30))},
    {"colon before the minutes only", "2025-03-01T08:1530", localAt(march1, hms(8, 15, 30))},
    {"comma before the fraction", "2025-03-01T08:15:30,5", localAt(march1, hms(8, 15, 30, 500ms))},
    {"one fraction digit", "2025-03-01T08:15:30.5", localAt(march1, hms(8, 15, 30, 500ms))},
    {"six fraction digits", "2025-03-01T08:15:30.123456", localAt(march1, hms(8, 15, 30, 123456us))},
    {"digits beyond the sixth are dropped, not rounded", "2025-03-01T08:15:30.1234569999",
     localAt(march1, hms(8, 15, 30, 123456us))},
    {"lower-case z", "2025-03-01T08:15:30z", utcAt(march1, hms(8, 15, 30))},
    {"offset with colon is taken away", "2025-03-01T08:15:30+02:00", utcAt(march1, hms(6, 15, 30))},
    {"offset without colon", "2025-03-01T08:15:30+0230", utcAt(march1, hms(5, 45, 30))},
    {"offset in hours only", "2025-03-01T08:15:30-02", utcAt(march1, hms(10, 15, 30))},
    {"offset after the hour alone", "2025-03-01T08+01", utcAt(march1, hms(7, 0, 0))},
    {"space before Z", "2025-03-01T08:15:30 Z", utcAt(march1, hms(8, 15, 30))},
    {"space before an offset", "2025-03-01 08:15:30.250 +01:00", utcAt(march1, hms(7, 15, 30, 250ms))},
    {"west offset moves into the next day", "2025-03-01T23:30-01:00", utcAt(2025y / March / 2, hms(0, 30, 0))},
    {"east offset moves into a leap day", "2024-03-01T00:30+01:00", utcAt(2024y / February / 29, hms(23, 30, 0))},
    {"east offset moves into the previous year", "2025-01-01T00:00+00:01",
     utcAt(2024y / December / 31, hms(23, 59, 0))},
    {"leap day", "2024-02-29", localAt(2024y / February / 29)},
    {"leap day of a 400th year", "2000-02-29", localAt(2000y / February / 29)},
    {"last moment of a day", "2025-12-31T23:59:59.999999", localAt(2025y / December / 31, hms(23, 59, 59, 999999us))},
    {"before 1970", "1969-12-31T23:59:59.999999Z", utcAt(1969y / December / 31, hms(23, 59, 59, 999999us))},
};

TEST(TimestampParse, acceptsEveryWrittenForm)
{
    for (const AcceptedCase& c : acceptedCases) {
        // The name appears in the output of a failed check, which tells apart cases that share an
        // expected value.
        SCOPED_TRACE(c.name);
        // The optional is compared with a plain Timestamp: an empty one counts as unequal, so a
        // refused text fails the check instead of being dereferenced.
        EXPECT_EQ(Timestamp::parse(c.text), c.expected) << c.text;
    }
}

TEST(TimestampParse, refusesWhatIsNotATimestamp)
{
    // Wrong shapes come first, then fields out of range, then two texts whose fields are all valid
    // but whose offset carries the result out of the year range: 23:30 at -01:00 on the last day
    // of year 999999 would be 00:30 in year 1000000. The literal with byte escapes is split in two
    // because a hex escape would otherwise swallow the digits after it.
    const std::pair<const char*, const char*> cases[] = {
        {"empty", ""},
        {"year alone", "2025"},
        {"no day", "2025-03"},
        {"two-digit year", "25-03-01"},
        {"seven-digit year", "1234567-01-01"},
        {"one-digit month and day", "2025-3-1"},
        {"slashes", "2025/03/01"},
        {"double dash", "2025--03-01"},
        {"two signs", "+-2025-03-01"},
        {"non-ASCII digits", "\xEF\xBC\x92" "025-03-01"},
        {"leading space", " 2025-03-01"},
        {"trailing space", "2025-03-01T08:15:30 "},
        {"T without a time", "2025-03-01T"},
        {"lower-case t", "2025-03-01t08:15"},
        {"one-digit hour", "2025-03-01T8:15"},
        {"dangling colon", "2025-03-01T08:"},
        {"fraction without digits", "2025-03-01T08:15:30."},
        {"fraction without seconds", "2025-03-01T08:15.5"},
        {"zone on a date alone", "2025-03-01Z"},
        {"one-digit offset", "2025-03-01T08:15:30+2"},
        {"dangling offset colon", "2025-03-01T08:15:30+02:"},
        {"two zones", "2025-03-01T08:15:30+02:00Z"},
        {"text after the zone", "2025-03-01T08:15:30Zjunk"},
        {"words", "yesterday"},
        {"the text null", "null"},
        {"month 0", "2025-00-01"},
        {"month 13", "2025-13-01"},
        {"day 0", "2025-03-00"},
        {"day 32", "2025-01-32"},
        {"April 31", "2025-04-31"},
        {"February 29 of a common year", "2025-02-29"},
        {"February 29 of a century", "1900-02-29"},
        {"hour 24", "2025-03-01T24:00"},
        {"minute 60", "2025-03-01T08:60"},
        {"leap second", "2025-03-01T23:59:60Z"},
        {"offset of 24 hours", "2025-03-01T08:15+24:00"},
        {"offset minute 60", "2025-03-01T08:15+02:60"},
        {"zone pushes past the largest year", "+999999-12-31T23:30-01:00"},
        {"zone pushes past the smallest year", "-999999-01-01T00:30+01:00"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Timestamp::parse(text), std::nullopt) << text;
    }
}

// The fraction has three digits when the microseconds make whole milliseconds and six otherwise:
// 250000 gives .250, 250001 gives .250001, and zero still gives .000. Years are padded to four
// digits, so 99 becomes 0099, and a plus sign appears once the year needs five.
TEST(TimestampText, writesMillisecondsOrMicrosecondsAndZOnlyForUtc)
{
    const std::pair<Timestamp, const char*> cases[] = {
        {utcAt(march1, hms(8, 15, 30, 250ms)), "2025-03-01T08:15:30.250Z"},
        {utcAt(march1, hms(8, 15, 30, 250001us)), "2025-03-01T08:15:30.250001Z"},
        {utcAt(march1, hms(8, 15, 30, 5us)), "2025-03-01T08:15:30.000005Z"},
        {localAt(march1), "2025-03-01T00:00:00.000"},
        {localAt(march1, hms(23, 59, 59, 999999us)), "2025-03-01T23:59:59.999999"},
        {utcAt(1969y / December / 31, hms(23, 59, 59, 999999us)), "1969-12-31T23:59:59.999999Z"},
        {localAt(99y / January / 2), "0099-01-02T00:00:00.000"},
        {localAt(-44y / March / 15), "-0044-03-15T00:00:00.000"},
        {utcAt(12345y / January / 2), "+12345-01-02T00:00:00.000Z"},
    };
    for (const auto& [timestamp, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(timestamp.toText(), text);
        // Reading the written text back ties the two directions together, so a change of format in
        // toText() that parse() does not follow fails here.
        EXPECT_EQ(Timestamp::parse(timestamp.toText()), timestamp) << "the text does not read back";
    }
}

// Values are compared, not texts, because writing brings every spelling to one form: 20250301
// comes back as 2025-03-01T00:00:00.000, and a text with an offset comes back in UTC with Z.
TEST(TimestampText, everyAcceptedTextReadsBackEqualAfterWriting)
{
    std::vector<std::string> texts;
    for (const AcceptedCase& c : acceptedCases)
        texts.emplace_back(c.text);
    // Years that std::chrono's calendar cannot hold.
    texts.insert(texts.end(), {"1234560102", "-999999-01-01T00:00Z", "+999999-12-31T23:59:59.999999"});
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto first = Timestamp::parse(text);
        // ASSERT_TRUE leaves the test at once, so the dereferences below are not reached with an
        // empty optional.
        ASSERT_TRUE(first);
        const auto again = Timestamp::parse(first->toText());
        ASSERT_TRUE(again) << first->toText();
        EXPECT_EQ(*again, *first);
        // Checked apart from the value, so that a failure shows whether the zone was lost in
        // writing.
        EXPECT_EQ(again->isUtc(), first->isUtc());
    }
    // std::chrono::year ends at 32767, so localAt and utcAt cannot build the expected values for
    // these years; the written text is checked instead.
    EXPECT_EQ(Timestamp::parse("1234560102")->toText(), "+123456-01-02T00:00:00.000");
    EXPECT_EQ(Timestamp::parse("-999999-01-01T00:00Z")->toText(), "-999999-01-01T00:00:00.000Z");
}

// The two texts differ only in the Z. They must not compare equal, since a local reading names no
// moment until a zone is chosen.
TEST(TimestampText, utcAndLocalOfTheSameClockReadingDiffer)
{
    const auto utc = Timestamp::parse("2025-03-01T08:15:30Z");
    const auto local = Timestamp::parse("2025-03-01T08:15:30");
    ASSERT_TRUE(utc && local);
    EXPECT_TRUE(utc->isUtc());
    EXPECT_EQ(local->zone(), Timestamp::Zone::local);
    EXPECT_NE(*utc, *local);
}

// A local time is kept as written, so neither reading nor writing may depend on the
// machine's time zone. POSIX zone strings need no time-zone database.
TEST(TimestampText, readsAndWritesTheSameUnderEveryTimeZone)
{
    // One winter day, one summer time, one time inside the hour that the first zone below skips in
    // spring, and one text with an offset, which is UTC once parsed.
    const char* texts[] = {"2025-03-01", "2025-07-01T12:00:00.5", "2025-03-09T02:30", "2025-03-01T08:15:30+02:00"};
    std::vector<std::pair<std::optional<Timestamp>, std::string>> underUtc;
    {
        // The results under UTC are the reference that the other zones are held against.
        test::ScopedEnv tz("TZ", "UTC0");
        ::tzset();
        for (const char* text : texts)
            underUtc.emplace_back(Timestamp::parse(text), Timestamp::parse(text)->toText());
    }
    // In POSIX strings the sign counts westward, so IST-5:30 lies five and a half hours ahead of
    // UTC. M3.2.0 starts summer time on the second Sunday of March, which is 2025-03-09, at 02:00
    // by default, so 02:30 does not exist there.
    for (const char* zone : {"EST5EDT,M3.2.0,M11.1.0", "IST-5:30"}) {
        SCOPED_TRACE(zone);
        test::ScopedEnv tz("TZ", zone);
        ::tzset();
        // The index pairs each text with the reference result stored at the same position.
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            const auto timestamp = Timestamp::parse(texts[i]);
            EXPECT_EQ(timestamp, underUtc[i].first) << texts[i];
            ASSERT_TRUE(timestamp);
            EXPECT_EQ(timestamp->toText(), underUtc[i].second);
        }
    }
    ::tzset();
    // Agreement between zones alone would also hold if all of them shifted the time alike, so the
    // reading is checked once against a value built by hand.
    EXPECT_EQ(Timestamp::parse("2025-03-09T02:30"), localAt(2025y / March / 9, hms(2, 30, 0)))
        << "a wall-clock time that some zones skip is still kept as written";
}

} // namespace
} // namespace wendrel
