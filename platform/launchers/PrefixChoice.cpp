/*
 * Stores the user's choice of Wine prefix, and picks the Wine for the current prefix from what a
 * search found. The search result goes through foundFor, and the match's wine is set on
 * RegistryLocation, the state shared here. Storing is separate: it throws ERegistryException on
 * failure and sets nothing there.
 */
#include "platform/launchers/PrefixChoice.h"

#include "platform/core/TextLanguage.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace platform::launchers {

void rememberPrefix(const RememberedPrefix& choice)
{
    const QString path = rememberedPrefixFile();
    const QString what = say(QStringLiteral("le choix de préfixe Wine (%1)"),
                             QStringLiteral("the choice of Wine prefix (%1)"))
                             .arg(path);
    // One line a key: a name that breaks a line cannot be read back.
    if (choice.prefix.contains(QLatin1Char('\n')) || choice.wine.contains(QLatin1Char('\n')))
        throw ERegistryException(say(QStringLiteral("Impossible d'enregistrer %1 : un nom contient un saut de ligne."),
                                     QStringLiteral("Cannot store %1: a name holds a line break."))
                                     .arg(what));
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw ERegistryException(say(QStringLiteral("Impossible d'enregistrer %1 : le dossier %2 ne peut être créé."),
                                     QStringLiteral("Cannot store %1: the folder %2 cannot be made."))
                                     .arg(what, QFileInfo(path).absolutePath()));
    const QByteArray text = rememberedPrefixText(choice);
    // The callback ignores the old content: the new text replaces it whole.
    reg::rewriteFile(path, what, [&text](const QByteArray&, bool) { return text; });
}

// The first match wins; null if none. The pointer is into `search`, which must outlive it.
const FoundPrefix* foundFor(const PrefixSearch& search, const QString& folder)
{
    for (const FoundPrefix& p : search.prefixes)
        if (sameFolder(folder, p.folder))
            return &p;
    return nullptr;
}

void useLauncherWine(const PrefixSearch& search)
{
    const RegistryLocation loc = RegistryLocation::current();
    // A Wine already set is kept, and without a prefix there is nothing to match.
    if (loc.prefix.isEmpty() || !loc.wine.isEmpty())
        return;
    if (const FoundPrefix* found = foundFor(search, loc.prefix); found && !found->wine.isEmpty())
        RegistryLocation::setWine(found->wine);
}

PrefixSearch useLauncherWine()
{
    SearchLimits limits;
    // Matching needs only folder and wine, not the games.
    limits.readGames = false;
    PrefixSearch search = findPrefixes(userHomeDir(), QProcessEnvironment::systemEnvironment(), limits);
    useLauncherWine(search);
    return search;
}

} // namespace platform::launchers
