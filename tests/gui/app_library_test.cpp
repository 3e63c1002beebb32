// What App's library runs as it loads: the host loads it on a thread of its own while
// the main thread builds the application object (see app_entry.h), so nothing but
// the resources' registration may be initialised then.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The translation units of the library that initialise something as it loads, by
// the names the compiler gives their initialisers.
QStringList unitsInitialisedAtLoad(const QString& library)
{
    QProcess nm;
    nm.start("nm", {"--defined-only", library});
    if (!nm.waitForFinished(60'000) || nm.exitCode() != 0) {
        ADD_FAILURE() << "nm could not read " << library.toStdString() << ": "
                      << nm.readAllStandardError().toStdString();
        return {};
    }
    constexpr QLatin1StringView initialiser("_GLOBAL__sub_I_");
    QStringList units;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QString name = QString::fromUtf8(line.split(' ').last());
        if (name.startsWith(initialiser))
            units << name.mid(initialiser.size());
    }
    return units;
}

TEST(AppLibrary, initialisesNothingButItsResourcesAsItLoads)
{
    const QStringList units = unitsInitialisedAtLoad(WENDREL_APP_LIBRARY);
    ASSERT_FALSE(units.isEmpty()) << "no initialiser found at all: the resources' registration is one";
    for (const QString& unit : units)
        EXPECT_TRUE(unit.startsWith("qrc_")) << unit.toStdString()
                                             << " makes something at namespace scope; make it constexpr or a "
                                                "function-local static";
}

} // namespace
