#pragma once
// Where each launcher names its prefixes, one reader per launcher. Each gives
// the folders it names (with or without a registry in them: the caller keeps
// those with a system.reg, or Proton's pfx/system.reg below them) and one
// line for each file it could not read.
#include "platform/launchers/PrefixSearch.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::launchers {

// The places a reader looks in, from the home and the environment.
struct SearchRoots {
    QString home;
    QString configHome;   // $XDG_CONFIG_HOME, else ~/.config
    QString dataHome;     // $XDG_DATA_HOME, else ~/.local/share
    QString winePrefixes; // winetricks' $WINE_PREFIXES, else $XDG_DATA_HOME/wineprefixes
    QStringList path;     // $PATH's folders, where the system's `wine` is looked for
};

struct Named {
    std::vector<FoundPrefix> prefixes; // hasGames not yet known
    QStringList diagnostics;
    SearchLimits limits;
    QDeadlineTimer deadline;
    bool timedOut = false;
};

void lutrisPrefixes(const SearchRoots& roots, Named& out);
void bottlesPrefixes(const SearchRoots& roots, Named& out);
void faugusPrefixes(const SearchRoots& roots, Named& out);
void heroicPrefixes(const SearchRoots& roots, Named& out);
void playOnLinuxPrefixes(const SearchRoots& roots, Named& out);
void steamPrefixes(const SearchRoots& roots, Named& out);
void crossOverPrefixes(const SearchRoots& roots, Named& out);
void umuPrefixes(const SearchRoots& roots, Named& out);
void winetricksPrefixes(const SearchRoots& roots, Named& out);

// Whether `name` (a Wine version, a runner) stays inside the folder it is
// looked up in: not empty, no '/', not "." or "..", no NUL.
bool isPlainName(const QString& name);

} // namespace platform::launchers
