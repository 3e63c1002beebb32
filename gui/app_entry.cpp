#include "app_entry.h"

#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_services.h"
#include "shell/startup_probe.h"
#include "shell/wendrel_gui_app.h"
#include "theme/fonts.h"
#include "theme/theme.h"

#include <QApplication>

QWidget* wendrelAppMain(QWidget* parent)
{
    using namespace wendrel::gui;
    // The text styles name Space Grotesk; its faces must be in the font database
    // before the first widget asks for them.
    registerAppFonts();
    // Text without a font of its own is body small, the type scale's style for
    // tool tips. Line edits lay out their first, empty text in this font before
    // they are given theirs; with a font of the scale here no system font is
    // looked up and loaded for that.
    QApplication::setFont(typeScale().bodySmall);
    auto* app = new WendrelGuiApp(makeDefaultHomeServices(), parent);

    if (StartupProbe* probe = StartupProbe::fromEnvironment(app)) {
        HomePageState* state = &app->homePage().state();
        QObject::connect(state, &HomePageState::changed, probe, [probe, state, app] {
            if (state->hasReported())
                probe->arm(app->window());
        });
    }
    return app;
}
