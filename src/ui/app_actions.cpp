/*
 * Creates the shared actions that the window and tray trigger, each with an object name, a German
 * caption, a "category" property and an icon. Icons come from the desktop theme or, failing that,
 * from SVG drawings compiled into the program's resources. Those resources are registered on the
 * first fallback lookup, so every icon passes through that registration before its path is used.
 */
#include "ui/app_actions.h"

#include <QAction>
#include <QIcon>

// The icons live in a static library, whose resources the linker would drop
// unless something refers to them.
static void initIconResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper lives at file
    // scope.
    Q_INIT_RESOURCE(quillex);
}

namespace quillex::ui {
namespace {

QString fallbackIcon(const char* name)
{
    // A function-local static runs the registration once, on the first call; later calls skip it.
    static const bool loaded = (initIconResources(), true);
    (void)loaded;
    // Example: name "help" gives ":/quillex/icons/help.svg".
    return QStringLiteral(":/quillex/icons/%1.svg").arg(QLatin1String(name));
}

QAction* makeAction(QObject* parent, const char* name, const char* caption, const char* category, QIcon icon)
{
    auto* action = new QAction(std::move(icon), QString::fromUtf8(caption), parent);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QString::fromUtf8(category));
    return action;
}

} // namespace

QIcon themedIcon(const char* themeName, const char* fallbackName)
{
    // The theme icon is used when the desktop theme has one by that name; otherwise the resource
    // drawing is used.
    return QIcon::fromTheme(QString::fromLatin1(themeName), QIcon(fallbackIcon(fallbackName)));
}

QIcon applicationIcon()
{
    return QIcon::fromTheme(QStringLiteral("quillex"), QIcon(fallbackIcon("quillex")));
}

AppActions::AppActions(QObject* parent)
    : QObject(parent), settings(makeAction(this, "actSettings", "Einstellungen...", "Konfiguration",
                                           themedIcon("preferences-system", "settings"))),
      currentConnections(makeAction(this, "actCurrentConnections", "Bestehende Verbindungen...", "Ansicht",
                                    themedIcon("network-transmit-receive", "connections"))),
      logView(makeAction(this, "actLogView", "Logdatei einsehen...", "Ansicht",
                         themedIcon("text-x-generic", "log"))),
      help(makeAction(this, "actHelp", "Hilfe zur Software", "?", themedIcon("help-contents", "help"))),
      onlineUpdate(makeAction(this, "actOnlineUpdate", "Online-Update...", "?",
                              themedIcon("system-software-update", "update"))),
      info(makeAction(this, "actInfo", "Info...", "?", themedIcon("help-about", "info"))),
      quit(makeAction(this, "actQuit", "Beenden", "Datei", themedIcon("application-exit", "quit")))
{
    // Only help gets a shortcut: the platform's standard help key.
    help->setShortcut(QKeySequence::HelpContents);
}

} // namespace quillex::ui
