#pragma once
// Where each launcher names its prefixes, one reader per launcher. Each gives
// the folders it names (with or without a registry in them: the caller keeps
// those with a system.reg) and one line for each file it could not read.
#include "platform/launchers/PrefixSearch.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace platform::launchers {

// The places a reader looks in, from the home and the environment.
struct SearchRoots {
    QString home;
    QString configHome; // $XDG_CONFIG_HOME, else ~/.config
    QString dataHome;   // $XDG_DATA_HOME, else ~/.local/share
};

struct Named {
    std::vector<FoundPrefix> prefixes; // hasGames not yet known
    QStringList diagnostics;
};

void lutrisPrefixes(const SearchRoots& roots, Named& out);
void bottlesPrefixes(const SearchRoots& roots, Named& out);
void heroicPrefixes(const SearchRoots& roots, Named& out);
void playOnLinuxPrefixes(const SearchRoots& roots, Named& out);
void steamPrefixes(const SearchRoots& roots, Named& out);
void crossOverPrefixes(const SearchRoots& roots, Named& out);

} // namespace platform::launchers
