// Stands in for libApp in the host's tests. One source, built three ways, so each
// way App can fail to start (and the one way it starts) is a real library on disk.
#include <QLabel>
#include <QtGlobal>

#if defined(FAKE_APP_WITH_ENTRY)
extern "C" Q_DECL_EXPORT QWidget* wendrelAppMain(QWidget* parent)
{
    auto* content = new QLabel(QStringLiteral("fake App content"), parent);
    content->setObjectName(QStringLiteral("fakeAppContent"));
    content->setAccessibleName(QStringLiteral("fake App content"));
    return content;
}
#elif defined(FAKE_APP_NULL_ENTRY)
extern "C" Q_DECL_EXPORT QWidget* wendrelAppMain(QWidget*)
{
    return nullptr;
}
#elif defined(FAKE_APP_NO_ENTRY)
// Exports something, just not the entry the host looks for.
extern "C" Q_DECL_EXPORT QWidget* wendrelAppMainV2(QWidget*)
{
    return nullptr;
}
#else
#error "choose one FAKE_APP_* kind"
#endif
